/*
 * Collects callbacks under one mutex and runs the due ones on the thread that calls Drain, with
 * the mutex released so that a callback may post again. earliest_ holds the first due time among
 * the waiting items and must be kept in step wherever items_ changes. A separate count of work in
 * flight lets WaitIdle block until the workers are done.
 */
#include "platform/engine/MainThreadQueue.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace engine {

void MainThreadQueue::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  items_.push_back({0.0, seq_++, std::move(fn)});
  earliest_ = std::min(earliest_, 0.0);
}

void MainThreadQueue::PostAfterRealSeconds(double realSeconds, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // A zero, negative or NaN delay is due at now_; with now_ at 5.0, a delay of 0.5 is due at 5.5.
  const double due = now_ + (realSeconds > 0 ? realSeconds : 0);
  items_.push_back({due, seq_++, std::move(fn)});
  earliest_ = std::min(earliest_, due);
}

void MainThreadQueue::Drain(double realTime) {
  {
    std::lock_guard lock(mutex_);
    now_ = realTime;
    running_.clear();
    // Most frames nothing is due: the waiting items are not walked.
    if (earliest_ > realTime + 1e-9) return;
    auto due = [&](const Item& it) { return it.due <= realTime + 1e-9; };
    // Due items go to the tail, to be moved out and erased in one step, while the others keep
    // their order.
    auto split = std::stable_partition(items_.begin(), items_.end(),
                                       [&](const Item& it) { return !due(it); });
    std::move(split, items_.end(), std::back_inserter(running_));
    items_.erase(split, items_.end());
    earliest_ = std::numeric_limits<double>::infinity();
    for (const Item& it : items_) earliest_ = std::min(earliest_, it.due);
  }
  // Plain posts have due 0 and so run before delayed ones, even those posted earlier; seq settles
  // ties.
  std::stable_sort(running_.begin(), running_.end(), [](const Item& a, const Item& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  // running_ may be refilled by a nested Drain; take it.
  std::vector<Item> batch;
  batch.swap(running_);
  for (Item& it : batch) it.fn();
  batch.clear();
  // Keeps the larger buffer for the next drain, to spare an allocation.
  if (running_.capacity() < batch.capacity()) running_.swap(batch);
}

size_t MainThreadQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

double MainThreadQueue::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void MainThreadQueue::BeginWork() {
  std::lock_guard lock(mutex_);
  ++inFlight_;
}

void MainThreadQueue::EndWork() {
  {
    std::lock_guard lock(mutex_);
    if (inFlight_ > 0) --inFlight_;
  }
  idle_.notify_all();
}

bool MainThreadQueue::WaitIdle(double wallSeconds) {
  std::unique_lock lock(mutex_);
  if (inFlight_ == 0) return true;  // most frames: no worker busy, no clock read
  return idle_.wait_for(lock, std::chrono::duration<double>(wallSeconds),
                        [this] { return inFlight_ == 0; });
}

int MainThreadQueue::InFlight() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

void MainThreadQueue::Clear() {
  std::lock_guard lock(mutex_);
  // Callbacks that a running Drain has already taken still run.
  items_.clear();
  earliest_ = std::numeric_limits<double>::infinity();
}

}  // namespace engine
