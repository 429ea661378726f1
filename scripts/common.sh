# Shared settings of the project's scripts; sourced, not run.
LTU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LTU_CACHE=${LTU_CACHE:-/var/cache/ltu-build}
LTU_HTTPLIB_VERSION=0.11.4
LTU_WINE=/usr/lib/wine/wine64
LTU_WINESERVER=/usr/lib/wine/wineserver
LTU_WINE_TEMPLATE="$LTU_CACHE/wineprefix-$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || echo none)"
LTU_BUILD_DIR=${LTU_BUILD_DIR:-$LTU_ROOT/build}
export LTU_ROOT LTU_CACHE LTU_HTTPLIB_VERSION LTU_WINE LTU_WINESERVER LTU_WINE_TEMPLATE LTU_BUILD_DIR
