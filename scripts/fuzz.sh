#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds (60 unless told), a few side by side, from
# the seed corpora in tests/fuzz/corpus/; target names after the seconds run only those
# (scripts/fuzz.sh 600 http_request ico). The grown corpora stay in build/fuzz/corpus/; an
# input that fails is left in build/fuzz/findings/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-60}
shift || true
SIDE_BY_SIDE=${FUZZ_SIDE_BY_SIDE:-3}

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 4

OUT=build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

run_target() {
  local name=$1
  mkdir -p "$OUT/corpus/$name" "$OUT/findings/$name"
  "$OUT/${name}_fuzz" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$OUT/findings/$name/" "$OUT/corpus/$name" "tests/fuzz/corpus/$name" \
    >"$OUT/$name.log" 2>&1
}

pids=()
names=()
for name in "${targets[@]}"; do
  run_target "$name" &
  pids+=($!)
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$SIDE_BY_SIDE" ]; do sleep 1; done
done

failed=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done

printf '%-18s %12s %12s %10s\n' target "runs" "exec/s" "corpus"
for name in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/$name.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$OUT/$name.log" | tail -1)
  corpus=$(find "$OUT/corpus/$name" -type f | wc -l)
  printf '%-18s %12s %12s %10s\n' "$name" "${runs:-?}" "${rate:-?}" "$corpus"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FOUND: ${failed[*]} (see $OUT/<target>.log and $OUT/findings/)" >&2
  exit 1
fi
echo "== no findings"
