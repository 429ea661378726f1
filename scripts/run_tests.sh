#!/usr/bin/env bash
# Runs every test of a built tree (scripts/test.sh sets up and builds first): CTest's unit tests
# under wine, then pytest's end-to-end and stand-in tests.
#
# pytest runs its tests in parallel (pytest-xdist) where this machine allows network namespaces:
# each worker is a Python in a namespace of its own (scripts/netns-python.sh), with its own wine
# prefixes, wineservers and X display, so the web console's fixed port 5588 is every worker's alone.
# Elsewhere the tests run one after another, in the wine prefix and display of this run.
# A test that hangs fails alone after pytest-timeout's limit (pytest.ini), with every thread's stack.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/wine-session.sh"
. "$here/xvfb-session.sh"

ctest --test-dir "$LTU_BUILD_DIR" --output-on-failure --timeout 300 -j"$(nproc)"

cd "$LTU_ROOT"
# The tests' own folders (their wine prefixes too) live in this run's folder and go with it.
args=(-q -p no:cacheprovider --durations=10 --basetemp="$LTU_RUN_DIR/pytest")
workers=${LTU_TEST_WORKERS:-$(( $(nproc) < 4 ? 4 : $(nproc) ))}
if [ "$workers" -gt 1 ] && unshare -n true 2>/dev/null && /usr/bin/python3 -c 'import xdist' 2>/dev/null; then
  args+=(--dist load --tx "$workers*popen//python=$here/netns-python.sh")
else
  echo "[tests] the end-to-end tests run one after another (no network namespaces or no pytest-xdist here)"
fi
/usr/bin/python3 -m pytest "${args[@]}" tests/e2e standins
