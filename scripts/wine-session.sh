# Sourced: gives this shell a wine prefix of its own (a copy of the prepared template), warmed up,
# and ends its wineserver when the shell exits.
LTU_RUN_DIR=${LTU_RUN_DIR:-$(mktemp -d /tmp/ltu-run.XXXXXX)}
export LTU_RUN_DIR
export WINEPREFIX="$LTU_RUN_DIR/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$LTU_RUN_DIR"
if [ ! -d "$WINEPREFIX" ]; then
  ltu_template=$(ltu_wine_template) && [ -f "$ltu_template/.ltu-ready" ] \
    || { echo "no wine prefix template: run scripts/setup.sh first" >&2; exit 2; }
  cp -a "$ltu_template" "$WINEPREFIX"
fi
# Without this warm-up every program waits about 2.7 s for wine's helper processes.
"$LTU_WINESERVER" -p 60
"$LTU_WINE" wineboot >/dev/null 2>&1 || true
ltu_end_wine_session() {
  "$LTU_WINESERVER" -k >/dev/null 2>&1 || true
  case "$LTU_RUN_DIR" in /tmp/ltu-run.*) rm -rf "$LTU_RUN_DIR" ;; esac
}
trap ltu_end_wine_session EXIT
