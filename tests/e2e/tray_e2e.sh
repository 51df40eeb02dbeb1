#!/usr/bin/env bash
# The tray icon and its menu on X11: the icon docks in a tray (trayer) started here, the
# ready pet stands above it, a click opens the menu beside it, the pages follow the pointer,
# and the menu's commands copy the hooks configuration, pause the intake and end the program.
. "$(dirname "$0")/lib.sh"

start_xvfb
start_trayer

port=$(free_port)
start_zindle "$port"
zindle_pid=$E2E_LAST_PID

capture() { import -window root -crop "$3x$4+$1+$2" +repage "$5"; }
# The menu is slightly see-through and the ready pet animates behind it: small changes do not count.
differing_pixels() { compare -fuzz 12% -metric AE "$1" "$2" null: 2>&1 || true; }
saturation_max() { convert "$1" -colorspace HSL -format '%[fx:int(maxima.g*100)]' info:; }

# The icon docks, and the ready pet stands above it, 6 px clear of its top edge.
icon=$(find_window 'Zindle（点击打开菜单）')
! xwininfo -tree -id "$icon" | grep -q 'Parent window id: .*(the root window)' || fail "the tray icon is not docked"
read -r icon_x icon_y icon_w icon_h <<<"$(geometry "$icon")"
[ "$icon_y" -gt 1000 ] || fail "the tray icon is not in the bottom panel: $icon_x $icon_y"
wait_for_state "$port" '{"states":{"__zindle_ready__":"done"}}'
pet=$(find_window Zindle)
read -r pet_x pet_y pet_w pet_h <<<"$(geometry "$pet")"
expected_x=$((icon_x + icon_w / 2 - pet_w / 2))
[ "$expected_x" -le $((1920 - pet_w)) ] || expected_x=$((1920 - pet_w))
expect_eq "$pet_x $((pet_y + pet_h + 6))" "$expected_x $icon_y" "the ready pet above the tray icon"

# The icon in colour while listening.
capture "$icon_x" "$icon_y" "$icon_w" "$icon_h" "$E2E_TMP/icon_active.png"
[ "$(saturation_max "$E2E_TMP/icon_active.png")" -gt 30 ] || fail "the tray icon has no colour while listening"

# A click opens the menu beside the icon, above it with an 8 px gap.
press $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2))
wait_menu open
menu=$(find_window 'Zindle · 托盘菜单')
read -r menu_x menu_y menu_w menu_h <<<"$(geometry "$menu")"
expect_eq "$menu_w x $menu_h" "294 x 160" "menu size"
expect_eq "$((menu_y + menu_h + 8))" "$icon_y" "menu above the icon"
[ $((menu_x + menu_w)) -le 1920 ] && [ $((menu_x + menu_w)) -ge $((icon_x + icon_w)) ] ||
  fail "the menu is not beside the icon: $menu_x"

# Hovering the about tab shows the about page; moving onto the page keeps it; leaving the
# window shows the main page again.
sleep 0.2
capture "$menu_x" "$menu_y" 234 160 "$E2E_TMP/main.png"
xdotool mousemove $((menu_x + 264)) $((menu_y + 100)) sleep 0.2
capture "$menu_x" "$menu_y" 234 160 "$E2E_TMP/about.png"
[ "$(differing_pixels "$E2E_TMP/main.png" "$E2E_TMP/about.png")" -gt 500 ] || fail "hovering 关于 shows no other page"
xdotool mousemove $((menu_x + 150)) $((menu_y + 140)) sleep 0.2
capture "$menu_x" "$menu_y" 234 160 "$E2E_TMP/about_kept.png"
[ "$(differing_pixels "$E2E_TMP/about.png" "$E2E_TMP/about_kept.png")" -lt 200 ] || fail "the about page did not stay"
xdotool mousemove $((menu_x - 40)) $((menu_y - 40)) sleep 0.2
capture "$menu_x" "$menu_y" 234 160 "$E2E_TMP/main_again.png"
expect_eq "$(differing_pixels "$E2E_TMP/main.png" "$E2E_TMP/main_again.png")" "0" "pixels unlike the main page after leaving"

# "复制配置" puts the configuration for our port on the CLIPBOARD and closes the menu.
click_menu_item copy_hooks_config
wait_menu closed
copied_hooks_text "$port" "$E2E_TMP/expected_hooks.txt"
xclip -o -selection clipboard >"$E2E_TMP/clipboard.txt"
cmp -s "$E2E_TMP/clipboard.txt" "$E2E_TMP/expected_hooks.txt" ||
  fail "clipboard: $(diff "$E2E_TMP/clipboard.txt" "$E2E_TMP/expected_hooks.txt" | head -5)"

# "停止Hooks监听": hooks are answered as paused, no pet appears, and the icon turns grey.
choose_from_tray toggle_listening
expect_eq "$(post_hook "$port" "$E2E_DATA/hooks/pre_tool_use_bash.json")" '{"ok":true,"paused":true}' "reply while paused"
sleep 0.2
expect_eq "$(get_state "$port")" '{"states":{"__zindle_ready__":"done"}}' "state while paused"
grey=100
for _ in $(seq 1 40); do
  capture "$icon_x" "$icon_y" "$icon_w" "$icon_h" "$E2E_TMP/icon_paused.png"
  grey=$(saturation_max "$E2E_TMP/icon_paused.png")
  [ "$grey" -le 2 ] && break
  sleep 0.05
done
[ "$grey" -le 2 ] || fail "the tray icon is not grey while paused (saturation $grey)"
[ "$(differing_pixels "$E2E_TMP/icon_active.png" "$E2E_TMP/icon_paused.png")" -gt 20 ] || fail "the icon did not change"

# "退出" ends the process with exit code 0.
press $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2))
wait_menu open
click_menu_item exit
wait_exit "$zindle_pid"
expect_eq "$E2E_EXIT_STATUS" "0" "exit code after 退出"
echo "tray e2e passed"
