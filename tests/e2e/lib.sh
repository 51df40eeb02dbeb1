# Helpers for end-to-end tests of the real binary. Source it from a test script:
#   . "$(dirname "$0")/lib.sh"
# Every test gets its own port, HOME and settings folder, and cleans up after itself.
set -euo pipefail

E2E_ZINDLE=${ZINDLE_BINARY:?set ZINDLE_BINARY to the zindle executable}
E2E_DATA=${ZINDLE_TEST_DATA:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../data" && pwd)}
E2E_TMP=$(mktemp -d)
E2E_PIDS=()

e2e_cleanup() {
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null ||
    echo $((20000 + RANDOM % 20000))
}

# start_zindle PORT [ENV=VALUE ...]: starts the binary in the background with a private
# HOME and settings folder; waits until /health answers.
start_zindle() {
  local port=$1
  shift
  # The Linux binary needs an X display; never the caller's own.
  [ -n "${E2E_XVFB:-}" ] || start_xvfb
  mkdir -p "$E2E_TMP/home" "$E2E_TMP/config"
  # Never the caller's session bus either: a tray there would take the icon. A test that
  # wants one starts it and sets E2E_DBUS_ADDRESS.
  env HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/config" ZINDLE_PORT="$port" \
    DBUS_SESSION_BUS_ADDRESS="${E2E_DBUS_ADDRESS:-unix:path=$E2E_TMP/no-session-bus}" "$@" \
    "$E2E_ZINDLE" >"$E2E_TMP/stdout.$port" 2>"$E2E_TMP/stderr.$port" &
  E2E_PIDS+=($!)
  E2E_LAST_PID=$!
  for _ in $(seq 1 100); do
    if curl -s -o /dev/null "http://127.0.0.1:$port/health"; then return 0; fi
    kill -0 "$E2E_LAST_PID" 2>/dev/null || fail "zindle exited early: $(cat "$E2E_TMP/stderr.$port")"
    sleep 0.05
  done
  fail "zindle did not answer on port $port"
}

# post_hook PORT FILE_OR_JSON: posts a hook body, prints the reply body.
post_hook() {
  local port=$1 body=$2
  if [ -f "$body" ]; then
    curl -s -H 'Content-Type: application/json' --data-binary "@$body" "http://127.0.0.1:$port/state"
  else
    curl -s -H 'Content-Type: application/json' --data-binary "$body" "http://127.0.0.1:$port/state"
  fi
}

get_state() { curl -s "http://127.0.0.1:$1/state"; }

# wait_for_state PORT EXPECTED: waits up to 3 s until GET /state prints exactly EXPECTED.
wait_for_state() {
  local port=$1 expected=$2 got=""
  for _ in $(seq 1 60); do
    got=$(get_state "$port")
    [ "$got" = "$expected" ] && return 0
    sleep 0.05
  done
  fail "state: expected $expected, got $got"
}

expect_eq() {
  [ "$1" = "$2" ] || fail "${3:-value}: expected '$2', got '$1'"
}

# start_xvfb: a private X display over a coloured root; exports DISPLAY. By default with a
# compositor (xcompmgr) and no window manager; E2E_WINDOW_MANAGER (openbox, xfwm4) starts
# one, E2E_COMPOSITOR=none leaves the compositor out. The display number is drawn from
# E2E_DISPLAY_LOW..E2E_DISPLAY_HIGH (100..899).
start_xvfb() {
  local low=${E2E_DISPLAY_LOW:-100} high=${E2E_DISPLAY_HIGH:-899}
  local number=$((low + RANDOM % (high - low + 1)))
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1920x1080x24 +extension Composite -noreset -nolisten tcp >"$E2E_TMP/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  export DISPLAY=":$number"
  E2E_XVFB=$number
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
  hsetroot -solid '#3a5068' >/dev/null 2>&1
  [ "${E2E_WINDOW_MANAGER:-none}" = none ] || start_window_manager "$E2E_WINDOW_MANAGER"
  # shellcheck disable=SC2086 # the compositor's command line
  [ "${E2E_COMPOSITOR:-xcompmgr}" = none ] || start_compositor ${E2E_COMPOSITOR:-xcompmgr}
}

E2E_PROBE="$(dirname "${BASH_SOURCE[0]}")/x11_probe.py"

# start_window_manager openbox|xfwm4: starts it with its stock settings (HOME is private)
# and waits until it manages the screen.
start_window_manager() {
  mkdir -p "$E2E_TMP/wm-home"
  case $1 in
    openbox) HOME="$E2E_TMP/wm-home" openbox >"$E2E_TMP/wm.log" 2>&1 & ;;
    # Its settings come over a session bus, the test's own; its own compositor stays off, a
    # compositor is the test's choice.
    xfwm4)
      dbus-daemon --session --nofork --print-address=3 3>"$E2E_TMP/bus" >/dev/null 2>&1 &
      E2E_PIDS+=($!)
      for _ in $(seq 1 100); do
        [ -s "$E2E_TMP/bus" ] && break
        sleep 0.05
      done
      DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_TMP/bus") NO_AT_BRIDGE=1 HOME="$E2E_TMP/wm-home" \
        xfwm4 --compositor=off >"$E2E_TMP/wm.log" 2>&1 &
      ;;
    *) fail "unknown window manager $1" ;;
  esac
  E2E_PIDS+=($!)
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  fail "$1 did not start: $(cat "$E2E_TMP/wm.log")"
}

# start_compositor COMMAND...: starts a compositor and waits until it owns the screen.
start_compositor() {
  "$@" >"$E2E_TMP/compositor.log" 2>&1 &
  E2E_PIDS+=($!)
  E2E_COMPOSITOR_PID=$!
  for _ in $(seq 1 100); do
    python3 "$E2E_PROBE" compositor && return 0
    sleep 0.05
  done
  fail "$* did not start: $(cat "$E2E_TMP/compositor.log")"
}

# stop_compositor: stops the one start_compositor started and waits until it is gone.
stop_compositor() {
  kill "$E2E_COMPOSITOR_PID" 2>/dev/null || true
  wait "$E2E_COMPOSITOR_PID" 2>/dev/null || true
  for _ in $(seq 1 100); do
    python3 "$E2E_PROBE" compositor || return 0
    sleep 0.05
  done
  fail "the compositor did not stop"
}

# start_trayer: a system tray at the bottom right of the display, for the tray icon to dock in.
start_trayer() {
  trayer --edge bottom --align right --widthtype request --height 24 --tint 0x202020 --transparent true \
    --alpha 0 >"$E2E_TMP/trayer.log" 2>&1 &
  E2E_PIDS+=($!)
  for _ in $(seq 1 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")' && break
    sleep 0.05
  done
}

# find_window NAME: the id of the first window of that exact name, waiting up to 3 s.
find_window() {
  local id=""
  for _ in $(seq 1 60); do
    id=$(xwininfo -root -tree | grep -F " \"$1\": (" | awk '{print $1; exit}')
    [ -n "$id" ] && break
    sleep 0.05
  done
  [ -n "$id" ] || fail "no window named $1"
  echo "$id"
}

# geometry WINDOW: prints "x y width height" of the window on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# press X Y: a left click held long enough for the loop's passes to see it.
press() { xdotool mousemove "$1" "$2" sleep 0.05 mousedown 1 sleep 0.15 mouseup 1 sleep 0.15; }

menu_open() { xwininfo -root -tree | grep -q '"Zindle · 托盘菜单":'; }
wait_menu() {
  local want=$1
  for _ in $(seq 1 60); do
    if [ "$want" = open ] && menu_open; then return 0; fi
    if [ "$want" = closed ] && ! menu_open; then return 0; fi
    sleep 0.05
  done
  fail "the menu is not $want"
}

# click_menu_item ITEM: clicks an item of the open menu's main page: copy_hooks_config,
# toggle_listening or exit.
click_menu_item() {
  local menu_x menu_y offset dx dy
  read -r menu_x menu_y _ _ <<<"$(geometry "$(find_window 'Zindle · 托盘菜单')")"
  case $1 in
    copy_hooks_config) offset="117 17" ;;
    toggle_listening) offset="117 53" ;;
    exit) offset="264 140" ;;
    *) fail "no menu item $1" ;;
  esac
  read -r dx dy <<<"$offset"
  press $((menu_x + dx)) $((menu_y + dy))
}

# choose_from_tray ITEM: opens the menu from the tray icon, clicks ITEM and waits until the
# menu has closed.
choose_from_tray() {
  local icon_x icon_y icon_w icon_h
  read -r icon_x icon_y icon_w icon_h <<<"$(geometry "$(find_window 'Zindle（点击打开菜单）')")"
  press $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2))
  wait_menu open
  click_menu_item "$1"
  wait_menu closed
}

# wait_exit PID: waits up to 5 s for the background process to end and sets E2E_EXIT_STATUS
# to its exit code (empty when it is still running). Not in a subshell: only this shell can
# wait for its own children.
wait_exit() {
  local pid=$1
  E2E_EXIT_STATUS=""
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      set +e
      wait "$pid"
      E2E_EXIT_STATUS=$?
      set -e
      return 0
    fi
    sleep 0.05
  done
}

# copied_hooks_text PORT FILE: the text 复制配置 copies for PORT, from the README's first
# JSON block (a unit test holds that block to the copied text for the default port).
copied_hooks_text() {
  local readme
  readme=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/README.md
  printf '%s' "$(awk '/^```json$/ && !seen {seen = 1; inside = 1; next} inside && /^```$/ {exit} inside' "$readme" |
    sed "s/:48291\//:$1\//")" >"$2"
}
