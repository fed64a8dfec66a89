#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (NH_FUZZ_SECONDS,
# default 60) on a copy of its committed seed corpus. Fails on a crash, a leak or a sanitizer
# report; the reproducer is left in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${NH_FUZZ_SECONDS:-60}"
bash scripts/build.sh fuzz
mkdir -p build/fuzz/findings
status=0
for t in scene prefs script settings payload; do
  work="build/fuzz/work/$t"
  rm -rf "$work" && mkdir -p "$work"
  log="build/fuzz/fuzz_$t.log"
  if ./build/fuzz/fuzz/fuzz_$t -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
       -artifact_prefix=build/fuzz/findings/"$t"- "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $t: ok, $runs runs in ${seconds}s"
  else
    echo "fuzz $t: FAILED (see $log)"
    grep -E "ERROR|SUMMARY" "$log" | head -5 || true
    status=1
  fi
done
exit $status
