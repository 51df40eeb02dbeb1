# The real Claude Code CLI against Zindle: helpers for its end-to-end tests. Source it after
# lib.sh. The CLI talks to a scripted model API (model_api.py) and posts its hooks through a
# recording relay (hook_relay.py) to Zindle; its home holds the hooks configuration exactly
# as the menu copies it, and its project folder adds the optional SessionEnd entry.

# The one release the tests run; trying a newer one is a change of this line.
CLAUDE_CODE_VERSION=2.1.353

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_CLAUDE_DIR=${ZINDLE_CLAUDE_DIR:?set ZINDLE_CLAUDE_DIR to the build folder for the Claude Code CLI}
E2E_HOOKS_CONFIG=${ZINDLE_HOOKS_CONFIG:?set ZINDLE_HOOKS_CONFIG to the print_hooks_config program}
export ZINDLE_RENDER=${ZINDLE_RENDER:?set ZINDLE_RENDER to the zindle-render program}
E2E_CONVERSATIONS="$E2E_DATA/claude/conversations.json"
E2E_SKIP=77
# A registry that could not be reached is not asked again for this long.
E2E_UNAVAILABLE_SECONDS=600
# How long the relay lets Zindle's user-interface thread take a hook before reading /state.
E2E_SETTLE_MS=150
# Any text of the shape the CLI accepts; it never leaves the machine.
E2E_API_KEY=sk-ant-api03-zindle-end-to-end-tests-0000000000000000

# Ends the CLI runs still going (they are not the test's own children) before lib.sh cleans up.
claude_cleanup() {
  local pids
  pids=$(descendants $$)
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  for _ in $(seq 1 40); do
    [ -n "$(descendants $$)" ] || break
    sleep 0.05
  done
  e2e_cleanup
}
trap claude_cleanup EXIT

# descendants PID: every process below PID, by parent id.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    [ "$child" = "$BASHPID" ] && continue
    echo "$child"
    descendants "$child"
  done
}

skip() {
  echo "SKIP: $*"
  exit "$E2E_SKIP"
}

# install_claude_cli: sets CLAUDE to the pinned CLI, installed once into the build folder (never
# globally); when the npm registry cannot be reached the test is skipped with one line.
install_claude_cli() {
  local prefix="$E2E_CLAUDE_DIR/$CLAUDE_CODE_VERSION" unavailable="$E2E_CLAUDE_DIR/unavailable"
  CLAUDE="$prefix/node_modules/.bin/claude"
  mkdir -p "$E2E_CLAUDE_DIR"
  command -v npm >/dev/null || fail "npm is missing: scripts/setup.sh installs it"
  exec {lock}>"$E2E_CLAUDE_DIR/install.lock"
  flock "$lock"
  if ! "$CLAUDE" --version 2>/dev/null | grep -q "^$CLAUDE_CODE_VERSION "; then
    if [ -f "$unavailable" ] && [ $(($(date +%s) - $(stat -c %Y "$unavailable"))) -lt $E2E_UNAVAILABLE_SECONDS ]; then
      skip "the Claude Code CLI $CLAUDE_CODE_VERSION could not be installed from the npm registry a moment ago"
    fi
    rm -rf "$prefix.partial"
    if ! timeout 300 npm install --prefix "$prefix.partial" --no-save --no-audit --no-fund --no-update-notifier \
      --loglevel=error --fetch-retries=1 --fetch-timeout=30000 "@anthropic-ai/claude-code@$CLAUDE_CODE_VERSION" \
      >"$E2E_CLAUDE_DIR/install.log" 2>&1; then
      touch "$unavailable"
      skip "the Claude Code CLI $CLAUDE_CODE_VERSION cannot be installed from the npm registry ($E2E_CLAUDE_DIR/install.log)"
    fi
    rm -rf "$prefix" "$unavailable"
    mv "$prefix.partial" "$prefix"
    "$CLAUDE" --version | grep -q "^$CLAUDE_CODE_VERSION " || fail "the installed CLI does not run: $("$CLAUDE" --version 2>&1)"
  fi
  flock -u "$lock"
}

# wait_for_file PATH [SECONDS]
wait_for_file() {
  local path=$1 tries=$((${2:-10} * 20))
  for _ in $(seq 1 "$tries"); do
    [ -e "$path" ] && return 0
    sleep 0.05
  done
  fail "$path did not appear"
}

# start_claude_rig: Zindle on a private display, the relay in front of it on RELAY_PORT, the
# scripted model on MODEL_PORT, and the CLI's home (Zindle's too, for the titles) and project.
start_claude_rig() {
  install_claude_cli
  ZINDLE_PORT=$(free_port)
  start_zindle "$ZINDLE_PORT"
  RELAY_PORT=$(free_port)
  HOOK_LOG="$E2E_TMP/hooks.jsonl"
  GATES="$E2E_TMP/gates"
  mkdir -p "$GATES"
  python3 "$E2E_HERE/hook_relay.py" --port "$RELAY_PORT" --target-port "$ZINDLE_PORT" --log "$HOOK_LOG" \
    --settle-ms "$E2E_SETTLE_MS" --gate-dir "$GATES" --ready-file "$E2E_TMP/relay.ready" &
  E2E_PIDS+=($!)
  python3 "$E2E_HERE/model_api.py" --script "$E2E_CONVERSATIONS" --log "$E2E_TMP/model.jsonl" \
    --port-file "$E2E_TMP/model.port" &
  E2E_PIDS+=($!)
  wait_for_file "$E2E_TMP/relay.ready"
  wait_for_file "$E2E_TMP/model.port"

  CLAUDE_HOME="$E2E_TMP/home"
  PROJECT="$E2E_TMP/project"
  mkdir -p "$CLAUDE_HOME/.claude" "$PROJECT/.claude"
  ZINDLE_PORT="$RELAY_PORT" "$E2E_HOOKS_CONFIG" >"$CLAUDE_HOME/.claude/settings.json"
  printf '%s\n' '{"hooks": {"SessionEnd": [{"hooks": [{"type": "http", "url": "http://127.0.0.1:'"$RELAY_PORT"'/state"}], "matcher": "*"}]}}' \
    >"$PROJECT/.claude/settings.local.json"
  # What a user who has set the CLI up once has: no first-run questions, this key approved
  # and the project folder trusted.
  python3 - "$CLAUDE_HOME/.claude.json" "$E2E_API_KEY" "$PROJECT" <<'EOF'
import json, sys
path, key, project = sys.argv[1:]
with open(path, "w") as config:
    json.dump({"hasCompletedOnboarding": True, "customApiKeyResponses": {"approved": [key[-20:]], "rejected": []},
               "projects": {project: {"hasTrustDialogAccepted": True}}}, config)
EOF
  echo "notes" >"$PROJECT/notes.txt"
  CLAUDE_ENV=(env -i PATH=/usr/bin:/bin HOME="$CLAUDE_HOME" LANG=C.UTF-8 TERM=xterm-256color
    ANTHROPIC_BASE_URL="http://127.0.0.1:$(cat "$E2E_TMP/model.port")" ANTHROPIC_API_KEY="$E2E_API_KEY"
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 DISABLE_AUTOUPDATER=1)
}

# in_project COMMAND...: runs COMMAND in the project folder. CLAUDE_ENV is how every CLI run
# starts: with nothing of the caller's environment, the private home and the scripted model.
in_project() { (cd "$PROJECT" && "$@"); }

# session_of NAME: the session id the test gives the CLI run it calls NAME.
session_of() { python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.NAMESPACE_URL, "zindle-e2e:" + sys.argv[1]))' "$1"; }

# moods_of SESSION: the session's hooks so far, each with the mood it left.
moods_of() { python3 "$E2E_HERE/hook_log.py" moods "$HOOK_LOG" "$1"; }

# hold EVENT / release EVENT: the relay keeps that event's replies back in between.
hold() { touch "$GATES/$1"; }
release() { rm -f "$GATES/$1"; }

# wait_until_held COUNT EVENT: waits until COUNT replies of EVENT are being held.
wait_until_held() {
  local count=$1 event=$2 held=0
  for _ in $(seq 1 600); do
    held=$(cat "$HOOK_LOG" 2>/dev/null | grep -c "\"held\": \"$event\"" || true)
    [ "$held" -ge "$count" ] && return 0
    sleep 0.05
  done
  fail "$held of $count $event hooks arrived"
}

# pet_windows: "x y" of every pet window on the screen, one a line.
pet_windows() {
  local window x y width height
  for window in $(xdotool search --onlyvisible --name '^Zindle$' 2>/dev/null); do
    read -r x y width height <<<"$(geometry "$window")"
    if [ "$width x $height" = "170 x 192" ]; then echo "$x $y"; fi
  done
}

# expect_title X Y SKIN MOOD TITLE OTHER...: the plate of the pet at X, Y shows TITLE rather
# than any OTHER (the titles thread looks once a second, so this waits a few seconds).
expect_title() {
  local x=$1 y=$2 skin=$3 mood=$4 title=$5 seen="" candidates=() candidate
  shift 4
  for candidate in "$@"; do candidates+=(--candidate "$candidate"); done
  for _ in $(seq 1 8); do
    import -window root "$E2E_TMP/title.png"
    seen=$(python3 "$E2E_HERE/pet_pixels.py" title "$E2E_TMP/title.png" "$x" "$y" --mood "$mood" --skin "$skin" \
      "${candidates[@]}" 2>>"$E2E_TMP/pixels.log") || fail "pet_pixels.py: $(tail -n 5 "$E2E_TMP/pixels.log")"
    [ "$seen" = "$title" ] && return 0
    sleep 0.5
  done
  fail "the title plate shows '$seen', not '$title' ($(tail -n 1 "$E2E_TMP/pixels.log"))"
}

# report_hooks SESSION=DEBUG_LOG...: what the CLI sent and what each hook cost, into the test's
# output; fails on a request the endpoint would not expect or a key the fixtures lack.
report_hooks() {
  local debug_logs=() pair
  for pair in "$@"; do debug_logs+=(--debug-log "$pair"); done
  python3 "$E2E_HERE/hook_log.py" report "$HOOK_LOG" --fixtures "$E2E_DATA/hooks" --port "$RELAY_PORT" \
    "${debug_logs[@]}" || fail "the hooks the CLI sent (above)"
}
