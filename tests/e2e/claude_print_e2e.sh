#!/usr/bin/env bash
# The real Claude Code CLI in print mode (claude -p) drives Zindle: each conversation's hooks
# leave the moods they should, the CLI prints the scripted answer, the pet shows the prompt's
# first 12 characters and closes when the session ends; two sessions at once get two pets
# with the next two figures of the cycle; a background task keeps its pet "sneaky" until the
# task is done.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/claude_cli.sh"

start_claude_rig

# print_conversation NAME PROMPT EXIT OUTPUT MOODS [ARGS...]: one claude -p run; MOODS are the
# session's hooks with the mood each left, "-" once the pet is gone.
print_conversation() {
  local name=$1 prompt=$2 exit_code=$3 output=$4 moods=$5 session status
  shift 5
  session=$(session_of "$name")
  set +e
  in_project "${CLAUDE_ENV[@]}" timeout 60 "$CLAUDE" -p "$prompt" --session-id "$session" --debug-file "$E2E_TMP/$name.debug" "$@" \
    >"$E2E_TMP/$name.out" 2>"$E2E_TMP/$name.err"
  status=$?
  set -e
  expect_eq "$status" "$exit_code" "$name: the CLI's exit code ($(cat "$E2E_TMP/$name.err"))"
  expect_eq "$(cat "$E2E_TMP/$name.out")" "$output" "$name: what the CLI printed"
  expect_eq "$(moods_of "$session")" "$moods" "$name: hooks and moods"
}

# The ready pet waits for the first session, which takes it over.
wait_for_state "$ZINDLE_PORT" '{"states":{"__zindle_ready__":"done"}}'

# Until its Stop is answered the session's pet can be looked at: its plate shows the prompt's
# first 12 characters.
hold Stop
print_conversation allowed_bash "list the files please" 0 "There is one file: notes.txt." \
  "UserPromptSubmit:working PreToolUse:working PostToolUse:happy Stop:done SessionEnd:-" \
  --allowedTools Bash &
conversation=$!
E2E_PIDS+=("$conversation")
wait_until_held 1 Stop
read -r x y <<<"$(pet_windows)"
[ -n "$x" ] || fail "no pet while the first session runs"
expect_title "$x" "$y" zindlemesh done "list the fil" "" "list the files please"
release Stop
wait "$conversation" || fail "allowed_bash"
expect_eq "$(pet_windows)" "" "pets once the session ended"

print_conversation denied_bash "clean the build" 0 "I was not allowed to remove the build folder." \
  "UserPromptSubmit:working PreToolUse:working PermissionRequest:question Stop:done SessionEnd:-"
print_conversation failing_tool "show the missing file" 0 "That file does not exist." \
  "UserPromptSubmit:working PreToolUse:working PostToolUseFailure:error Stop:done SessionEnd:-" \
  --allowedTools Bash
# The task's end comes back as a prompt of its own, which starts a second turn.
print_conversation background_task "start the dev server" 0 $'It runs in the background.\n\nThe server finished.' \
  "UserPromptSubmit:working PreToolUse:working PostToolUse:happy Stop:sneaky UserPromptSubmit:working Stop:done SessionEnd:-" \
  --allowedTools Bash
print_conversation model_error "say hello" 1 "API Error: 400 scripted refusal" \
  "UserPromptSubmit:working StopFailure:error SessionEnd:-"

# Two sessions at once, both held at their Stop: two pets with the next two figures of the
# cycle (the ready pet and the four sessions above had zindlemesh, dedovureda, zivuruda,
# zindlemesh and dedovureda).
hold Stop
held_before=$(grep -c '"held": "Stop"' "$HOOK_LOG")
print_conversation two_a "count to three" 0 "one two three" \
  "UserPromptSubmit:working PreToolUse:working PostToolUse:happy Stop:done SessionEnd:-" --allowedTools Bash &
first=$!
E2E_PIDS+=("$first")
print_conversation two_b "name a colour" 0 "Blue." "UserPromptSubmit:working Stop:done SessionEnd:-" &
second=$!
E2E_PIDS+=("$second")
wait_until_held $((held_before + 2)) Stop
import -window root "$E2E_TMP/two.png"
figures=$(pet_windows | while read -r x y; do
  python3 "$E2E_HERE/pet_pixels.py" figure "$E2E_TMP/two.png" "$x" "$y" --mood done 2>>"$E2E_TMP/pixels.log"
done | sort | tr '\n' ' ')
expect_eq "$figures" "zindlemesh zivuruda " "figures of two sessions at once"
release Stop
wait "$first" || fail "the first of two sessions"
wait "$second" || fail "the second of two sessions"
wait_for_state "$ZINDLE_PORT" '{"states":{}}'

debug_logs=()
for name in allowed_bash denied_bash failing_tool background_task model_error two_a two_b; do
  debug_logs+=("$(session_of "$name")=$E2E_TMP/$name.debug")
done
report_hooks "${debug_logs[@]}"
kill -0 "$E2E_LAST_PID" || fail "zindle ended"
echo "claude print e2e passed"
