#!/usr/bin/env bash
# How often the user-interface loop wakes and how much processor time the program takes with
# three animated pets ("working", "question", "error"). Each program given is started on its
# own Xvfb with a compositor; a .exe runs under Wine with a wineserver of its own, whose
# time is reported beside it. Rounds alternate between the programs so that drift of the
# shared machine touches them alike; the medians are printed at the end.
#
#   bench/loop_wakeups.sh [-r ROUNDS] [-s SECONDS] PROGRAM...
#   e.g. bench/loop_wakeups.sh build/linux/zindle build/windows/zindle.exe
#
# wake-ups/s: voluntary context switches per second (every return from a wait is one), of
# the busiest thread (the user-interface thread) and of the whole process.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

rounds=3
seconds=10
while getopts "r:s:" option; do
  case $option in
    r) rounds=$OPTARG ;;
    s) seconds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || {
  echo "usage: $0 [-r ROUNDS] [-s SECONDS] PROGRAM..." >&2
  exit 2
}

TMP=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$TMP"
}
trap cleanup EXIT

export WINEPREFIX="$ROOT/build/wine-bench-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
for program in "$@"; do
  [[ $program == *.exe ]] && scripts/wine-prefix.sh && break
done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A private display with a compositor over a coloured root; prints its number.
start_display() {
  local number=$((500 + RANDOM % 300))
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1920x1080x24 +extension Composite -noreset -nolisten tcp >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 100); do
    DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  DISPLAY=":$number" hsetroot -solid '#3a5068' >/dev/null 2>&1
  DISPLAY=":$number" xcompmgr >/dev/null 2>&1 &
  PIDS+=($!)
  DISPLAY_NUMBER=$number
}

# Processor time of a process (all its threads) in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'; }

# "busiest total": voluntary context switches of the thread that has most, and of all threads.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches/ {sum += $2; if ($2 > max) max = $2} END {print max + 0, sum + 0}'
}

post() {
  curl -s -o /dev/null -H 'Content-Type: application/json' --data-binary "$2" "http://127.0.0.1:$1/state"
}

# measure PROGRAM: prints "wakeups_main wakeups_all cpu_percent server_cpu_percent".
measure() {
  local program=$1 port pid server_pid="" home="$TMP/home"
  port=$(free_port)
  start_display
  mkdir -p "$home"
  if [[ $program == *.exe ]]; then
    # A wineserver of this run's own, so its time is this program's alone.
    DISPLAY=":$DISPLAY_NUMBER" wineserver -f -p &
    server_pid=$!
    PIDS+=($server_pid)
    sleep 0.3
    DISPLAY=":$DISPLAY_NUMBER" ZINDLE_PORT=$port wine "$program" >/dev/null 2>&1 &
  else
    DISPLAY=":$DISPLAY_NUMBER" HOME="$home" XDG_CONFIG_HOME="$home/config" ZINDLE_PORT=$port "$program" \
      >/dev/null 2>&1 &
  fi
  pid=$!
  PIDS+=($pid)
  for _ in $(seq 1 300); do
    curl -s -o /dev/null "http://127.0.0.1:$port/health" && break
    sleep 0.05
  done
  post "$port" '{"session_id":"bench-working","hook_event_name":"PreToolUse","tool_name":"Bash"}'
  post "$port" '{"session_id":"bench-question","hook_event_name":"PreToolUse","tool_name":"AskUserQuestion"}'
  post "$port" '{"session_id":"bench-error","hook_event_name":"StopFailure"}'
  sleep 3  # the pets are made and drawn once; following starts after 4 s of the mood

  local cpu0 server0=0 main0 all0 cpu1 server1=0 main1 all1
  cpu0=$(cpu_ns "$pid")
  [ -n "$server_pid" ] && server0=$(cpu_ns "$server_pid")
  read -r main0 all0 <<<"$(switches "$pid")"
  sleep "$seconds"
  cpu1=$(cpu_ns "$pid")
  [ -n "$server_pid" ] && server1=$(cpu_ns "$server_pid")
  read -r main1 all1 <<<"$(switches "$pid")"
  [ "$(curl -s "http://127.0.0.1:$port/state" | grep -o 'bench-' | wc -l)" = 3 ] ||
    echo "warning: $program does not hold the three pets" >&2

  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    DISPLAY=":$DISPLAY_NUMBER" wineserver -k 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  awk -v m=$((main1 - main0)) -v a=$((all1 - all0)) -v c=$((cpu1 - cpu0)) -v s=$((server1 - server0)) \
    -v t="$seconds" 'BEGIN {printf "%.0f %.0f %.1f %.1f\n", m / t, a / t, c / t / 1e7, s / t / 1e7}'
}

for round in $(seq 1 "$rounds"); do
  for program in "$@"; do
    echo "round $round $program $(measure "$program")" | tee -a "$TMP/results"
  done
done

echo
printf '%-40s %14s %14s %10s %14s\n' program "wake-ups/s UI" "wake-ups/s all" "CPU %" "wineserver %"
for program in "$@"; do
  awk -v p="$program" '$3 == p {print $4, $5, $6, $7}' "$TMP/results" | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin]
print(" ".join("%.1f" % statistics.median(column) for column in zip(*rows)))' |
    { read -r m a c s; printf '%-40s %14s %14s %10s %14s\n' "$program" "$m" "$a" "$c" "$s"; }
done
