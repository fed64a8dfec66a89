/*
 * Turns the SDK's plain values into text for diagnostics and for the stage, and recognises the
 * test unit ids. The functions keep no state.
 */
#include "platform/services/admob/AdmobSdk.h"

namespace services::admob {

const char* AdPositionName(AdPosition position) {
  switch (position) {
    case AdPosition::Top:
      return "Top";
    case AdPosition::Bottom:
      return "Bottom";
    case AdPosition::TopLeft:
      return "TopLeft";
    case AdPosition::TopRight:
      return "TopRight";
    case AdPosition::BottomLeft:
      return "BottomLeft";
    case AdPosition::BottomRight:
      return "BottomRight";
    case AdPosition::Center:
      return "Center";
  }
  // Reached only by a value outside the enum, for instance one cast from an integer.
  return "Top";
}

std::string AdError::ToString() const {
  return "Code " + std::to_string(code) + ", Domain " + domain + ", Message: " + message;
}

bool IsTestUnitId(const std::string& unitId) {
  // Compares whole strings, so case or stray spaces make it false.
  return unitId == kTestBannerId || unitId == kTestInterstitialId ||
         unitId == kTestRewardedInterstitialId || unitId == kTestAppOpenId;
}

}  // namespace services::admob
