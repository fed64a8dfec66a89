// What a simulated ad network did, told to observers outside the game (the program's session
// report): loads asked for and their outcomes, shows, closes and paid events, per network and
// format. Emitted on the frame thread at the moment it happens (a load request inside the call,
// an outcome when it is delivered). The game never connects to it.
#pragma once

#include <string>

#include "platform/services/ServiceCommon.h"

namespace services {

struct AdActivity {
  enum class Kind { LoadRequested, Filled, LoadFailed, Shown, ShowFailed, Closed, Revenue };
  std::string network;                 // "admob" or "max"
  AdFormat format = AdFormat::Banner;  // AdMob's 300x250 "adaptive" banner counts as MRec
  Kind kind = Kind::LoadRequested;
  std::string unitId;
  std::string error;      // LoadFailed, ShowFailed: the error's text form
  double revenueUsd = 0;  // Revenue: USD of one impression
};

inline const char* AdActivityKindName(AdActivity::Kind kind) {
  switch (kind) {
    case AdActivity::Kind::LoadRequested:
      return "load";
    case AdActivity::Kind::Filled:
      return "filled";
    case AdActivity::Kind::LoadFailed:
      return "failed";
    case AdActivity::Kind::Shown:
      return "shown";
    case AdActivity::Kind::ShowFailed:
      return "showFailed";
    case AdActivity::Kind::Closed:
      return "closed";
    case AdActivity::Kind::Revenue:
      return "revenue";
  }
  return "load";
}

using AdActivitySignal = Signal<const AdActivity&>;

}  // namespace services
