#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the unit tests under wine through CTest, then
# the end-to-end tests (pytest) that drive the real client against the service stand-in.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

bash "$here/check_layers.sh"
bash "$here/setup.sh"
bash "$here/build.sh"
. "$here/wine-session.sh"
. "$here/xvfb-session.sh"

ctest --test-dir "$LTU_BUILD_DIR" --output-on-failure -j"$(nproc)"
cd "$LTU_ROOT"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e standins
