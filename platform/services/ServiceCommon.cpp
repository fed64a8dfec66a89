/*
 * Gives each ad format its settings name and reads such names back through the same switch, and
 * masks ad unit ids for diagnostic lines.
 */
#include "platform/services/ServiceCommon.h"

namespace services {

const char* AdFormatName(AdFormat format) {
  switch (format) {
    case AdFormat::Banner:
      return "banner";
    case AdFormat::MRec:
      return "mrec";
    case AdFormat::Interstitial:
      return "interstitial";
    case AdFormat::Rewarded:
      return "rewarded";
    case AdFormat::RewardedInterstitial:
      return "rewardedInterstitial";
    case AdFormat::AppOpen:
      return "appOpen";
  }
  return "banner";
}

bool ParseAdFormat(const std::string& name, AdFormat& format) {
  // A format left out of this list would still have a name but would never parse.
  for (AdFormat f : {AdFormat::Banner, AdFormat::MRec, AdFormat::Interstitial, AdFormat::Rewarded,
                     AdFormat::RewardedInterstitial, AdFormat::AppOpen}) {
    if (name == AdFormatName(f)) {
      format = f;
      return true;
    }
  }
  return false;
}

std::string MaskUnitId(const std::string& unitId, bool testUnit) {
  if (testUnit) return unitId;
  // Showing the last four characters here would reveal the whole id.
  if (unitId.size() <= 4) return "****";
  return "****" + unitId.substr(unitId.size() - 4);
}

}  // namespace services
