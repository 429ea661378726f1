#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the unit tests under wine through CTest, then
# the end-to-end tests (pytest) that drive the real client against the service stand-in.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

bash "$here/check_layers.sh"
bash "$here/setup.sh"
bash "$here/build.sh"

# The tests run in a network namespace of their own where the machine allows one (as root): the
# web console's fixed port 5588 is then theirs alone, whatever else runs here, and the LAN-peer
# test can make a second host beside them. Elsewhere they run as they are.
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec bash "$1"' _ "$here/run_tests.sh"
fi
exec bash "$here/run_tests.sh"
