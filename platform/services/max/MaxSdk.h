// The AppLovin MAX mediation SDK as the game sees it: SDK key, initialise (no unit list), one
// ready notification per initialisation, the mediation debugger, banner and MREC views, and the
// interstitial / rewarded / app-open units, all addressed by ad unit id. Notifications arrive
// on the frame thread at a later Drain of the main-thread queue, never inside the call. A call
// in the wrong state answers an error Status and writes a diagnostic line; it never crashes.
#pragma once

#include <string>

#include "platform/services/ServiceCommon.h"

namespace services::max {

// The SDK's nine view positions.
enum class AdViewPosition {
  TopLeft,
  TopCenter,
  TopRight,
  Centered,
  CenterLeft,
  CenterRight,
  BottomLeft,
  BottomCenter,
  BottomRight
};
const char* AdViewPositionName(AdViewPosition position);  // "top_left", ..., "bottom_right"

// What the network reports about one ad. adFormat: "BANNER", "MREC", "INTER", "REWARDED",
// "APPOPEN". revenue: USD for one impression (eCPM / 1000), as the network reports it.
struct AdInfo {
  std::string adUnitIdentifier;
  std::string adFormat;
  std::string networkName;
  std::string networkPlacement;
  std::string placement;
  double revenue = 0;
  std::string revenuePrecision = "estimated";
};

enum ErrorCode : int {
  kErrorUnspecified = -1,
  kErrorNoFill = 204,
  kErrorNotInitialized = -5601,
  kErrorAdNotReady = -24,
  kErrorFullscreenAdAlreadyShowing = -23,
  kErrorDisplayFailed = -4205,
  kErrorInvalidAdUnitId = -5603,
  kErrorAdExpired = -5214,      // a loaded ad shown after its lifetime
  kErrorLoadThrottled = -5206,  // a unit loaded again too soon after a failed load
};

struct ErrorInfo {
  int code = kErrorUnspecified;
  std::string message;
  int mediatedNetworkErrorCode = 0;
  std::string mediatedNetworkErrorMessage;
  std::string ToString() const;  // "Code 204: No fill."
};

struct Reward {
  std::string label = "coins";
  int amount = 1;
};

struct SdkConfiguration {
  bool isSuccessfullyInitialized = true;
  std::string countryCode = "US";
  bool isTestModeEnabled = false;
};

// Built-in test unit ids (16 lowercase hex digits); the banner id also serves the MREC.
inline constexpr const char* kTestBannerId = "4f1c9a2be07d3c58";
inline constexpr const char* kTestInterstitialId = "9d3e5b7a1c2f4e60";
inline constexpr const char* kTestRewardedId = "b6a0d2c4e8f13579";
inline constexpr const char* kTestAppOpenId = "2e8c4a6f0b1d3957";
bool IsTestUnitId(const std::string& unitId);

using AdInfoSignal = Signal<const std::string&, const AdInfo&>;  // (ad unit id, info)
using ErrorSignal = Signal<const std::string&, const ErrorInfo&>;

struct AdViewEvents {  // banner, MREC
  AdInfoSignal OnAdLoadedEvent;
  ErrorSignal OnAdLoadFailedEvent;
  AdInfoSignal OnAdClickedEvent;
  AdInfoSignal OnAdRevenuePaidEvent;
  AdInfoSignal OnAdExpandedEvent;
  AdInfoSignal OnAdCollapsedEvent;
};

struct FullScreenEvents {  // interstitial, app-open
  AdInfoSignal OnAdLoadedEvent;
  ErrorSignal OnAdLoadFailedEvent;
  AdInfoSignal OnAdDisplayedEvent;
  AdInfoSignal OnAdClickedEvent;
  AdInfoSignal OnAdRevenuePaidEvent;
  AdInfoSignal OnAdHiddenEvent;
  Signal<const std::string&, const ErrorInfo&, const AdInfo&> OnAdDisplayFailedEvent;
};

struct RewardedEvents : FullScreenEvents {
  Signal<const std::string&, const Reward&, const AdInfo&> OnAdReceivedRewardEvent;
};

class MaxSdk {
 public:
  virtual ~MaxSdk() = default;

  virtual void SetSdkKey(const std::string& sdkKey) = 0;
  // The player's answer to the consent question, for every later request: false = only
  // non-personalised ads. Not called = no answer asked for (ads as the network serves them).
  virtual void SetHasUserConsent(bool granted) = 0;
  // Error (no notification) when the key is missing or empty. Calls made while an
  // initialisation is under way share its one ready notification; later calls get another.
  virtual Status InitializeSdk() = 0;
  virtual bool IsInitialized() const = 0;
  // Windowed: an overlay listing units and states; headless: a dump to the diagnostic log.
  virtual void ShowMediationDebugger() = 0;
  Signal<const SdkConfiguration&> OnSdkInitializedEvent;

  // Banner: creating starts loading; a created banner stays hidden until ShowBanner.
  // Creating again for the same unit replaces the view and loads anew.
  virtual Status CreateBanner(const std::string& adUnitId, AdViewPosition position) = 0;
  virtual Status ShowBanner(const std::string& adUnitId) = 0;
  virtual Status HideBanner(const std::string& adUnitId) = 0;
  virtual Status DestroyBanner(const std::string& adUnitId) = 0;

  // MREC (300x250): create, then load; hidden until ShowMRec.
  virtual Status CreateMRec(const std::string& adUnitId, AdViewPosition position) = 0;
  virtual Status LoadMRec(const std::string& adUnitId) = 0;
  virtual Status ShowMRec(const std::string& adUnitId) = 0;
  virtual Status HideMRec(const std::string& adUnitId) = 0;
  virtual Status DestroyMRec(const std::string& adUnitId) = 0;

  // Full-screen units. Load while a load is under way is an error; load while ready notifies
  // loaded again. Show when not ready is an error (no notification).
  virtual Status LoadInterstitial(const std::string& adUnitId) = 0;
  virtual bool IsInterstitialReady(const std::string& adUnitId) const = 0;
  virtual Status ShowInterstitial(const std::string& adUnitId) = 0;
  virtual Status LoadRewardedAd(const std::string& adUnitId) = 0;
  virtual bool IsRewardedAdReady(const std::string& adUnitId) const = 0;
  virtual Status ShowRewardedAd(const std::string& adUnitId) = 0;
  virtual Status LoadAppOpenAd(const std::string& adUnitId) = 0;
  virtual bool IsAppOpenAdReady(const std::string& adUnitId) const = 0;
  virtual Status ShowAppOpenAd(const std::string& adUnitId) = 0;

  AdViewEvents banner;
  AdViewEvents mrec;
  FullScreenEvents interstitial;
  RewardedEvents rewarded;
  FullScreenEvents appOpen;
};

}  // namespace services::max
