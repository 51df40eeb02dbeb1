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

# start_xvfb: a private X display with a compositor over a coloured root; exports DISPLAY.
# The display number is drawn from E2E_DISPLAY_LOW..E2E_DISPLAY_HIGH (100..899).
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
  xcompmgr >/dev/null 2>&1 &
  E2E_PIDS+=($!)
}
