#!/bin/sh
# Every performance figure in one run (docs/performance.md): builds the benchmark targets
# (optimised, no debug information) if needed, then prints
#   1. the frame table: bare-Bullet floor vs the engine's gameplay frame, N = 100, 1,000, 10,000
#      (us per frame mean/median/p99, heap allocations per frame, engine/floor ratio);
#   2. the engine's per-component frame cost (Google Benchmark);
#   1b. the shared reference workload through the engine, N = 100, 1,000, 10,000;
#   1c. heap bytes per prop at 10,000 and 50,000 props, the engine's and Bullet's own;
#   3. the whole-program figures: start-up (beside a trivial Bullet program), the ten-minute
#      session, peak RSS.
# Takes a few minutes. Options are passed to bench_floor (e.g. --props 1000 --frames 1000).
#   bench/run_all.sh [bench_floor options]
# NH_BENCH_BUILD_DIR chooses the build folder (default build/bench).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${NH_BENCH_BUILD_DIR:-$root/build/bench}"
# -O2 as in the default build (g++ 12 at -O3 gives false string-overflow warnings, which fail
# the build under -Werror), without debug information.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DNH_TESTS=OFF -DNH_BENCH=ON >/dev/null
cmake --build "$build" -j"${NH_JOBS:-4}" --target bench_floor bench_engine needlehunt trivial_bullet >/dev/null

echo "== load before the run: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min; $(nproc) cores)"
echo
echo "== 1. gameplay frame"
"$build/bench/bench_floor" "$@"
echo
echo "== 1b. the shared reference workload through the engine"
"$build/bench/bench_floor" --workload reference
echo
echo "== 1c. heap bytes per prop"
"$build/bench/bench_floor" --workload memory
echo
echo "== 2. engine per-component cost"
"$build/bench/bench_engine" --benchmark_min_time=0.2 2>/dev/null | grep -E "^(BM_|-|Benchmark)"
echo
echo "== 3. whole program (headless)"
python3 "$root/bench/whole_program.py" "$build/needlehunt" --trivial "$build/bench/trivial_bullet"
echo
echo "== load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
