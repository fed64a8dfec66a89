// The post-ad hold as the ads configuration object holds it: full-screen ads of both networks
// call AdsConfigManager::AppOpenFlag(con, time), which makes the resume app-open permission
// `con` once `time` seconds of game time have passed (its pending "SetFlag" call). Tests read
// the pending hold off the live object instead of intercepting the call.
#pragma once

#include <cmath>
#include <optional>
#include <ostream>

#include "ads/AdsConfigManager.h"

namespace adstest {

struct Hold {
  bool con;
  double seconds;  // game time until the permission is written
  bool operator==(const Hold&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Hold& h) {
  return out << "{" << (h.con ? "true" : "false") << ", " << h.seconds << " s}";
}

// The hold pending on AdsConfigManager::Instance; empty when none is pending or the object does
// not exist. Seconds are rounded to the millisecond.
inline std::optional<Hold> PendingHold() {
  AdsConfigManager* config = AdsConfigManager::Instance.Get();
  if (!config) return std::nullopt;
  std::optional<double> due = config->InvokeDueIn("SetFlag");
  if (!due) return std::nullopt;
  return Hold{config->appOpenFlagCon, std::round(*due * 1000) / 1000};
}

}  // namespace adstest
