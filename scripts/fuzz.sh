#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (NH_FUZZ_SECONDS,
# default 60) on a copy of its committed seed corpus, the targets side by side (NH_FUZZ_JOBS at
# a time, default all five), so the wall time stays that of one target. Each target's input
# length reaches its parser's size cap, and the JSON targets add deep nesting through their
# structure-aware mutator (fuzz/DeepJsonMutator.h). Fails on a crash, a leak or a sanitizer
# report; the reproducer is left in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${NH_FUZZ_SECONDS:-60}"
bash scripts/build.sh fuzz
mkdir -p build/fuzz/findings
jobs="${NH_FUZZ_JOBS:-5}"
# Longest input per target: the size cap of its parser (one byte past it, so the refusal is
# reached too). Scenes and settings are files read through a capped reader; their in-memory
# inputs go to 1 MiB, past the 100,000 levels of nesting that once overflowed the stack.
declare -A max_len=([scene]=1048576 [prefs]=4194305 [script]=4194305 [settings]=1048577 [payload]=65537)
run_one() {
  local t=$1
  local work="build/fuzz/work/$t"
  rm -rf "$work" "$work.failed" && mkdir -p "$work"
  local log="build/fuzz/fuzz_$t.log"
  if ./build/fuzz/fuzz/fuzz_$t -max_total_time="$seconds" -max_len="${max_len[$t]}" -print_final_stats=1 \
       -timeout=10 -rss_limit_mb=4096 -artifact_prefix=build/fuzz/findings/"$t"- "$work" "fuzz/corpus/$t" \
       >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $t: ok, $runs runs in ${seconds}s (inputs up to ${max_len[$t]} bytes)"
  else
    echo "fuzz $t: FAILED (see $log)"
    grep -E "ERROR|SUMMARY" "$log" | head -5 || true
    return 1
  fi
}
targets=(scene prefs script settings payload)
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (run_one "$t" || touch "build/fuzz/work/$t.failed") &
done
wait
status=0
for t in "${targets[@]}"; do
  if [ -e "build/fuzz/work/$t.failed" ]; then status=1; fi
done
exit $status
