#!/usr/bin/env bash
# The real binary: it serves /health, and a second instance on the same port prints the one
# failure line and exits 1.
. "$(dirname "$0")/lib.sh"

port=$(free_port)
start_zindle "$port"
expect_eq "$(curl -s "http://127.0.0.1:$port/health")" '{"ok":true}' "health"

set +e
HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/config" ZINDLE_PORT="$port" timeout 10 "$E2E_ZINDLE" \
  >"$E2E_TMP/second.out" 2>"$E2E_TMP/second.err"
status=$?
set -e
expect_eq "$status" "1" "exit code of the second instance"
lines=$(wc -l <"$E2E_TMP/second.err")
expect_eq "$lines" "1" "lines on standard error"
grep -q "^端口 $port 启动失败（可能已有实例在运行）: ." "$E2E_TMP/second.err" || fail "message: $(cat "$E2E_TMP/second.err")"
expect_eq "$(cat "$E2E_TMP/second.out")" "" "standard output"
echo "startup e2e passed"
