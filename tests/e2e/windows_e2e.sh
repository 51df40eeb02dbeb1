#!/usr/bin/env bash
# zindle.exe under Wine on a private Xvfb with a compositor, driven like a user would: hooks
# posted over HTTP make pets with the right moods, their transparent pixels show the desktop,
# slow drags and fast flicks move them by the pointer's offset and end, a double-click hides
# the bubble, the side buttons switch the figure and close the pet, a second instance says why
# it cannot start, and at 150 % the pets are drawn at 255 x 288. Run by scripts/test.sh with
# WINEPREFIX prepared and a wineserver kept alive; E2E_SHOTS=DIR keeps the screenshots.
. "$(dirname "$0")/lib.sh"

: "${WINEPREFIX:?set WINEPREFIX to the test prefix}"
ROOT_COLOUR='srgb(58,80,104)'
SHOTS=${E2E_SHOTS:-$E2E_TMP/shots}
mkdir -p "$SHOTS"

# start_wine_zindle PORT: starts zindle.exe and waits until /health answers.
start_wine_zindle() {
  local port=$1
  ZINDLE_PORT=$port wine "$E2E_ZINDLE" >"$E2E_TMP/stdout.$port" 2>"$E2E_TMP/stderr.$port" &
  E2E_PIDS+=($!)
  E2E_LAST_PID=$!
  for _ in $(seq 1 300); do
    curl -s -o /dev/null "http://127.0.0.1:$port/health" && return 0
    kill -0 "$E2E_LAST_PID" 2>/dev/null || fail "zindle.exe exited early: $(cat "$E2E_TMP/stderr.$port")"
    sleep 0.05
  done
  fail "zindle.exe did not answer on port $port"
}

stop_wine_zindle() {
  kill "$E2E_LAST_PID" 2>/dev/null || true
  wait "$E2E_LAST_PID" 2>/dev/null || true
}

set_log_pixels() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

post() { expect_eq "$(post_hook "$port" "$1")" '{"ok":true}' "reply to $1"; }
hook() { printf '{"session_id":"%s","hook_event_name":"%s","tool_name":"%s"}' "$1" "$2" "${3:-}"; }

# The visible pet windows, one X window id a line.
pet_windows() { xdotool search --onlyvisible --name '^Zindle$' 2>/dev/null || true; }

wait_for_windows() {
  local count=$1 found=""
  for _ in $(seq 1 100); do
    found=$(pet_windows | wc -l)
    [ "$found" = "$count" ] && return 0
    sleep 0.05
  done
  fail "expected $count pet windows, found $found"
}

# geometry WINDOW: "x y width height" on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# wait_for_position WINDOW "X Y" WHAT: the window's top-left corner reaches X Y within 3 s.
wait_for_position() {
  local got=""
  for _ in $(seq 1 60); do
    read -r gx gy _ _ <<<"$(geometry "$1")"
    got="$gx $gy"
    [ "$got" = "$2" ] && return 0
    sleep 0.05
  done
  fail "$3: expected the pet at $2, found it at $got"
}

shot() { import -window root "$SHOTS/$1.png"; }
pixel() { convert "$SHOTS/$1.png" -format "%[pixel:p{$2,$3}]" info:; }

# covered SHOT X Y W H: how many of 1000 pixels of the rectangle differ from the desktop.
covered() {
  convert "$SHOTS/$1.png" -crop "${4}x${5}+${2}+${3}" +repage -fill black -opaque "$ROOT_COLOUR" \
    -fill white +opaque black -format '%[fx:int(mean*1000)]' info:
}

# The bubble sits above the figure's head: logical 20..130 x 4..30.
bubble_cover() { covered "$1" $((x + 20 * scale / 100)) $((y + 4 * scale / 100)) $((110 * scale / 100)) $((26 * scale / 100)); }

# A point of the window in logical pixels, on the screen.
at() { echo $((x + $1 * scale / 100)) $((y + $2 * scale / 100)); }

# Wine's desktop process starts with the first program of a wineserver session and keeps its
# display (or none): a fresh session makes it on this suite's display.
start_xvfb
wineserver -k 2>/dev/null || true
wineserver -p >/dev/null 2>&1  # not holding our output open
set_log_pixels 96
trap 'set_log_pixels 96; e2e_cleanup' EXIT
port=$(free_port)
scale=100
start_wine_zindle "$port"

# The ready pet opens at start; the first session takes it over, a second gets its own pet.
wait_for_state "$port" '{"states":{"__zindle_ready__":"done"}}'
post "$(hook one PreToolUse Bash)"
post "$(hook two SessionStart)"
wait_for_state "$port" '{"states":{"one":"working","two":"idle"}}'
wait_for_windows 2

# The working pet took over the ready pet at the bottom right; new pets start left of x 1671.
window=""
for candidate in $(pet_windows); do
  read -r cx _ _ _ <<<"$(geometry "$candidate")"
  [ "$cx" -gt 1670 ] && window=$candidate
done
[ -n "$window" ] || fail "no pet at the bottom right"
read -r x y width height <<<"$(geometry "$window")"
expect_eq "$width x $height" "170 x 192" "pet window size at 100 %"

# The other pet's close button (the pointer over the pet shows the buttons) removes it.
other=$(pet_windows | grep -vx "$window")
read -r ox oy _ _ <<<"$(geometry "$other")"
xdotool mousemove $((ox + 154)) $((oy + 120)) sleep 0.3 click 1
wait_for_state "$port" '{"states":{"one":"working"}}'
wait_for_windows 1

# Drawn with per-pixel transparency over the desktop.
for _ in $(seq 1 40); do
  shot start
  [ "$(covered start "$x" "$y" "$width" "$height")" -gt 50 ] && break
  sleep 0.05
done
cover=$(covered start "$x" "$y" "$width" "$height")
[ "$cover" -gt 50 ] && [ "$cover" -lt 900 ] || fail "the pet covers $cover/1000 of its window"
expect_eq "$(pixel start $((x + 1)) $((y + 1)))" "$ROOT_COLOUR" "desktop at the window's corner"
read -r body_x body_y <<<"$(at 85 110)"
[ "$(pixel start "$body_x" "$body_y")" != "$ROOT_COLOUR" ] || fail "no figure at the pet's body"

# A slow drag to the middle of the screen, in steps of a few pixels.
to_x=600 to_y=400
xdotool mousemove "$body_x" "$body_y" sleep 0.2 mousedown 1 sleep 0.1
for step in $(seq 1 40); do
  xdotool mousemove $((body_x + (to_x - x) * step / 40)) $((body_y + (to_y - y) * step / 40)) sleep 0.02
done
xdotool sleep 0.1 mouseup 1
wait_for_position "$window" "$to_x $to_y" "slow drag"
x=$to_x y=$to_y

# A flick: 150 px and then 300 px within a few milliseconds each, then the release.
read -r body_x body_y <<<"$(at 85 110)"
xdotool mousemove "$body_x" "$body_y" sleep 0.2 mousedown 1 mousemove $((body_x + 150)) $((body_y + 75)) \
  mousemove $((body_x + 300)) $((body_y + 150)) mouseup 1
wait_for_position "$window" "$((x + 300)) $((y + 150))" "flick"
x=$((x + 300)) y=$((y + 150))
# The drag has ended: the pointer crossing the pet with no button held leaves it where it is.
read -r body_x body_y <<<"$(at 85 110)"
xdotool mousemove "$body_x" "$body_y" sleep 0.2 mousemove $((body_x + 40)) $((body_y + 30)) sleep 0.2 \
  mousemove 100 900 sleep 0.3
read -r gx gy _ _ <<<"$(geometry "$window")"
expect_eq "$gx $gy" "$x $y" "pet position after the pointer crossed it with no button held"

# A double-click on the body hides the bubble.
shot bubble_on
[ "$(bubble_cover bubble_on)" -gt 100 ] || fail "no bubble on the working pet"
read -r body_x body_y <<<"$(at 85 110)"
xdotool mousemove "$body_x" "$body_y" sleep 0.2 click --repeat 2 --delay 80 1 sleep 0.3
shot bubble_off
[ "$(bubble_cover bubble_off)" -lt 20 ] || fail "the bubble is still shown after a double-click"
read -r gx gy _ _ <<<"$(geometry "$window")"
expect_eq "$gx $gy" "$x $y" "pet position after the double-click"

# The second figure button switches the figure and shows its notice in the bubble's place.
read -r button_x button_y <<<"$(at 154 76)"
xdotool mousemove "$button_x" "$button_y" sleep 0.3
shot hovered
xdotool click 1 sleep 0.3
shot switched
[ "$(bubble_cover switched)" -gt 100 ] || fail "no notice after the figure button"

# A "question" pet follows the pointer once the mood has lasted 4 s; the flick left it free to.
post "$(hook one PreToolUse AskUserQuestion)"
wait_for_state "$port" '{"states":{"one":"question"}}'
xdotool mousemove 200 200
sleep 4.6
read -r gx gy _ _ <<<"$(geometry "$window")"
[ "$gx" -lt $((x - 100)) ] && [ "$gy" -lt $((y - 100)) ] || fail "the question pet did not follow: at $gx $gy"
read -r x y _ _ <<<"$(geometry "$window")"

# A second instance on the same port says why and ends with exit code 1.
set +e
ZINDLE_PORT=$port timeout 60 wine "$E2E_ZINDLE" >"$E2E_TMP/second.out" 2>"$E2E_TMP/second.err"
status=$?
set -e
expect_eq "$status" "1" "exit code of a second zindle.exe on the same port"
tr -d '\r' <"$E2E_TMP/second.err" >"$E2E_TMP/second.txt"
expect_eq "$(wc -l <"$E2E_TMP/second.txt")" "1" "lines on standard error of the second instance"
grep -q "^端口 $port 启动失败（可能已有实例在运行）: Only one usage of each socket address" "$E2E_TMP/second.txt" ||
  fail "message of the second instance: $(cat "$E2E_TMP/second.txt")"
stop_wine_zindle

# At 150 % the pets are 255 x 288 and drawn at that scale.
set_log_pixels 144
port=$(free_port)
scale=150
start_wine_zindle "$port"
post "$(hook big PreToolUse Bash)"
wait_for_state "$port" '{"states":{"big":"working"}}'
wait_for_windows 1
window=$(pet_windows)
read -r x y width height <<<"$(geometry "$window")"
expect_eq "$width x $height" "255 x 288" "pet window size at 150 %"
for _ in $(seq 1 40); do
  shot scaled
  [ "$(bubble_cover scaled)" -gt 100 ] && break
  sleep 0.05
done
[ "$(bubble_cover scaled)" -gt 100 ] || fail "no bubble at 150 %"
expect_eq "$(pixel scaled $((x + 1)) $((y + 1)))" "$ROOT_COLOUR" "desktop at the window's corner at 150 %"
stop_wine_zindle

echo "windows e2e passed"
