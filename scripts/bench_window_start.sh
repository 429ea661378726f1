#!/usr/bin/env bash
# How soon the "gui" mode's window is visible and its console page loaded after the process
# starts (median of 5 starts, or LTU_BENCH_STARTS), against the service stand-in reachable and
# unreachable, beside a bare Win32 window under the same wine, as ratios; then what start-up's
# steps before the window thread cost. Port 5588 must be free (waited for up to a minute). A
# benchmark, not a test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bash "$here/build.sh" >/dev/null
. "$here/wine-session.sh"
. "$here/xvfb-session.sh"
/usr/bin/python3 "$LTU_ROOT/tests/bench/bench_window_start.py"
