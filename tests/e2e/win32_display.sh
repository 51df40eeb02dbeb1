#!/usr/bin/env bash
# The Win32 backend's display tests under Wine on a private Xvfb with a compositor. Run by
# scripts/test.sh with WINEPREFIX prepared.
program=${ZINDLE_WIN32_DISPLAY_TEST:?set ZINDLE_WIN32_DISPLAY_TEST to win32_display_test.exe}
ZINDLE_BINARY=$program . "$(dirname "$0")/lib.sh"
start_xvfb
# A fresh wineserver session, so that Wine's desktop process runs on this display.
wineserver -k 2>/dev/null || true
wineserver -p >/dev/null 2>&1  # not holding our output open
wine "$program" --gtest_brief=1 </dev/null
