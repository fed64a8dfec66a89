/*
 * Holds the small helpers behind the MAX interface: position names, error text and the test-unit
 * check. They are independent of each other and keep no state.
 */
#include "platform/services/max/MaxSdk.h"

namespace services::max {

const char* AdViewPositionName(AdViewPosition position) {
  switch (position) {
    case AdViewPosition::TopLeft:
      return "top_left";
    case AdViewPosition::TopCenter:
      return "top_center";
    case AdViewPosition::TopRight:
      return "top_right";
    case AdViewPosition::Centered:
      return "centered";
    case AdViewPosition::CenterLeft:
      return "center_left";
    case AdViewPosition::CenterRight:
      return "center_right";
    case AdViewPosition::BottomLeft:
      return "bottom_left";
    case AdViewPosition::BottomCenter:
      return "bottom_center";
    case AdViewPosition::BottomRight:
      return "bottom_right";
  }
  // The switch covers all nine positions, so only a value outside the enum gets this fallback.
  return "top_center";
}

std::string ErrorInfo::ToString() const { return "Code " + std::to_string(code) + ": " + message; }

// Compares contents exactly, so an id in uppercase hex does not match.
bool IsTestUnitId(const std::string& unitId) {
  return unitId == kTestBannerId || unitId == kTestInterstitialId || unitId == kTestRewardedId ||
         unitId == kTestAppOpenId;
}

}  // namespace services::max
