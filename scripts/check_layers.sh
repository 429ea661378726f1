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
