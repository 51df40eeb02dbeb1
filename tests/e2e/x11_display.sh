#!/usr/bin/env bash
# The X11 backend's display tests on a private Xvfb with a compositor over the test colour.
. "$(dirname "$0")/lib.sh"

program=${ZINDLE_X11_DISPLAY_TEST:?set ZINDLE_X11_DISPLAY_TEST to the x11_display_test program}
start_xvfb
"$program" --gtest_brief=1
