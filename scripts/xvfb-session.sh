# Sourced: gives this shell an X display of its own for the window tests (Xvfb on the first free
# display number, which Xvfb itself picks) as LTU_TEST_DISPLAY, and ends it when the shell exits;
# returns 1 when Xvfb reports no display in time.
# Other programs keep the shell's own DISPLAY (usually none).
if [ -z "${LTU_TEST_DISPLAY:-}" ]; then
  ltu_xvfb_fifo=$(mktemp -u /tmp/ltu-xvfb.XXXXXX)
  mkfifo "$ltu_xvfb_fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$ltu_xvfb_fifo" >/dev/null 2>&1 &
  LTU_XVFB_PID=$!
  # Xvfb writes the number once it listens; one that hangs before that is given up after 30 s.
  ltu_xvfb_display=
  read -r -t 30 ltu_xvfb_display <"$ltu_xvfb_fifo" || true
  rm -f "$ltu_xvfb_fifo"
  if [ -z "$ltu_xvfb_display" ]; then
    echo "Xvfb reported no display number within 30 s" >&2
    kill "$LTU_XVFB_PID" 2>/dev/null || true
    return 1
  fi
  export LTU_TEST_DISPLAY=":$ltu_xvfb_display"
  ltu_end_xvfb_session() { kill "$LTU_XVFB_PID" 2>/dev/null || true; }
  # Chains with the wine session's trap when that one is set first.
  trap "ltu_end_xvfb_session; $(trap -p EXIT | sed -E "s/^trap -- '(.*)' EXIT$/\1/")" EXIT
fi
