#!/usr/bin/env bash
# Pets under a window manager (openbox) on two monitors: a right press on a pet opens the
# menu beside the pointer and a second one closes it; an xterm made fullscreen on the left
# monitor hides the pets of that monitor only, they keep taking notifications, and they come
# back where they were once it leaves fullscreen.
. "$(dirname "$0")/lib.sh"

start_xvfb
xrandr --setmonitor '*LEFT' 960/254x1080/286+0+0 screen >/dev/null
xrandr --setmonitor RIGHT 960/254x1080/286+960+0 none >/dev/null
openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
E2E_PIDS+=($!)
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

port=$(free_port)
mkdir -p "$E2E_TMP/config/zindle"
printf '{"startup_pet": false}' >"$E2E_TMP/config/zindle/settings.json"
start_zindle "$port"

geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
map_state() { xwininfo -id "$1" | awk '/Map State:/ {print $3}'; }
# wait_map_state WINDOW STATE: up to 3 s.
wait_map_state() {
  for _ in $(seq 1 60); do
    [ "$(map_state "$1")" = "$2" ] && return 0
    sleep 0.05
  done
  fail "window $1 is $(map_state "$1"), not $2"
}
pets() { xdotool search --name '^Zindle$' 2>/dev/null | sort || true; }
# new_pet SESSION X Y: posts a prompt for a new session and moves its pet to (X, Y); prints its window.
new_pet() {
  local before id=""
  before=$(pets)
  post_hook "$port" "{\"hook_event_name\":\"UserPromptSubmit\",\"session_id\":\"$1\",\"prompt\":\"$1\"}" >/dev/null
  for _ in $(seq 1 60); do
    id=$(comm -13 <(echo "$before") <(pets) | head -n 1)
    [ -n "$id" ] && break
    sleep 0.05
  done
  [ -n "$id" ] || fail "no pet for $1"
  wait_map_state "$id" IsViewable
  xdotool windowmove "$id" "$2" "$3"
  for _ in $(seq 1 60); do
    [ "$(geometry "$id" | cut -d' ' -f1-2)" = "$2 $3" ] && break
    sleep 0.05
  done
  echo "$id"
}
menu_window() { xdotool search --name '^Zindle · 托盘菜单$' 2>/dev/null | head -n 1 || true; }
wait_menu() {
  for _ in $(seq 1 60); do
    if [ "$1" = open ] && [ -n "$(menu_window)" ]; then return 0; fi
    if [ "$1" = closed ] && [ -z "$(menu_window)" ]; then return 0; fi
    sleep 0.05
  done
  fail "the menu is not $1"
}

left_pet=$(new_pet left 200 300)
right_pet=$(new_pet right 1300 300)

# A right press on the right pet's figure: the menu stands above a 16 px box round the
# pointer, 8 px clear of it, on the right monitor; a second right press closes it.
xdotool mousemove 1385 400 sleep 0.1 click 3
wait_menu open
expect_eq "$(geometry "$(menu_window)")" "1377 224 294 160" "the menu beside the pointer"
import -window root "$E2E_TMP/right_press_menu.png"
xdotool mousemove 1385 400 sleep 0.1 click 3
wait_menu closed

# The xterm takes the left monitor whole: the left pet steps aside, the right one stays.
xterm -geometry 80x24+100+100 -title zindle-fullscreen-test >"$E2E_TMP/xterm.log" 2>&1 &
E2E_PIDS+=($!)
for _ in $(seq 1 100); do
  wmctrl -l 2>/dev/null | grep -q zindle-fullscreen-test && break
  sleep 0.05
done
wmctrl -a zindle-fullscreen-test
wmctrl -r zindle-fullscreen-test -b add,fullscreen
wait_map_state "$left_pet" IsUnMapped
expect_eq "$(map_state "$right_pet")" IsViewable "the pet of the other monitor"
import -window root "$E2E_TMP/fullscreen.png"

# Still taking notifications while out of sight.
post_hook "$port" '{"hook_event_name":"PostToolUse","session_id":"left","tool_name":"Bash"}' >/dev/null
wait_for_state "$port" '{"states":{"left":"happy","right":"working"}}'

wmctrl -r zindle-fullscreen-test -b remove,fullscreen
wait_map_state "$left_pet" IsViewable
expect_eq "$(geometry "$left_pet")" "200 300 170 192" "the left pet back where it was"
xprop -id "$left_pet" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the pet came back without staying above"
sleep 0.2
import -window root "$E2E_TMP/back.png"
# It is drawn again: its rectangle is not just the desktop and the xterm behind it.
drawn=$(convert "$E2E_TMP/back.png" -crop 170x192+200+300 +repage -colorspace HSL -channel G -separate \
  -threshold 50% -format '%[fx:int(mean*1000)]' info:)
[ "$drawn" -gt 20 ] || fail "the pet is not drawn after coming back ($drawn)"
if [ -n "${ZINDLE_E2E_SHOTS:-}" ]; then cp "$E2E_TMP"/{right_press_menu,fullscreen,back}.png "$ZINDLE_E2E_SHOTS"/; fi
echo "window manager e2e passed"
