#!/usr/bin/env bash
# Builds both targets and runs every test: the Linux tests with ctest (unit, integration and
# end-to-end), the Linux unit and integration tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (the slow end-to-end tests run once, above), then the Windows
# test programs and a smoke test of zindle.exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/setup.sh

echo "== layering"
scripts/check-layering.sh

JOBS=$(nproc 2>/dev/null || echo 2)

echo "== build: linux"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$JOBS"

echo "== build: linux with sanitizers"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$JOBS"

echo "== build: windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS"

echo "== test: linux"
ctest --preset linux -j "$JOBS"

echo "== test: linux with sanitizers"
ctest --preset linux-asan -j "$JOBS"

echo "== test: windows (wine)"
export WINEPREFIX="$ROOT/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
scripts/wine-prefix.sh
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

failed=()
while read -r test_program; do
  [ -n "$test_program" ] || continue
  echo "-- $test_program.exe"
  if ! (cd "$ROOT/build/windows" && timeout 600 wine "./$test_program.exe" --gtest_brief=1 </dev/null); then
    failed+=("$test_program")
  fi
done <"$ROOT/build/windows/windows_tests.txt"

echo "-- win32_display_test.exe"
if ! ZINDLE_WIN32_DISPLAY_TEST="$ROOT/build/windows/win32_display_test.exe" timeout 300 bash tests/e2e/win32_display.sh; then
  failed+=("win32_display_test")
fi

echo "-- zindle.exe end-to-end"
for script in windows_smoke windows_e2e windows_tray windows_fullscreen; do
  if ! ZINDLE_BINARY="$ROOT/build/windows/zindle.exe" ZINDLE_FULLSCREEN_WINDOW="$ROOT/build/windows/fullscreen_window.exe" \
    timeout 600 bash "tests/e2e/$script.sh"; then
    failed+=("$script")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED under wine: ${failed[*]}" >&2
  exit 1
fi
echo "== all tests passed"
