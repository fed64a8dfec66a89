// Shared pieces of the simulated service SDKs: the answer of a call (Status), a multicast
// notification (Signal), the ad format names, and a liveness token that posted work checks so a
// notification never reaches an SDK object that has gone. Frame thread only, except Status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace services {

// The answer of a call: ok, or an error with its text. A call in the wrong state answers an
// error (and writes a line to the service's diagnostic log); it never throws or crashes.
struct Status {
  bool ok = true;
  std::string error;  // empty when ok
  static Status Ok() { return {}; }
  static Status Error(std::string text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

// A notification with any number of handlers. Connect adds one more handler every time it is
// called (subscribing twice runs the handler twice). Emit runs a copy of the handler list, so a
// handler may connect or disconnect others safely.
template <class... Args>
class Signal {
 public:
  using Handler = std::function<void(Args...)>;
  int Connect(Handler handler) {
    handlers_.push_back({++nextId_, std::move(handler)});
    return nextId_;
  }
  bool Disconnect(int id) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->first == id) {
        handlers_.erase(it);
        return true;
      }
    }
    return false;
  }
  void DisconnectAll() { handlers_.clear(); }
  size_t Count() const { return handlers_.size(); }
  void Emit(Args... args) const {
    auto copy = handlers_;
    for (auto& entry : copy) {
      if (entry.second) entry.second(args...);
    }
  }

 private:
  std::vector<std::pair<int, Handler>> handlers_;
  int nextId_ = 0;
};

// Ad formats of both ad networks; the names are the keys used in settings and scripts.
enum class AdFormat { Banner, MRec, Interstitial, Rewarded, RewardedInterstitial, AppOpen };
const char* AdFormatName(AdFormat format);  // "banner", "mrec", "interstitial", "rewarded",
                                            // "rewardedInterstitial", "appOpen"
bool ParseAdFormat(const std::string& name, AdFormat& format);

// An ad unit id as written to a diagnostic line: the networks' published test ids as they are,
// any other (an account's live id) masked to its last four characters ("****1234").
std::string MaskUnitId(const std::string& unitId, bool testUnit);

// Posted work captures a weak copy of an owner's token and does nothing once the owner is gone.
using AliveToken = std::shared_ptr<int>;
using AliveWeak = std::weak_ptr<int>;
inline AliveToken MakeAliveToken() { return std::make_shared<int>(0); }

}  // namespace services
