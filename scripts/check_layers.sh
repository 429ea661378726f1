#!/usr/bin/env bash
# core/base/ is the ground every program of the client stands on: it includes nothing outside it.
set -euo pipefail
cd "$(dirname "$0")/.."
up=$(grep -rnE '#include "[^"]+/' core/base | grep -v '#include "core/base/' || true)
if [ -n "$up" ]; then
  echo "core/base/ reaches outside itself:" >&2
  printf '%s\n' "$up" >&2
  exit 1
fi

# Every child starts through the hidden-child runner (core/base/child_process.h): system() and
# popen() would hand it every inheritable handle of the client and show a console window.
shell=$(grep -rnE '(^|[^_[:alnum:]])(std::)?(_w)?(system|popen)\(' --include='*.cpp' --include='*.h' \
          core console desktop tunnels updater webconsole payloads 2>/dev/null || true)
if [ -n "$shell" ]; then
  echo "children started outside the hidden-child runner:" >&2
  printf '%s\n' "$shell" >&2
  exit 1
fi

# An error number is read before anything is printed: a stream write in between can change it.
late=$(grep -rnE '<<[[:space:]]*(::)?(WSA)?GetLastError\(\)' --include='*.cpp' --include='*.h' \
         core console desktop tunnels updater webconsole payloads 2>/dev/null || true)
if [ -n "$late" ]; then
  echo "error numbers read in the middle of a stream write:" >&2
  printf '%s\n' "$late" >&2
  exit 1
fi
