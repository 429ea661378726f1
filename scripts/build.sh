#!/usr/bin/env bash
# Configures (once) and builds every program with the mingw-w64 cross toolchain.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

# C and C++ objects are kept in a compiler cache beside the other caches, shared by every checkout
# of this machine (paths inside the checkout are hashed relative to it): a fresh clone builds in
# about the time of its links. The payloads' assembly, which embeds whole programs with .incbin,
# is never cached.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="$LTU_CACHE/ccache" CCACHE_BASEDIR="$LTU_ROOT" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$LTU_BUILD_DIR/build.ninja" ]; then
  cmake -S "$LTU_ROOT" -B "$LTU_BUILD_DIR" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$LTU_ROOT/cmake/toolchain-mingw64.cmake" \
    -DLTU_CACHE="$LTU_CACHE" "${launcher[@]}" >/dev/null
fi
cmake --build "$LTU_BUILD_DIR" -- -j"$(nproc)"
