#!/usr/bin/env bash
# CPU time of the real binary with three pets under openbox, without a compositor and with
# picom, read from /proc over a stretch of time. Two builds run side by side, each on a
# display of its own, so that both see the same load on a shared machine:
#   bench/desktop_cpu.sh BEFORE_BINARY AFTER_BINARY [SECONDS]
# prints, per compositor, the share of one core each used and the most presents a second
# on one pet.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = measure ]; then
  # measure BINARY COMPOSITOR SECONDS: one build on a desktop of its own.
  export ZINDLE_BINARY=$2
  export E2E_WINDOW_MANAGER=openbox E2E_COMPOSITOR=$3
  seconds=$4
  . "$here/../tests/e2e/lib.sh"
  start_xvfb
  port=$(free_port)
  start_zindle "$port"
  for session in first second third; do
    post_hook "$port" "{\"session_id\":\"$session\",\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Bash\"}" >/dev/null
  done
  sleep 2
  ticks() { awk '{print $14 + $15}' "/proc/$E2E_LAST_PID/stat"; }
  before=$(ticks)
  sleep "$seconds"
  after=$(ticks)
  presents=$(python3 "$E2E_PROBE" presents 2 $(xdotool search --name '^Zindle$'))
  echo "$(((after - before) * 100 / (seconds * $(getconf CLK_TCK))))% $presents"
  exit 0
fi

before=${1:?before binary}
after=${2:?after binary}
seconds=${3:-20}
printf '%-44s %16s %16s\n' "3 pets under openbox, $seconds s" "before" "after"
for compositor in none "picom --backend xrender --config /dev/null"; do
  out=$(mktemp -d)
  bash "$0" measure "$before" "$compositor" "$seconds" >"$out/before" &
  first=$!
  bash "$0" measure "$after" "$compositor" "$seconds" >"$out/after" &
  second=$!
  wait "$first" "$second"
  read -r before_cpu before_presents <"$out/before"
  read -r after_cpu after_presents <"$out/after"
  printf '%-44s %16s %16s\n' "compositor: ${compositor%% *}, CPU of one core" "$before_cpu" "$after_cpu"
  printf '%-44s %16s %16s\n' "  most presents a second on one pet" "$before_presents" "$after_presents"
  rm -rf "$out"
done
