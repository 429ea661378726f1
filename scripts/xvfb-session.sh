# Sourced: gives this shell an X display of its own for the window tests (Xvfb on the first free
# display number, which Xvfb itself picks) as LTU_TEST_DISPLAY, and ends it when the shell exits.
# Other programs keep the shell's own DISPLAY (usually none).
if [ -z "${LTU_TEST_DISPLAY:-}" ]; then
  ltu_xvfb_fifo=$(mktemp -u /tmp/ltu-xvfb.XXXXXX)
  mkfifo "$ltu_xvfb_fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$ltu_xvfb_fifo" >/dev/null 2>&1 &
  LTU_XVFB_PID=$!
  read -r ltu_xvfb_display <"$ltu_xvfb_fifo"
  rm -f "$ltu_xvfb_fifo"
  export LTU_TEST_DISPLAY=":$ltu_xvfb_display"
  ltu_end_xvfb_session() { kill "$LTU_XVFB_PID" 2>/dev/null || true; }
  # Chains with the wine session's trap when that one is set first.
  trap "ltu_end_xvfb_session; $(trap -p EXIT | sed -E "s/^trap -- '(.*)' EXIT$/\1/")" EXIT
fi
