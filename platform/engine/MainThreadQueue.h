// The frame thread's inbox. Other threads (service SDK workers) and the simulated SDKs post
// work here; the engine runs it at the start of a frame (step 1 of the frame order), so a
// notification never runs inside the call that caused it. Delayed posts are timed in real
// seconds against the engine's real clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
 public:
  // Thread-safe. Runs fn at the start of the next frame.
  void Post(std::function<void()> fn);
  // Thread-safe. Runs fn at the start of the first frame whose real time is at least
  // now + realSeconds (now = the real time of the frame being run or last run).
  void PostAfterRealSeconds(double realSeconds, std::function<void()> fn);

  // Frame thread: runs everything due at realTime, in posting order (earlier due first for
  // delayed posts). Work posted while draining waits for the next drain.
  void Drain(double realTime);
  size_t Pending() const;  // for tests and the soak report
  // The real time of the frame being run or last run: the clock the simulated services age
  // their loaded ads and space their loads by (the engine's clock in headless runs).
  double Now() const;
  void Clear();

  // Work in flight on other threads (a fetch, a dependency check): a worker calls BeginWork
  // before it starts and EndWork after it has posted its result. Headless runs, whose frames
  // go far faster than the wall clock, wait for it before each frame so that a session is the
  // same every time (WaitIdle; false when wallSeconds passed first).
  void BeginWork();
  void EndWork();
  bool WaitIdle(double wallSeconds);
  int InFlight() const;

 private:
  struct Item {
    double due;
    uint64_t seq;
    std::function<void()> fn;
  };
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int inFlight_ = 0;
  std::vector<Item> items_;
  std::vector<Item> running_;
  double now_ = 0;
  double earliest_ = std::numeric_limits<double>::infinity();  // the first due time in items_
  uint64_t seq_ = 0;
};

}  // namespace engine
