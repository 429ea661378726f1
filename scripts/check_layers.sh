#!/usr/bin/env bash
# Rules of the source tree that a compiler does not check; each found line is shown and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
programs=(core console desktop tunnels updater webconsole payloads)
failed=0

# refuse WHAT LINES: reports the lines (if any) under the rule they break.
refuse() {
  [ -n "$2" ] || return 0
  echo "$1:" >&2
  printf '%s\n' "$2" >&2
  failed=1
}

# core/base/ is the ground every program of the client stands on: it includes nothing outside it.
refuse "core/base/ reaches outside itself" \
  "$(grep -rnE '#include "[^"]+/' core/base | grep -v '#include "core/base/' || true)"

# Every child starts through the hidden-child runner (core/base/child_process.h): system() and
# popen() would hand it every inheritable handle of the client and show a console window.
refuse "children started outside the hidden-child runner" \
  "$(grep -rnE '(^|[^_[:alnum:]])(std::)?(_w)?(system|popen)\(' --include='*.cpp' --include='*.h' "${programs[@]}" || true)"

# An error number is read before anything is printed: a stream write in between can change it.
refuse "error numbers read in the middle of a stream write" \
  "$(grep -rnE '<<[[:space:]]*(::)?(WSA)?GetLastError\(\)' --include='*.cpp' --include='*.h' "${programs[@]}" || true)"

exit "$failed"
