#!/usr/bin/env bash
# The real Claude Code CLI in an interactive session, in a pseudo-terminal the test types
# into: a command that needs permission makes the pet ask, the permission prompt's
# notification follows, the user's yes makes it happy; the title the scripted model gives
# the session replaces the prompt's on the plate; leaving the CLI closes the pet.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/claude_cli.sh"

start_claude_rig
session=$(session_of interactive)
answer="$E2E_TMP/answer-the-prompt"
leave="$E2E_TMP/leave-the-cli"
wait_for_state "$ZINDLE_PORT" '{"states":{"__zindle_ready__":"done"}}'

in_project python3 "$E2E_HERE/terminal.py" --screen "$E2E_TMP/screen.txt" --timeout 30 \
  "expect:manual mode on" "type:please make a marker file" "type:\r" \
  "expect:Do you want to proceed?" "file:$answer" "type:\r" \
  "expect:Made the file." "file:$leave" "type:/exit" "expect:Exit the CLI" "type:\r" \
  -- "${CLAUDE_ENV[@]}" "$CLAUDE" --permission-mode manual --session-id "$session" \
  --debug-file "$E2E_TMP/interactive.debug" &
terminal=$!
E2E_PIDS+=("$terminal")

# wait_for_hook EVENT: waits until the session's EVENT went through (the permission prompt's
# notification comes some seconds after the request).
wait_for_hook() {
  for _ in $(seq 1 400); do
    [[ " $(moods_of "$session") " == *" $1:"* ]] && return 0
    kill -0 "$terminal" 2>/dev/null || fail "the CLI ended before $1: $(tail -c 2000 "$E2E_TMP/screen.txt")"
    sleep 0.05
  done
  fail "no $1 hook: $(moods_of "$session")"
}

wait_for_hook Notification
touch "$answer"
wait_for_hook Stop
[ -f "$PROJECT/made-by-claude.txt" ] || fail "the permitted command did not run"
grep -q '"type":"ai-title"' "$CLAUDE_HOME/.claude/projects/"*/"$session.jsonl" || fail "no ai-title line in the transcript"
read -r x y <<<"$(pet_windows)"
[ -n "$x" ] || fail "no pet during the session"
expect_title "$x" "$y" zindlemesh done "Create a marker file in " "please make " ""

touch "$leave"
wait "$terminal" || fail "the CLI's exit status: $(tail -c 2000 "$E2E_TMP/screen.txt")"
expect_eq "$(moods_of "$session")" \
  "UserPromptSubmit:working PreToolUse:working PermissionRequest:question Notification:question PostToolUse:happy Stop:done SessionEnd:-" \
  "hooks and moods"
wait_for_state "$ZINDLE_PORT" '{"states":{}}'

report_hooks "$session=$E2E_TMP/interactive.debug"
kill -0 "$E2E_LAST_PID" || fail "zindle ended"
echo "claude interactive e2e passed"
