// Timed routines: C++20 coroutines that run over several frames and wait.
// A routine is a function returning `Routine`, started with Component::StartRoutine. Its first
// step runs at once, up to its first wait; later steps resume in step 5 of the frame (after the
// per-frame hooks), in start order. Every wait resumes at the earliest in the next frame.
// Waits: WaitSeconds (game time, stops at time scale 0), WaitRealSeconds (real time),
// NextFrame, WaitUntil(condition), WaitRoutine(handle), WaitOperation(status).
// A routine ends when it returns, when stopped, when its component is destroyed, or when its
// object becomes inactive in the hierarchy.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "platform/engine/Coroutine.h"

namespace engine {

class Engine;
class Component;

enum class WaitKind : uint8_t {
  None,
  GameSeconds,
  RealSeconds,
  NextFrame,
  Until,
  Routine,
  Operation
};

// Completion flag of an asynchronous operation (a scene load, a service call) that a routine
// can wait for.
struct OperationStatus {
  bool done = false;
};

// Identifies a started routine; stale ids are harmless.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

struct RoutineWait {
  WaitKind kind = WaitKind::None;
  double until = 0;                 // game or real time at which a timed wait is due
  std::function<bool()> condition;  // WaitUntil
  RoutineHandle awaited;            // WaitRoutine
  std::shared_ptr<const OperationStatus> operation;  // WaitOperation
  uint64_t suspendFrame = 0;
};

class Routine {
 public:
  struct promise_type {
    RoutineWait wait;
    Engine* engine = nullptr;
    Routine get_return_object() {
      return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
    }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = o.handle_;
      o.handle_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  Handle Release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

 private:
  Handle handle_;
};

// Awaiters. Named structs with a templated await_suspend, so they work in any routine.
namespace detail {
Engine* CurrentEngineFor(void* promise);
double GameTimeOf(Engine* e);
double RealTimeOf(Engine* e);
uint64_t FrameOf(Engine* e);
}  // namespace detail

struct WaitSeconds {
  double seconds;  // game time
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.wait = {};
    p.wait.kind = WaitKind::GameSeconds;
    p.wait.until = detail::GameTimeOf(p.engine) + seconds;
    p.wait.suspendFrame = detail::FrameOf(p.engine);
  }
  void await_resume() const noexcept {}
};

struct WaitRealSeconds {
  double seconds;  // real time, unaffected by the time scale
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.wait = {};
    p.wait.kind = WaitKind::RealSeconds;
    p.wait.until = detail::RealTimeOf(p.engine) + seconds;
    p.wait.suspendFrame = detail::FrameOf(p.engine);
  }
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.wait = {};
    p.wait.kind = WaitKind::NextFrame;
    p.wait.suspendFrame = detail::FrameOf(p.engine);
  }
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> condition;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) noexcept {
    auto& p = h.promise();
    p.wait = {};
    p.wait.kind = WaitKind::Until;
    p.wait.condition = std::move(condition);
    p.wait.suspendFrame = detail::FrameOf(p.engine);
  }
  void await_resume() const noexcept {}
};

struct WaitRoutine {
  RoutineHandle routine;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.wait = {};
    p.wait.kind = WaitKind::Routine;
    p.wait.awaited = routine;
    p.wait.suspendFrame = detail::FrameOf(p.engine);
  }
  void await_resume() const noexcept {}
};

// Waits for `status->done`. The awaiter keeps only the address of the caller's pointer (a
// local of the routine, alive across the wait) and copies it into the promise when it
// suspends: g++ 12 can destroy the operand temporaries of a co_await expression twice, which
// would drop a reference the awaiter held itself.
class WaitOperation {
 public:
  explicit WaitOperation(const std::shared_ptr<OperationStatus>& status) : status_(&status) {}
  explicit WaitOperation(std::shared_ptr<OperationStatus>&&) = delete;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.wait = {};
    p.wait.kind = WaitKind::Operation;
    p.wait.operation = *status_;
    p.wait.suspendFrame = detail::FrameOf(p.engine);
  }
  void await_resume() const noexcept {}

 private:
  const std::shared_ptr<OperationStatus>* status_;
};

}  // namespace engine
