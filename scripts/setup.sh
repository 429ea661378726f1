#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (as root) and prepares
# the caches that live outside the checkout: cpp-httplib's header, curl for Windows and a wine
# prefix template. Safe to run again: each step is skipped when its result is already there.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/common.sh
. "$here/common.sh"

packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 xvfb xauth x11-utils imagemagick
  chromium chromium-driver fonts-wqy-microhei
  cmake ninja-build make pkg-config ccache
  python3 python3-pytest python3-pytest-timeout python3-pytest-xdist python3-selenium openssl tmux
  iproute2
  nlohmann-json3-dev googletest libz-mingw-w64-dev
  dpkg-dev autoconf automake libtool quilt
)

log() { printf '\e[36m[setup]\e[0m %s\n' "$*"; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# deb-src entries mirror the machine's own binary sources, so apt-get source works for the two
# packages whose sources we build from.
src_list=/etc/apt/sources.list.d/ltu-deb-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: *deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$src_list"
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' > /etc/apt/sources.list.d/ltu-deb-src.list
    touch "$src_list"
  fi
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  log "installing: ${missing[*]:-(deb-src lists only)}"
  apt-get update -qq
  [ ${#missing[@]} -gt 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$LTU_CACHE"

# --- cpp-httplib: the full single header from Debian's source package, split once into .h + .cc
httplib_dir="$LTU_CACHE/httplib-$LTU_HTTPLIB_VERSION"
if [ ! -f "$httplib_dir/out/httplib.cc" ]; then
  log "fetching cpp-httplib $LTU_HTTPLIB_VERSION sources"
  rm -rf "$httplib_dir" && mkdir -p "$httplib_dir/src"
  (cd "$httplib_dir/src" && apt-get source --download-only -qq 2>/dev/null "cpp-httplib=$LTU_HTTPLIB_VERSION*" >/dev/null 2>&1 \
     || apt-get source --download-only -qq 2>/dev/null cpp-httplib >/dev/null)
  # dpkg-source applies Debian's own fixes on top of the release.
  (cd "$httplib_dir/src" && dpkg-source -x --no-check ./cpp-httplib_*.dsc "$httplib_dir/tree" >/dev/null)
  mkdir -p "$httplib_dir/out"
  cp "$httplib_dir/tree/httplib.h" "$httplib_dir/full-httplib.h"
  python3 "$httplib_dir/tree/split.py" -o "$httplib_dir/out" >/dev/null
fi

# --- curl for Windows (Schannel, static, http/https only): the carried curl.exe, kept per version;
# curl-win64 links to the current one.
curl_version=$(apt-cache showsrc curl 2>/dev/null | awk '/^Version:/ {print $2; exit}')
curl_dir="$LTU_CACHE/curl-win64-${curl_version:-unknown}"
if [ ! -f "$curl_dir/curl.exe" ]; then
  log "building curl ${curl_version} for Windows (a few minutes, cached afterwards)"
  work="$LTU_CACHE/curl-build"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source --download-only -qq curl >/dev/null 2>&1 && dpkg-source -x --no-check ./curl_*.dsc src >/dev/null)
  cd "$work/src"
  # Debian's last two patches only rename the library for the NSS and GnuTLS flavours.
  export QUILT_PATCHES=debian/patches
  quilt pop -q >/dev/null 2>&1 || true
  quilt pop -q >/dev/null 2>&1 || true
  autoreconf -fi >/dev/null 2>&1
  PKG_CONFIG_LIBDIR= ./configure -q --host=x86_64-w64-mingw32 --with-schannel \
    --disable-shared --enable-static --disable-pthreads --disable-manual \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --without-zlib --without-brotli --without-zstd \
    --without-libpsl --without-nghttp2 --without-libidn2 --without-libssh2 --without-libssh \
    --without-librtmp --disable-alt-svc CC=x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1
  make -s -j"$(nproc)" LDFLAGS="-all-static -s" >/dev/null 2>&1
  mkdir -p "$curl_dir"
  cp src/curl.exe "$curl_dir/curl.exe.tmp" && mv "$curl_dir/curl.exe.tmp" "$curl_dir/curl.exe"
  cd "$LTU_CACHE" && rm -rf "$work"
fi
if [ "$(readlink "$LTU_CACHE/curl-win64" 2>/dev/null)" != "$(basename "$curl_dir")" ]; then
  rm -rf "$LTU_CACHE/curl-win64"
  ln -s "$(basename "$curl_dir")" "$LTU_CACHE/curl-win64"
fi

# --- wine prefix template, copied for every run (a fresh prefix costs 10 to 20 s); named only now
# that wine is installed, and built aside so that no run copies a half-made one.
template=$(ltu_wine_template)
if [ ! -f "$template/.ltu-ready" ]; then
  log "preparing the wine prefix template"
  rm -rf "$template"
  export WINEPREFIX="$template.part$$" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Each step with a generous time limit: a wine that hangs fails the setup, and what it began goes.
  prefix_step() {
    local limit=$1
    shift
    timeout "$limit" "$@" >/dev/null 2>&1 </dev/null && return
    echo "preparing the wine prefix failed or took more than $limit s (status $?): $*" >&2
    timeout 30 "$LTU_WINESERVER" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    exit 1
  }
  prefix_step 600 "$LTU_WINE" wineboot -i
  # Without a window manager every hide or destroy of a managed window stalls for 2 s.
  prefix_step 120 "$LTU_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
  prefix_step 120 "$LTU_WINESERVER" -w
  touch "$WINEPREFIX/.ltu-ready"
  # A setup running beside this one may have been first.
  mv -T "$WINEPREFIX" "$template" 2>/dev/null || rm -rf "$WINEPREFIX"
fi

log "ready (cache: $LTU_CACHE)"
