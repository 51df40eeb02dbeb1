#!/usr/bin/env bash
# The real Claude Code CLI with the hooks configuration taken from the menu's "复制配置" (the
# CLIPBOARD, for Zindle's own port): paused from the menu, every hook is answered as paused,
# the CLI carries on and no pet moves; resumed, the next session takes the ready pet over.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/claude_cli.sh"

start_xvfb
start_trayer
start_claude_rig
wait_for_state "$ZINDLE_PORT" '{"states":{"__zindle_ready__":"done"}}'

choose_from_tray copy_hooks_config
xclip -o -selection clipboard >"$CLAUDE_HOME/.claude/settings.json"
expect_eq "$(cat "$CLAUDE_HOME/.claude/settings.json")" "$(ZINDLE_PORT="$ZINDLE_PORT" "$E2E_HOOKS_CONFIG")" \
  "the copied configuration"
# The optional SessionEnd entry, for the same port.
sed -i "s/:$RELAY_PORT\//:$ZINDLE_PORT\//" "$PROJECT/.claude/settings.local.json"

# replies_of NAME: the hook replies that the CLI run NAME logged, one "EVENT REPLY" a line.
replies_of() { python3 "$E2E_HERE/hook_log.py" replies "$E2E_TMP/$1.debug"; }

run_print() {
  local name=$1 prompt=$2 output=$3
  shift 3
  in_project "${CLAUDE_ENV[@]}" timeout 60 "$CLAUDE" -p "$prompt" --debug-file "$E2E_TMP/$name.debug" "$@" \
    >"$E2E_TMP/$name.out" 2>"$E2E_TMP/$name.err" || fail "$name: the CLI failed: $(cat "$E2E_TMP/$name.err")"
  expect_eq "$(cat "$E2E_TMP/$name.out")" "$output" "$name: what the CLI printed"
}

choose_from_tray toggle_listening
run_print paused "list the files please" "There is one file: notes.txt." --allowedTools Bash
expect_eq "$(replies_of paused)" $'UserPromptSubmit {"ok":true,"paused":true}
PreToolUse {"ok":true,"paused":true}
PostToolUse {"ok":true,"paused":true}
Stop {"ok":true,"paused":true}' "replies while paused"
expect_eq "$(get_state "$ZINDLE_PORT")" '{"states":{"__zindle_ready__":"done"}}' "state while paused"

choose_from_tray toggle_listening
run_print resumed "name a colour" "Blue."
expect_eq "$(replies_of resumed)" $'UserPromptSubmit {"ok":true}\nStop {"ok":true}' "replies once resumed"
# The session took the ready pet over, and its end closed it.
wait_for_state "$ZINDLE_PORT" '{"states":{}}'

kill -0 "$E2E_LAST_PID" || fail "zindle ended"
echo "claude menu e2e passed"
