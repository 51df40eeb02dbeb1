#!/usr/bin/env bash
# Three pets on a desktop with a window manager (openbox, or the one named as the first
# argument): without a compositor the loop stays at the frame rate, notifications come
# through at once, no frame flashes black and soft edges leave no dark rings; the pets stay
# on every workspace; compositors that draw shadows draw none around them, and one that dims
# unfocused windows leaves them opaque. E2E_SHOT_DIR, when set, keeps the screenshots.
. "$(dirname "$0")/lib.sh"

ROOT_COLOUR='srgb(58,80,104)'
WHITE='srgb(255,255,255)'
export E2E_WINDOW_MANAGER=${1:-openbox}
export E2E_COMPOSITOR=none
start_xvfb

port=$(free_port)
start_zindle "$port"
for session in first second third; do
  post_hook "$port" "{\"session_id\":\"$session\",\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Bash\"}" >/dev/null
done
wait_for_state "$port" '{"states":{"first":"working","second":"working","third":"working"}}'

windows=()
for _ in $(seq 1 60); do
  mapfile -t windows < <(xdotool search --onlyvisible --name '^Zindle$' 2>/dev/null || true)
  [ "${#windows[@]}" -eq 3 ] && break
  sleep 0.05
done
[ "${#windows[@]}" -eq 3 ] || fail "expected 3 pet windows, found ${#windows[@]}"

# geometry WINDOW: prints "x y width height" of the window on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
map_state() { xwininfo -id "$1" | awk '/Map State:/ {print $3}'; }
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
shot() {
  import -window root "$E2E_TMP/$1.png"
  [ -z "${E2E_SHOT_DIR:-}" ] || cp "$E2E_TMP/$1.png" "$E2E_SHOT_DIR/$E2E_WINDOW_MANAGER-$1.png"
  echo "$E2E_TMP/$1.png"
}
# covered SHOT X Y W H COLOUR: how many thousandths of the rectangle differ from COLOUR.
covered() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -fill black -opaque "$6" -fill white +opaque black \
    -format '%[fx:int(mean*1000)]' info:
}

# Apart from each other, and over the white window that comes later.
for i in 0 1 2; do
  xdotool windowmove "${windows[$i]}" $((300 + 400 * i)) 300
done
for i in 0 1 2; do
  for _ in $(seq 1 60); do
    read -r x y _ _ <<<"$(geometry "${windows[$i]}")"
    [ "$x $y" = "$((300 + 400 * i)) 300" ] && break
    sleep 0.05
  done
  expect_eq "$x $y" "$((300 + 400 * i)) 300" "pet $i position"
done
sleep 0.3

# --- No compositor: the bounding shape cuts each frame out.
presents=$(python3 "$E2E_PROBE" presents 2 "${windows[@]}")
[ "$presents" -le 35 ] || fail "$presents presents a second on one pet"
latency=$(python3 "$E2E_PROBE" latency "$port" first)
[ "$latency" -le 50 ] || fail "a notification took $latency ms to reach /state"
black=$(python3 "$E2E_PROBE" black 2 "${windows[@]}")
[ "$black" -le 8 ] || fail "a capture showed $black black pixels in a pet"

python3 "$E2E_PROBE" white 200 200 1400 500 &
E2E_PIDS+=($!)
white_pid=$!
for _ in $(seq 1 60); do
  [ "$(pixel "$(shot white)" 250 250)" = "$WHITE" ] && break
  sleep 0.05
done
over_white=$(shot over-white)
expect_eq "$(pixel "$over_white" 250 250)" "$WHITE" "the white window"
# Soft edges (the bubble's halo, the ground shadow) are dropped or shown in their own colour,
# never as their premultiplied colour over black: what stays near black is the figures' own
# darkest parts (about 100 pixels), not rings (1,300 to 5,600).
for window in "${windows[@]}"; do
  read -r x y width height <<<"$(geometry "$window")"
  dark=$(convert "$over_white" -crop "${width}x${height}+${x}+${y}" +repage -colorspace gray \
    -threshold 8% -negate -format '%[fx:int(mean*w*h)]' info:)
  [ "$dark" -le 300 ] || fail "$dark near-black pixels in the pet over white"
  [ "$(covered "$over_white" "$x" "$y" "$width" "$height" "$WHITE")" -gt 50 ] || fail "pet hidden by the white window"
done
kill "$white_pid"

# --- Workspaces: pets belong on every one.
wmctrl -s 1
for _ in $(seq 1 60); do
  [ "$(xprop -root _NET_CURRENT_DESKTOP | awk '{print $3}')" = 1 ] && break
  sleep 0.05
done
expect_eq "$(xprop -root _NET_CURRENT_DESKTOP | awk '{print $3}')" 1 "current workspace"
sleep 0.2
on_second=$(shot second-workspace)
for window in "${windows[@]}"; do
  expect_eq "$(map_state "$window")" IsViewable "pet map state on the second workspace"
  read -r x y width height <<<"$(geometry "$window")"
  [ "$(covered "$on_second" "$x" "$y" "$width" "$height" "$ROOT_COLOUR")" -gt 50 ] || fail "no pet on the second workspace"
done
wmctrl -s 0

# --- Compositors with shadows: the desktop shows right beside each pet and through its
# transparent corners.
expect_no_box() {
  local picture x y width height
  picture=$(shot "$1")
  for window in "${windows[@]}"; do
    read -r x y width height <<<"$(geometry "$window")"
    for point in "$((x - 2)) $((y + height / 2))" "$((x + width + 1)) $((y + height / 2))" \
      "$((x + width / 2)) $((y - 2))" "$((x + width / 2)) $((y + height + 1))" "$((x + 2)) $((y + 2))" \
      "$((x + width - 3)) $((y + 2))" "$((x + 2)) $((y + height - 3))" "$((x + width - 3)) $((y + height - 3))"; do
      # shellcheck disable=SC2086 # "x y"
      expect_eq "$(pixel "$picture" $point)" "$ROOT_COLOUR" "$1: desktop at $point beside pet $window"
    done
  done
}
# new_pet SESSION X Y: posts a notification for a new session and moves its pet to X, Y.
new_pet() {
  local known=" ${windows[*]} " window=""
  post_hook "$port" "{\"session_id\":\"$1\",\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Bash\"}" >/dev/null
  for _ in $(seq 1 60); do
    for candidate in $(xdotool search --onlyvisible --name '^Zindle$' 2>/dev/null || true); do
      [[ $known == *" $candidate "* ]] || window=$candidate
    done
    [ -n "$window" ] && break
    sleep 0.05
  done
  [ -n "$window" ] || fail "no window for $1"
  xdotool windowmove "$window" "$2" "$3"
  windows+=("$window")
}
# Pets shown before the compositor started and one made while it runs.
column=0
for compositor in "picom --backend xrender --config /dev/null --shadow" "xcompmgr -c"; do
  # shellcheck disable=SC2086 # the command line
  start_compositor $compositor
  new_pet "under-${compositor%% *}" $((300 + 400 * column)) 650
  column=$((column + 1))
  sleep 0.5
  expect_no_box "${compositor%% *}-shadows"
  stop_compositor
done

# --- A compositor that dims unfocused windows: pets are never focused, and stay opaque.
# brightest SHOT WINDOW: the brightest grey level in the top of the window, its bubble's fill.
brightest() {
  local x y width
  read -r x y width _ <<<"$(geometry "$2")"
  convert "$1" -crop "${width}x40+${x}+${y}" +repage -colorspace gray -format '%[fx:int(maxima*255)]' info:
}
start_compositor picom --backend xrender --config /dev/null
sleep 0.5
undimmed=$(shot opaque)
stop_compositor
start_compositor picom --backend xrender --config /dev/null --inactive-opacity 0.8
sleep 0.5
dimmed=$(shot inactive-opacity)
for window in "${windows[@]}"; do
  # At 80 % the fill (grey 245) would be mixed with the desktop to about 210; the bubble's
  # gentle animation moves its brightest pixel by a level or two between captures.
  bright=$(brightest "$dimmed" "$window")
  reference=$(brightest "$undimmed" "$window")
  [ $((bright - reference)) -le 3 ] && [ $((reference - bright)) -le 3 ] ||
    fail "bubble fill under inactive-opacity: $bright, undimmed $reference"
done
stop_compositor

kill -0 "$E2E_LAST_PID" || fail "zindle ended"
echo "desktop e2e ($E2E_WINDOW_MANAGER) passed"
