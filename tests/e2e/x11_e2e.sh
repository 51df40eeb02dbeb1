#!/usr/bin/env bash
# The real binary on X11: without a display it says so and exits 1; on Xvfb with a
# compositor a session's pet shows over the desktop colour, its transparent parts show the
# desktop, and it can be dragged.
. "$(dirname "$0")/lib.sh"

ROOT_COLOUR='srgb(58,80,104)'

# No display: one line on standard error and exit code 1, before any window is made.
for display in "" ":1999"; do
  port=$(free_port)
  set +e
  env -u DISPLAY ${display:+DISPLAY=$display} HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/config" \
    ZINDLE_PORT="$port" timeout 10 "$E2E_ZINDLE" >"$E2E_TMP/nodisplay.out" 2>"$E2E_TMP/nodisplay.err"
  status=$?
  set -e
  expect_eq "$status" "1" "exit code without display '$display'"
  expect_eq "$(wc -l <"$E2E_TMP/nodisplay.err")" "1" "lines on standard error without display '$display'"
  grep -q "^cannot open X display" "$E2E_TMP/nodisplay.err" || fail "message: $(cat "$E2E_TMP/nodisplay.err")"
done

start_xvfb
port=$(free_port)
start_zindle "$port"
session=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["session_id"])' "$E2E_DATA/hooks/pre_tool_use_bash.json")
expect_eq "$(post_hook "$port" "$E2E_DATA/hooks/pre_tool_use_bash.json")" '{"ok":true}' "hook reply"
wait_for_state "$port" "{\"states\":{\"$session\":\"working\"}}"

window=""
for _ in $(seq 1 60); do
  window=$(xdotool search --name '^Zindle$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || fail "no pet window"

pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

read -r x y width height <<<"$(geometry "$window")"
expect_eq "$width x $height" "170 x 192" "pet window size"

# The pet is drawn: part of its rectangle differs from the desktop, and its corner (outside
# the figure) shows the desktop through.
shot="$E2E_TMP/shot.png"
covered=0
for _ in $(seq 1 40); do
  import -window root "$shot"
  covered=$(convert "$shot" -crop "${width}x${height}+${x}+${y}" +repage -fill black -opaque "$ROOT_COLOUR" \
    -fill white +opaque black -format '%[fx:int(mean*1000)]' info:)
  [ "$covered" -gt 50 ] && break
  sleep 0.05
done
[ "$covered" -gt 50 ] || fail "the pet covers only $covered/1000 of its window"
[ "$covered" -lt 900 ] || fail "the pet covers $covered/1000 of its window: no transparency"
expect_eq "$(pixel "$shot" $((x + 1)) $((y + 1)))" "$ROOT_COLOUR" "desktop at the window's corner"
expect_eq "$(pixel "$shot" $((x - 1)) $((y + height / 2)))" "$ROOT_COLOUR" "desktop left of the window"
body_x=$((x + width / 2))
body_y=$((y + height * 4 / 7))
[ "$(pixel "$shot" "$body_x" "$body_y")" != "$ROOT_COLOUR" ] || fail "no figure at the window's centre"

# Drag the figure by its body.
xdotool mousemove "$body_x" "$body_y" sleep 0.1 mousedown 1 sleep 0.1 mousemove $((body_x - 400)) $((body_y - 300)) \
  sleep 0.1 mouseup 1
moved=""
for _ in $(seq 1 60); do
  read -r moved_x moved_y _ _ <<<"$(geometry "$window")"
  moved="$moved_x $moved_y"
  [ "$moved" = "$((x - 400)) $((y - 300))" ] && break
  sleep 0.05
done
expect_eq "$moved" "$((x - 400)) $((y - 300))" "pet position after the drag"

kill -0 "$E2E_LAST_PID" || fail "zindle ended"
echo "x11 e2e passed"
