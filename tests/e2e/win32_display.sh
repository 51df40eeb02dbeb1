#!/usr/bin/env bash
# The Win32 backend's display tests under Wine on a private Xvfb with a compositor. Run by
# scripts/test.sh with WINEPREFIX prepared.
program=${ZINDLE_WIN32_DISPLAY_TEST:?set ZINDLE_WIN32_DISPLAY_TEST to win32_display_test.exe}
ZINDLE_BINARY=$program . "$(dirname "$0")/lib.sh"
start_xvfb
wine "$program" --gtest_brief=1 </dev/null
