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
# The wineserver stays until the session ends, and wine's services with it, started here with
# their output away from any pipe: a later program whose output is captured is waited for alone
# (the services inherit the standard handles of the program that starts them). Without this
# warm-up every program also waits about 2.7 s for wine's helper processes.
timeout 30 "$LTU_WINESERVER" -p \
  || { echo "wineserver -p failed or took more than 30 s (status $?): $WINEPREFIX" >&2; false; }
timeout 120 "$LTU_WINE" wineboot >/dev/null 2>&1 </dev/null || true
ltu_end_wine_session() {
  local prefix
  # The tests' own prefixes in the run's folder (each with its wineserver) end with it.
  while IFS= read -r -d '' prefix; do
    WINEPREFIX=$prefix timeout 30 "$LTU_WINESERVER" -k >/dev/null 2>&1 || true
  done < <(find "$LTU_RUN_DIR" -maxdepth 5 -type f -name system.reg -printf '%h\0' 2>/dev/null)
  timeout 30 "$LTU_WINESERVER" -k >/dev/null 2>&1 || true
  case "$LTU_RUN_DIR" in /tmp/ltu-run.*) rm -rf "$LTU_RUN_DIR" ;; esac
}
trap ltu_end_wine_session EXIT
