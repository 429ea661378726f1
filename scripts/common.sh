# Shared settings of the project's scripts; sourced, not run.
LTU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LTU_CACHE=${LTU_CACHE:-/var/cache/ltu-build}
LTU_HTTPLIB_VERSION=0.11.4
LTU_WINE=/usr/lib/wine/wine64
LTU_WINESERVER=/usr/lib/wine/wineserver
LTU_BUILD_DIR=${LTU_BUILD_DIR:-$LTU_ROOT/build}
export LTU_ROOT LTU_CACHE LTU_HTTPLIB_VERSION LTU_WINE LTU_WINESERVER LTU_BUILD_DIR

# The prepared wine prefix that every run copies, named after the installed wine's version (a new
# wine gets a new template). Fails while wine is not installed: ask after scripts/setup.sh ran.
ltu_wine_template() {
  local version
  version=$(dpkg-query -W -f='${db:Status-Status} ${Version}' wine64 2>/dev/null) || return 1
  case "$version" in "installed "?*) ;; *) return 1 ;; esac
  echo "$LTU_CACHE/wineprefix-${version#installed }"
}
