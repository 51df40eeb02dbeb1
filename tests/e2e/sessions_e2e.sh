#!/usr/bin/env bash
# The real binary: a realistic run of Claude Code hooks posted over HTTP, read back from
# GET /state. The first session takes over the ready pet; a background task keeps the
# session "sneaky" until its transcript shows the task stopped.
. "$(dirname "$0")/lib.sh"

HOOKS="$E2E_DATA/hooks"
SESSION=3f0c9a4e-5b1d-4c2e-9f7a-1d2e3c4b5a69

state_of() { printf '{"states":{%s}}' "$1"; }

post() {
  expect_eq "$(post_hook "$port" "$1")" '{"ok":true}' "reply to $1"
}

port=$(free_port)
start_zindle "$port"
wait_for_state "$port" "$(state_of '"__zindle_ready__":"done"')"

post "$HOOKS/user_prompt_submit.json"
wait_for_state "$port" "$(state_of "\"$SESSION\":\"working\"")"
post "$HOOKS/pre_tool_use_ask.json"
wait_for_state "$port" "$(state_of "\"$SESSION\":\"question\"")"
post "$HOOKS/pre_tool_use_bash.json"
post "$HOOKS/post_tool_use.json"
wait_for_state "$port" "$(state_of "\"$SESSION\":\"happy\"")"

# A second session, an event the mood machine does not know, and a client using the
# ready pet's key: each is a session of its own.
post '{"session_id":"second","hook_event_name":"SessionStart","source":"startup"}'
post '{"session_id":"__zindle_ready__","hook_event_name":"PreToolUse","tool_name":"Bash"}'
wait_for_state "$port" "$(state_of "\"$SESSION\":\"happy\",\"__zindle_ready__\":\"working\",\"second\":\"idle\"")"

# Stop while a background task runs, then the task is stopped in the transcript.
transcript="$E2E_TMP/transcript.jsonl"
cp "$E2E_DATA/transcripts/background_running.jsonl" "$transcript"
post "{\"session_id\":\"$SESSION\",\"hook_event_name\":\"Stop\",\"transcript_path\":\"$transcript\"}"
wait_for_state "$port" "$(state_of "\"$SESSION\":\"sneaky\",\"__zindle_ready__\":\"working\",\"second\":\"idle\"")"
cp "$E2E_DATA/transcripts/background_stopped.jsonl" "$transcript"
# The check runs every 5 s, and its change reaches /state with the next notification.
done_state=$(state_of "\"$SESSION\":\"done\",\"__zindle_ready__\":\"working\",\"second\":\"idle\"")
for _ in $(seq 1 16); do
  post '{"session_id":"second","hook_event_name":"SubagentStop"}'
  sleep 0.5
  [ "$(get_state "$port")" = "$done_state" ] && break
done
wait_for_state "$port" "$done_state"

# A transcript path that is a directory simply gives "done"; a rate limit notice "error".
post "{\"session_id\":\"second\",\"hook_event_name\":\"Stop\",\"transcript_path\":\"$E2E_TMP\"}"
post "$HOOKS/notification_rate_limit.json"
wait_for_state "$port" "$(state_of "\"$SESSION\":\"error\",\"__zindle_ready__\":\"working\",\"second\":\"done\"")"

kill -0 "$E2E_LAST_PID" || fail "zindle ended"
echo "sessions e2e passed"
