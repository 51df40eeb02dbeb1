#!/usr/bin/env bash
# zindle.exe under Wine: a right press on its pet opens the menu beside the pointer; the pet
# steps aside while another Wine program's window covers the whole screen and takes the
# foreground, keeps taking hooks meanwhile, and comes back where it was when that window is
# gone. Run by scripts/test.sh with WINEPREFIX prepared;
# ZINDLE_FULLSCREEN_WINDOW is the helper program that shows the fullscreen window.
. "$(dirname "$0")/lib.sh"

HELPER=${ZINDLE_FULLSCREEN_WINDOW:?set ZINDLE_FULLSCREEN_WINDOW to fullscreen_window.exe}

start_xvfb
# A fresh wineserver session, so that Wine's windows are on this display.
wineserver -k 2>/dev/null || true
wineserver -p >/dev/null 2>&1  # not holding our output open
port=$(free_port)
ZINDLE_PORT=$port APPDATA='C:\users\Public\zindle-fullscreen' wine "$E2E_ZINDLE" >"$E2E_TMP/wine.out" \
  2>"$E2E_TMP/wine.err" &
E2E_PIDS+=($!)
for _ in $(seq 1 200); do
  curl -s -o /dev/null "http://127.0.0.1:$port/health" && break
  sleep 0.1
done
post_hook "$port" '{"hook_event_name":"UserPromptSubmit","session_id":"wine","prompt":"wine"}' >/dev/null
wait_for_state "$port" '{"states":{"wine":"working"}}'

pet_window() { xwininfo -root -tree | grep -F ' "Zindle": (' | awk '{print $1; exit}'; }
map_state() { xwininfo -id "$1" | awk '/Map State:/ {print $3}'; }
position() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'; }
wait_map_state() {
  for _ in $(seq 1 100); do
    [ "$(map_state "$1")" = "$2" ] && return 0
    sleep 0.05
  done
  fail "the pet window is $(map_state "$1"), not $2"
}
pet=""
for _ in $(seq 1 100); do
  pet=$(pet_window)
  [ -n "$pet" ] && break
  sleep 0.05
done
[ -n "$pet" ] || fail "no pet window"
wait_map_state "$pet" IsViewable
read -r pet_x pet_y <<<"$(position "$pet")"

menu_window() { xwininfo -root -tree | grep -F ' "Zindle · 托盘菜单": (' | awk '{print $1; exit}'; }
wait_menu() {
  for _ in $(seq 1 100); do
    if [ "$1" = open ] && [ -n "$(menu_window)" ]; then return 0; fi
    if [ "$1" = closed ] && [ -z "$(menu_window)" ]; then return 0; fi
    sleep 0.05
  done
  fail "the menu is not $1"
}
pointer_x=$((pet_x + 85)) pointer_y=$((pet_y + 100))
xdotool mousemove "$pointer_x" "$pointer_y" sleep 0.1 mousedown 3 sleep 0.15 mouseup 3
wait_menu open
menu_x=$((pointer_x - 8))
[ "$menu_x" -le $((1920 - 294)) ] || menu_x=$((1920 - 294))
expect_eq "$(position "$(menu_window)")" "$menu_x $((pointer_y - 8 - 8 - 160))" "the menu beside the pointer"
xdotool mousemove "$pointer_x" "$pointer_y" sleep 0.1 mousedown 3 sleep 0.15 mouseup 3
wait_menu closed

wine "$HELPER" 4 >/dev/null 2>&1 &
helper_pid=$!
E2E_PIDS+=($helper_pid)
wait_map_state "$pet" IsUnMapped
import -window root "$E2E_TMP/fullscreen.png"
post_hook "$port" '{"hook_event_name":"PostToolUse","session_id":"wine","tool_name":"Bash"}' >/dev/null
wait_for_state "$port" '{"states":{"wine":"happy"}}'

wait "$helper_pid"
wait_map_state "$pet" IsViewable
expect_eq "$(position "$pet")" "$pet_x $pet_y" "the pet back where it was"
sleep 0.2
import -window root "$E2E_TMP/back.png"
if [ -n "${ZINDLE_E2E_SHOTS:-}" ]; then cp "$E2E_TMP"/{fullscreen,back}.png "$ZINDLE_E2E_SHOTS"/; fi
echo "windows fullscreen passed"
