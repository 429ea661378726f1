#!/usr/bin/env bash
# Runs the window tests (the program given as $1, under wine) with an X server and a wine prefix
# of their own, so that CTest needs no display and nothing of the run is shared: Xvfb on a free
# display, a copy of the prepared prefix whose X11 driver manages no
# windows (without a window manager every hide or destroy would stall 2 s otherwise).
# Screenshots land as PNG files in <build>/screenshots/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
shift
. "$here/../../../scripts/common.sh"
# A prefix and wineserver of this run's own, whatever the calling shell uses.
unset LTU_RUN_DIR WINEPREFIX
. "$LTU_ROOT/scripts/wine-session.sh"

# A display number nobody holds: Xvfb's lock file (/tmp/.X<n>-lock, shared by every network
# namespace) claims it, and a server that finds it taken exits at once.
xvfb=
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi; ltu_end_wine_session' EXIT
for _ in $(seq 20); do
  n=$((200 + RANDOM % 700))
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp 2>"$LTU_RUN_DIR/xvfb.log" &
  xvfb=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb" 2>/dev/null && [ "$(cat "/tmp/.X$n-lock" 2>/dev/null | tr -d ' ')" = "$xvfb" ]; then
    export DISPLAY=":$n"
    break
  fi
  kill "$xvfb" 2>/dev/null || true
  xvfb=
done
[ -n "$xvfb" ] || { echo "no X server could be started:" >&2; cat "$LTU_RUN_DIR/xvfb.log" >&2; exit 1; }

timeout 60 "$LTU_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# The controls' default fonts have no Chinese glyphs: linked to a CJK font of the system, so the
# screenshots show the texts instead of boxes.
bash "$LTU_ROOT/scripts/wine-cjk-fonts.sh"
timeout 30 "$LTU_WINESERVER" -k || true
timeout 30 "$LTU_WINESERVER" -w || true
timeout 30 "$LTU_WINESERVER" -p
timeout 120 "$LTU_WINE" wineboot >/dev/null 2>&1 </dev/null || true

shots="$(dirname "$program")/screenshots"
rm -rf "$shots"
status=0
# CTest's own limit for the test is 300 s; this one leaves time for the screenshots.
timeout 240 "$LTU_WINE" "$program" "$@" || status=$?
for bmp in "$shots"/*.bmp; do
  [ -e "$bmp" ] || continue
  timeout 30 convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit "$status"
