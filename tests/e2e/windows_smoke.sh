#!/usr/bin/env bash
# zindle.exe under Wine: it starts, answers over HTTP, takes a hook, and a second instance on
# the same port exits with code 1. Run by scripts/test.sh with WINEPREFIX prepared.
. "$(dirname "$0")/lib.sh"

start_xvfb
port=$(free_port)
mkdir -p "$E2E_TMP/appdata"
ZINDLE_PORT=$port APPDATA='C:\users\Public\zindle-smoke' wine "$E2E_ZINDLE" >"$E2E_TMP/wine.out" 2>"$E2E_TMP/wine.err" &
E2E_PIDS+=($!)
for _ in $(seq 1 200); do
  curl -s -o /dev/null "http://127.0.0.1:$port/health" && break
  sleep 0.1
done
expect_eq "$(curl -s "http://127.0.0.1:$port/health")" '{"ok":true}' "health"
expect_eq "$(post_hook "$port" "$E2E_DATA/hooks/user_prompt_submit.json")" '{"ok":true}' "hook reply"
session=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["session_id"])' "$E2E_DATA/hooks/user_prompt_submit.json")
wait_for_state "$port" "{\"states\":{\"$session\":\"working\"}}"

set +e
ZINDLE_PORT=$port timeout 60 wine "$E2E_ZINDLE" >/dev/null 2>&1
status=$?
set -e
expect_eq "$status" "1" "exit code of a second zindle.exe on the same port"
echo "windows smoke passed"
