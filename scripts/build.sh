#!/usr/bin/env bash
# Configures (once) and builds every program with the mingw-w64 cross toolchain.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

if [ ! -f "$LTU_BUILD_DIR/build.ninja" ]; then
  cmake -S "$LTU_ROOT" -B "$LTU_BUILD_DIR" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$LTU_ROOT/cmake/toolchain-mingw64.cmake" \
    -DLTU_CACHE="$LTU_CACHE" >/dev/null
fi
cmake --build "$LTU_BUILD_DIR" -- -j"$(nproc)"
