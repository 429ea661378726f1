#!/usr/bin/env bash
# Runs every test of a built tree (scripts/test.sh sets up and builds first): CTest's unit tests
# under wine, then pytest's end-to-end and stand-in tests, in a wine prefix of this run's own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/wine-session.sh"
. "$here/xvfb-session.sh"

ctest --test-dir "$LTU_BUILD_DIR" --output-on-failure -j"$(nproc)"
cd "$LTU_ROOT"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e standins
