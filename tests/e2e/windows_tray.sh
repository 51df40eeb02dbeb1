#!/usr/bin/env bash
# zindle.exe's tray icon and menu under Wine: the icon is added to Wine's own tray window,
# a click opens the menu, 复制配置 reaches the X clipboard, 随机器启动 writes and removes the
# Run value, and 退出 ends the program with exit code 0. Run by scripts/test.sh with
# WINEPREFIX prepared.
. "$(dirname "$0")/lib.sh"

RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

start_xvfb
# A fresh wineserver session, so that Wine's tray window runs on this display.
wineserver -k 2>/dev/null || true
wineserver -p >/dev/null 2>&1  # not holding our output open
wine reg delete "$RUN_KEY" /v Zindle /f >/dev/null 2>&1 || true
port=$(free_port)
ZINDLE_PORT=$port APPDATA='C:\users\Public\zindle-tray' wine "$E2E_ZINDLE" >"$E2E_TMP/wine.out" 2>"$E2E_TMP/wine.err" &
wine_pid=$!
E2E_PIDS+=($wine_pid)
for _ in $(seq 1 200); do
  curl -s -o /dev/null "http://127.0.0.1:$port/health" && break
  sleep 0.1
done

window_line() { xwininfo -root -tree | grep -F " \"$1\": (" | head -n 1; }
wait_window() {
  for _ in $(seq 1 100); do
    [ -n "$(window_line "$1")" ] && return 0
    sleep 0.05
  done
  fail "no window named $1"
}
wait_no_window() {
  for _ in $(seq 1 100); do
    [ -z "$(window_line "$1")" ] && return 0
    sleep 0.05
  done
  fail "the window $1 is still there"
}
# position NAME: "x y" of the window's top-left corner on the screen.
position() { window_line "$1" | awk '{split($NF, p, "+"); print p[2], p[3]}'; }
press() { xdotool mousemove "$1" "$2" sleep 0.05 mousedown 1 sleep 0.15 mouseup 1 sleep 0.15; }

# With no tray running, Wine shows the icons in a small window of its own.
wait_window "Wine System Tray"
read -r tray_x tray_y <<<"$(position "Wine System Tray")"
open_menu() {
  press $((tray_x + 10)) $((tray_y + 10))
  wait_window "Zindle · 托盘菜单"
  read -r menu_x menu_y <<<"$(position "Zindle · 托盘菜单")"
  xdotool mousemove "$menu_x" "$((menu_y + 200))" sleep 0.1
}

open_menu
press $((menu_x + 117)) $((menu_y + 17))
wait_no_window "Zindle · 托盘菜单"
copied_hooks_text "$port" "$E2E_TMP/expected.txt"
for _ in $(seq 1 40); do
  xclip -o -selection clipboard >"$E2E_TMP/clipboard.txt" 2>/dev/null || true
  cmp -s "$E2E_TMP/clipboard.txt" "$E2E_TMP/expected.txt" && break
  sleep 0.05
done
cmp -s "$E2E_TMP/clipboard.txt" "$E2E_TMP/expected.txt" ||
  fail "clipboard: $(diff "$E2E_TMP/clipboard.txt" "$E2E_TMP/expected.txt" | head -5)"

# The general page's first switch: on writes the quoted path of the program, off removes it.
open_menu
xdotool mousemove $((menu_x + 264)) $((menu_y + 20)) sleep 0.2
press $((menu_x + 185)) $((menu_y + 19))
run_value=$(wine reg query "$RUN_KEY" /v Zindle 2>/dev/null | tr -d '\r' | awk '$1 == "Zindle" {$1 = ""; $2 = ""; sub(/^  /, ""); print}')
case "$run_value" in
  '"'*'zindle.exe"') ;;
  *) fail "Run value after switching on: '$run_value'" ;;
esac
press $((menu_x + 185)) $((menu_y + 19))
if wine reg query "$RUN_KEY" /v Zindle >/dev/null 2>&1; then fail "the Run value is still there after switching off"; fi

# 退出: exit code 0.
xdotool mousemove $((menu_x + 264)) $((menu_y + 140)) sleep 0.2
press $((menu_x + 264)) $((menu_y + 140))
wait_exit "$wine_pid"
expect_eq "$E2E_EXIT_STATUS" "0" "exit code after 退出"
echo "windows tray passed"
