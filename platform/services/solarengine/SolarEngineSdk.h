// The SolarEngine attribution SDK as the game sees it: pre-initialise with the app key,
// initialise with a configuration carrying the init-result and attribution callbacks, and track
// ad impressions. Callbacks arrive on the frame thread through the main-thread queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/services/ServiceCommon.h"

namespace services::solarengine {

using PropertyValue = std::variant<std::string, double, int64_t, bool>;
using Attribution = std::map<std::string, PropertyValue>;  // text-keyed attribution record
std::string AttributionToText(const Attribution& record);  // a JSON object text

// Init result codes.
enum InitCode : int {
  kInitSuccess = 0,
  kInitNoPreInit = 101,      // initialise without pre-initialise
  kInitIllegalAppKey = 102,  // empty key, or one with spaces or non-printable characters
  kInitNullContext = 103,
  kInitNoDistinctId = 104,
};

struct SEConfig {
  bool logEnabled = false;  // the SDK's own log output
  bool isDebugModel = false;
  bool isGDPRArea = false;
  bool isCoppaEnabled = false;
  bool isKidsAppEnabled = false;
  bool disableRecordLog = false;
  std::function<void(int code)> initCompletedCallback;
  std::function<void(int code, const std::optional<Attribution>& attribution)> attributionCallback;
};

// One ad impression, fields in the SDK's order.
struct AdImpressionAttributes {
  std::string adNetworkPlatform;  // network that served the impression
  std::string mediationPlatform;  // "MAX", "admob", ...
  std::string adNetworkAppID;
  std::string adNetworkADID;  // ad unit id
  int adType = 1;
  double ecpm = 0;
  std::string currencyType = "USD";
  bool isRenderSuccess = true;
  std::vector<std::pair<std::string, PropertyValue>> customProperties;  // in order
  std::string checkId;
};

class SolarEngineSdk {
 public:
  virtual ~SolarEngineSdk() = default;
  virtual Status PreInitSeSdk(const std::string& appKey) = 0;
  // The init callback always answers (a failure code on a bad key or missing pre-init); the
  // attribution callback follows a successful initialisation.
  virtual Status InitSeSdk(const std::string& appKey, const SEConfig& config) = 0;
  virtual Status TrackAdImpression(const AdImpressionAttributes& attributes) = 0;
};

}  // namespace services::solarengine
