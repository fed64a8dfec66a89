// Times a frame function: runs it for a warm-up, then times each of a fixed number of frames
// with the steady clock and summarises the per-frame cost in microseconds. Shared by every
// contender in the frame benchmarks (the bare-Bullet floor and the engine's own frame) so they
// are measured the same way.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace bench {

// One timed frame. Out of line and only ever called for the timed frames, so that
// `valgrind --tool=callgrind --collect-atstart=no --toggle-collect='bench::TimedFrame*'` counts
// the steady frames and leaves out the warm-up (the first frame's full sync and first-frame
// hooks).
[[gnu::noinline]] inline void TimedFrame(const std::function<void()>& frame) { frame(); }

// Per-frame cost of a run, in microseconds of wall time.
struct FrameResult {
  double mean = 0.0;
  double median = 0.0;
  double p99 = 0.0;                   // 99th percentile (nearest rank)
  double allocationsPerFrame = -1.0;  // heap allocations per timed frame; -1 when not counted
};

// Summarises per-frame samples (microseconds). Reorders `samples`. An empty set gives zeros.
inline FrameResult Summarise(std::vector<double>& samples) {
  FrameResult result;
  if (samples.empty()) return result;
  double sum = 0.0;
  for (double s : samples) sum += s;
  result.mean = sum / static_cast<double>(samples.size());
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  result.median = n % 2 == 1 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
  // Nearest rank: the smallest sample with at least 99% of the samples at or below it.
  const std::size_t rank = (n * 99 + 99) / 100;  // ceil(0.99 n), >= 1
  result.p99 = samples[std::min(rank, n) - 1];
  return result;
}

// Runs `frame` `warmup` times untimed, then `timed` times, each timed on its own. With
// `allocations` (the program's running count of heap allocations), also counts the
// allocations of the timed frames.
inline FrameResult TimeFrames(const std::function<void()>& frame, int warmup, int timed,
                              long long (*allocations)() = nullptr) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < warmup; ++i) frame();
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(std::max(timed, 0)));  // no allocation while timing
  const long long allocationsBefore = allocations ? allocations() : 0;
  for (int i = 0; i < timed; ++i) {
    const Clock::time_point start = Clock::now();
    TimedFrame(frame);
    const Clock::time_point end = Clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  const long long allocationsAfter = allocations ? allocations() : 0;
  FrameResult result = Summarise(samples);
  if (allocations && timed > 0) {
    result.allocationsPerFrame =
        static_cast<double>(allocationsAfter - allocationsBefore) / static_cast<double>(timed);
  }
  return result;
}

}  // namespace bench
