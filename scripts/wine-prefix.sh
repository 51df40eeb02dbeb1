#!/usr/bin/env bash
# Makes the private Wine prefix the Windows tests run in (once; later runs reuse it) and sets
# what the test environment needs: a CJK font under the name the program asks for.
set -euo pipefail
: "${WINEPREFIX:?}"
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/.zindle-ready" ]; then
  echo "wine: creating the test prefix (takes a few seconds)"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei' /t REG_SZ /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v 'Tahoma' /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.zindle-ready"
fi
