// The AdMob ads SDK as the game sees it: initialise, banner views, and the interstitial,
// rewarded interstitial and app-open formats, each its own class (load with a completion, then
// show / destroy). Every notification and completion arrives on the frame thread at a later
// Drain of the main-thread queue, never inside the call that caused it. A call in the wrong
// state answers an error Status and writes a diagnostic line; it never crashes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/ServiceCommon.h"

namespace services::admob {

// The network's seven screen positions.
enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };
const char* AdPositionName(AdPosition position);  // "Top", "Bottom", ... as spelt here

struct AdSize {
  int width = 320;
  int height = 50;
  static AdSize Banner() { return {320, 50}; }  // the standard banner size
  static AdSize Custom(int w, int h) { return {w, h}; }
  bool operator==(const AdSize&) const = default;
};

struct AdRequest {};  // a new, empty ad request

// Error codes of loads and shows.
enum AdErrorCode : int {
  kErrorInternal = 0,
  kErrorInvalidRequest = 1,
  kErrorNetwork = 2,
  kErrorNoFill = 3,
  kErrorNotInitialized = 4,
  kErrorAdAlreadyUsed = 5,
  kErrorAnotherAdShowing = 6,
  kErrorDisplayFailed = 7,
  kErrorAdExpired = 8,        // a loaded ad shown after its lifetime
  kErrorTooManyRequests = 9,  // a unit loaded again too soon after a failed load
};

struct AdError {
  int code = kErrorInternal;
  std::string domain = "services.admob";
  std::string message;
  // Text form used in log lines: "Code 3, Domain services.admob, Message: No fill."
  std::string ToString() const;
};

// A paid event's value. valueMicros: revenue in millionths of the currency unit.
struct AdValue {
  enum class Precision { Unknown = 0, Estimated = 1, PublisherProvided = 2, Precise = 3 };
  int64_t valueMicros = 0;
  std::string currencyCode = "USD";
  Precision precision = Precision::Estimated;
};

struct Reward {
  std::string type = "coins";
  double amount = 1;
};

struct InitializationStatus {
  std::vector<std::string> adapters;  // names of the adapters that started
};

// The published AdMob test unit ids (always fill in test mode).
inline constexpr const char* kTestBannerId = "ca-app-pub-3940256099942544/6300978111";
inline constexpr const char* kTestInterstitialId = "ca-app-pub-3940256099942544/1033173712";
inline constexpr const char* kTestRewardedInterstitialId = "ca-app-pub-3940256099942544/5354046379";
inline constexpr const char* kTestAppOpenId = "ca-app-pub-3940256099942544/9257395921";
bool IsTestUnitId(const std::string& unitId);

// A banner view (standard 320x50 or custom 300x250). It is on screen as soon as it has loaded,
// unless hidden. After Destroy every call is a diagnostic error.
class BannerView {
 public:
  virtual ~BannerView() = default;
  virtual Status LoadAd(const AdRequest& request) = 0;  // error while a load is under way
  virtual Status Show() = 0;
  virtual Status Hide() = 0;
  virtual Status Destroy() = 0;
  virtual bool IsDestroyed() const = 0;
  virtual bool IsVisible() const = 0;  // loaded, not hidden, not destroyed
  virtual const std::string& UnitId() const = 0;
  virtual AdSize Size() const = 0;
  virtual AdPosition Position() const = 0;

  Signal<> OnBannerAdLoaded;
  Signal<const AdError&> OnBannerAdLoadFailed;
  Signal<> OnAdFullScreenContentOpened;  // the user opened the ad's landing page
  Signal<> OnAdFullScreenContentClosed;
  Signal<const AdValue&> OnAdPaid;
};

// Common part of the full-screen formats. An ad shows once; showing it again fails to show.
class FullScreenAd {
 public:
  virtual ~FullScreenAd() = default;
  virtual Status Destroy() = 0;
  virtual bool IsDestroyed() const = 0;
  virtual const std::string& UnitId() const = 0;

  Signal<> OnAdFullScreenContentOpened;
  Signal<> OnAdFullScreenContentClosed;
  Signal<const AdError&> OnAdFullScreenContentFailed;  // failed to show
  Signal<const AdValue&> OnAdPaid;
};

class InterstitialAd : public FullScreenAd {
 public:
  virtual Status Show() = 0;
};

class AppOpenAd : public FullScreenAd {
 public:
  virtual Status Show() = 0;
};

class RewardedInterstitialAd : public FullScreenAd {
 public:
  // onUserEarnedReward runs on the frame thread when the reward is earned (before the close).
  virtual Status Show(std::function<void(const Reward&)> onUserEarnedReward) = 0;
};

// Load completions: exactly one of ad / error is set.
template <class Ad>
using LoadCallback = std::function<void(std::shared_ptr<Ad> ad, std::optional<AdError> error)>;

class AdmobSdk {
 public:
  virtual ~AdmobSdk() = default;
  // Completion runs once per call. Loads before initialisation has completed fail.
  virtual void Initialize(std::function<void(const InitializationStatus&)> completion) = 0;
  virtual bool IsInitialized() const = 0;
  virtual std::shared_ptr<BannerView> CreateBannerView(const std::string& unitId, AdSize size,
                                                       AdPosition position) = 0;
  virtual void LoadInterstitialAd(const std::string& unitId, const AdRequest& request,
                                  LoadCallback<InterstitialAd> completion) = 0;
  virtual void LoadRewardedInterstitialAd(const std::string& unitId, const AdRequest& request,
                                          LoadCallback<RewardedInterstitialAd> completion) = 0;
  virtual void LoadAppOpenAd(const std::string& unitId, const AdRequest& request,
                             LoadCallback<AppOpenAd> completion) = 0;
  // The player's answer to the consent question, for every later request: false = only
  // non-personalised ads. Not called = no answer asked for (ads as the network serves them).
  virtual void SetUserConsent(bool granted) = 0;
};

}  // namespace services::admob
