#!/usr/bin/env bash
# Median time that start_tunnel adds to the frp client's own start, over 20 starts (or $1).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bash "$here/build.sh" >/dev/null
. "$here/wine-session.sh"
work="$LTU_RUN_DIR/bench-tunnel"
mkdir -p "$work" && cd "$work"
"$LTU_WINE" "$LTU_BUILD_DIR/bench_tunnel_start.exe" "${1:-20}" | grep -E '^(start|median)'
