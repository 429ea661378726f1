#!/usr/bin/env bash
# Requests per second and 99th-percentile latency of the web console (the gate's 401 path and a
# static file, at 4 and 64 connections), and p50/p99 of one kept connection against a new connection
# for every request, beside a bare cpp-httplib server under the same wine, as
# ratios. Port 5588 must be free (the script waits up to a minute for it). A benchmark, not a test:
# LTU_BENCH_REQUESTS (default 3000) and LTU_BENCH_SECONDS (default 15) bound each run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bash "$here/build.sh" >/dev/null
cmake --build "$LTU_BUILD_DIR" --target bare_httplib >/dev/null
. "$here/wine-session.sh"
/usr/bin/python3 "$LTU_ROOT/tests/bench/bench_web_console.py"
