#!/usr/bin/env bash
# Installs what is needed, builds the Linux program and runs it on the current display
# (or on a private Xvfb with a compositor when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target zindle

helpers=()
stop_helpers() { for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_helpers EXIT

if [ -z "${DISPLAY:-}" ]; then
  number=99
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1920x1080x24 +extension Composite -noreset -nolisten tcp >/dev/null 2>&1 &
  helpers+=($!)
  export DISPLAY=":$number"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  hsetroot -solid '#3a5068' >/dev/null 2>&1 || true
  xcompmgr >/dev/null 2>&1 &
  helpers+=($!)
  echo "No display found: running on a virtual display $DISPLAY (Xvfb with a compositor)."
fi

build/linux/zindle
