#!/usr/bin/env bash
# Gives the windows in the wine prefix WINEPREFIX a CJK font for their Chinese texts (WenQuanYi
# Micro Hei, from fonts-wqy-microhei): the System font and the default fonts of the controls,
# dialogs and message boxes, which have no Chinese glyphs, are linked to it; with --substitutes the
# fonts that the client's window asks for by name are replaced by it as well. Programs started
# afterwards see it. Each write is tried up to three times: on a busy machine wine now and then
# fails to start reg.exe at all.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

font="WenQuanYi Micro Hei"
links='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'

reg_add() {  # KEY NAME TYPE DATA
  for _ in 1 2 3; do
    timeout 60 "$LTU_WINE" reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1 </dev/null && return
  done
  echo "could not write $1\\$2 in $WINEPREFIX" >&2
  return 1
}

for name in Tahoma "MS Shell Dlg" "Microsoft Sans Serif" System; do
  reg_add "$links" "$name" REG_MULTI_SZ "wqy-microhei.ttc,$font"
done
if [ "${1:-}" = --substitutes ]; then
  for name in "Microsoft YaHei UI" "Microsoft YaHei" "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
    reg_add "$substitutes" "$name" REG_SZ "$font"
  done
fi
