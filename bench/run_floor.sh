#!/bin/sh
# Builds bench_floor (optimised, -O2 as in bench/run_all.sh) and prints only the frame table.
#   bench/run_floor.sh [bench_floor options, e.g. --props 1000]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${NH_BENCH_BUILD_DIR:-$root/build/floor}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DNH_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target bench_floor >/dev/null
exec "$build/bench/bench_floor" "$@"
