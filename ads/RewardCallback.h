// The one pending reward action of a rewarded format, kept by both networks in a process-wide
// slot: a later show replaces it, the ad's end or a timer drops it, and it runs at most once.
// The two networks empty the slot at different moments, as each is documented:
//   RunThenClear  (AdMob's rewarded interstitial) runs the action, then empties the slot, so an
//                 action that shows another rewarded ad loses the new action;
//   TakeAndRun    (MAX's rewarded video) empties the slot first, so such an action keeps it.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

class RewardCallback {
 public:
  RewardCallback() = default;
  RewardCallback(std::nullptr_t) {}
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, RewardCallback> && std::is_invocable_v<F&>)
      RewardCallback(F action)
      : action_(std::move(action)) {}

  explicit operator bool() const { return static_cast<bool>(action_); }
  void operator()() const { action_(); }

  void RunThenClear() {
    std::function<void()> action = action_;
    action();
    action_ = nullptr;
  }
  void TakeAndRun() {
    std::function<void()> action = std::move(action_);
    action_ = nullptr;
    action();
  }

 private:
  std::function<void()> action_;
};
