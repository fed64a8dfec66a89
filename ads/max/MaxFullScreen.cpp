// MaxMediationManager: the interstitial with its capping gate, the rewarded video with its retry
// ladder and reward slot, and the impression report every revenue notification starts.
#include <algorithm>
#include <string>
#include <vector>

#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "analytics/FirebaseAnalytics.h"
#include "analytics/SolarEngineManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/services/firebase/FirebaseAnalyticsSdk.h"

using engine::Console;
using P = AD_Placeholders;

// ---- Interstitial ----

void MaxMediationManager::RequestInterstitial() {
  // The banner handlers raise the preference to 1 after a load or a third failure, so in this
  // class the interstitial waits for the banner's outcome.
  if (Kova_AdsManager::AdLoadPreference < 1 || !isMaxSdkInitialized || !IsInternetAvailable())
    return;
  if (InterstitialId.empty()) {
    Console::Log("Max_Interstitial_Id_Not_Found");
    return;
  }
  if (!useInterstitialAd) {
    Console::Log("Not_Use_Interstitial_Ad");
    return;
  }
  Console::Log("MaxSDK intercall");
  if (InterstitialViewState == AdViewState::Idle) LoadInterstitial();
}

void MaxMediationManager::LoadInterstitial() {
  if (InterstitialViewState != AdViewState::Idle) return;
  InterstitialViewState = AdViewState::IsLoading;
  if (auto* sdk = Sdk()) sdk->LoadInterstitial(InterstitialId);
}

// This query can also start work: finding Idle, it schedules a request. It returns true only when
// the SDK has the ad ready, the capping pause is over and the state is IsLoaded.
bool MaxMediationManager::IsInterstitialLoaded() {
  if (InterstitialViewState == AdViewState::Idle)
    Invoke("RequestInterstitial", 0.3, [this] { RequestInterstitial(); });
  auto* sdk = Sdk();
  return sdk && sdk->IsInterstitialReady(InterstitialId) && isInterstitialShow &&
         InterstitialViewState == AdViewState::IsLoaded;
}

void MaxMediationManager::ShowInterstitialAd() {
  // During the capping pause the call is dropped and not remembered; the caller has to ask again
  // afterwards.
  if (!isInterstitialShow) return;
  switch (InterstitialViewState) {
    case AdViewState::Idle:
      // Only a load follows from here. OnInterstitialLoadedEvent doesn't show the ad, so it takes
      // another ShowInterstitialAd call.
      Invoke("RequestInterstitial", 0.2, [this] { RequestInterstitial(); });
      break;
    case AdViewState::IsLoaded: {
      InterstitialViewState = AdViewState::IsShowing;
      auto* sdk = Sdk();
      if (sdk && sdk->IsInterstitialReady(InterstitialId)) sdk->ShowInterstitial(InterstitialId);
      break;
    }
    case AdViewState::IsLoading:
    case AdViewState::IsShowing:
      break;
  }
}

// Closes the gate that ShowInterstitialAd and IsInterstitialLoaded test, then opens it after
// CappingTime seconds. With a value of 30, shows are refused for 30 s after an interstitial
// closes, while loading carries on.
engine::Routine MaxMediationManager::StartCappingTime() {
  isInterstitialShow = false;
  co_await engine::WaitRealSeconds{static_cast<double>(CappingTime)};
  isInterstitialShow = true;
}

void MaxMediationManager::LoadRWdInter() {
  Console::Log("loadrwdInterBymaxinter");
  Kova_AdsManager::RequestRewardedInterstitial();
}

void MaxMediationManager::OnInterstitialLoadedEvent(const std::string&, const AdInfo&) {
  InterstitialViewState = AdViewState::IsLoaded;
  // The rewarded interstitial is requested only if this raise to 2 succeeds, so later interstitial
  // loads that don't raise the preference skip it.
  if (Kova_AdsManager::RaiseAdLoadPreference(2))
    Invoke("LoadRWdInter", 0.2, [this] { LoadRWdInter(); });
}

void MaxMediationManager::OnInterstitialLoadFailedEvent(const std::string&, const ErrorInfo&) {
  // A failed MAX load passes the turn to AdMob's interstitial. No MAX retry is timed here; with
  // the state Idle, the next IsInterstitialLoaded or ShowInterstitialAd call schedules one.
  if (auto admob = AdmobAdsManager::Instance(&GetEngine())) admob->ShowAdmobInterstitialAd();
  InterstitialViewState = AdViewState::Idle;
}

void MaxMediationManager::OnInterstitialDisplayedEvent(const std::string&, const AdInfo&) {
  InterstitialViewState = AdViewState::IsShowing;
  Kova_AdsManager::HideBanner();
  Kova_AdsManager::HideAdaptiveBanner();
}

void MaxMediationManager::OnInterstitialClickedEvent(const std::string&, const AdInfo&) {
  InterstitialViewState = AdViewState::IsShowing;
}

void MaxMediationManager::OnInterstitialAdFailedToDisplayEvent(const std::string&, const ErrorInfo&,
                                                               const AdInfo&) {
  // Set to Idle so that the request one second later gets through the state check in
  // RequestInterstitial.
  InterstitialViewState = AdViewState::Idle;
  Invoke("RequestInterstitial", 1.0, [this] { RequestInterstitial(); });
  AppOpenFlag(true, 3);
}

void MaxMediationManager::OnInterstitialRevenuePaidEvent(const std::string& adUnitId,
                                                         const AdInfo& adInfo) {
  StartRoutine(SendEventsWithDelay(adUnitId, adInfo));
}

void MaxMediationManager::OnInterstitialHiddenEvent(const std::string&, const AdInfo&) {
  // The order matters for the next ad: Idle allows the request 0.2 s later, and that load runs
  // during the capping pause, so an ad can be ready when the gate opens.
  InterstitialViewState = AdViewState::Idle;
  Kova_AdsManager::ShowBanner();
  StartRoutine(StartCappingTime());
  Invoke("RequestInterstitial", 0.2, [this] { RequestInterstitial(); });
  auto resumeAfterInter = Switch(P::canShowAppOpenOnResumeafterinterstitial);
  // Only the AdMob resume ad depends on this switch; a missing value skips it after the rest of
  // the close has been handled.
  if (resumeAfterInter && *resumeAfterInter) {
    if (auto admob = AdmobAdsManager::Instance(&GetEngine()))
      admob->ShowAppOpen(AdmobAdsManager::AppOpenType::Resume);
  }
}

// ---- Rewarded video ----

void MaxMediationManager::RequestRewardedVideo() {
  if (Kova_AdsManager::AdLoadPreference < 3 || !isMaxSdkInitialized || !IsInternetAvailable())
    return;
  if (rewardedVideoId.empty()) {
    Console::Log("Max_RewardedVideo_Id_Not_Found");
    return;
  }
  if (!useRewardedVideoAd) {
    Console::Log("Not_Use_RewardedVideo_Ad");
    return;
  }
  if (RewardedViewState == AdViewState::Idle) LoadRewardedAd();
}

void MaxMediationManager::LoadRewardedAd() {
  // The remote switches are tested at load time. A refusal returns before the state changes, so
  // the unit stays Idle and a later request can try again.
  auto canShow = Switch(P::canShowRewarded);
  if (!canShow || !*canShow) return;
  auto hideAll = Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  if (RewardedViewState != AdViewState::Idle) return;
  RewardedViewState = AdViewState::IsLoading;
  if (auto* sdk = Sdk()) sdk->LoadRewardedAd(RewardedId);
  Console::Log("LoadMaxVideo");
}

// Unlike IsInterstitialLoaded, this query schedules nothing; ShowRewarded asks for the load itself
// when the answer is false.
bool MaxMediationManager::IsRewardedVideoAvailable() {
  auto* sdk = Sdk();
  return RewardedViewState == AdViewState::IsLoaded && sdk && sdk->IsRewardedAdReady(RewardedId);
}

void MaxMediationManager::ShowRewardedVideo(std::function<void()> rewardedFuction) {
  // Without a network the call ends before the callback is stored, so whatever the slot held stays
  // there.
  if (!IsInternetAvailable()) return;
  // Stored before the show, so the reward notification finds it. The slot is static and holds one
  // callable, so a second call replaces a callback that is still waiting.
  onRewardedVideoAdsCompleteAction = std::move(rewardedFuction);
  ShowRewarded();
}

void MaxMediationManager::ShowRewarded() {
  if (IsRewardedVideoAvailable()) {
    if (auto* sdk = Sdk()) sdk->ShowRewardedAd(RewardedId);
  } else {
    // The video isn't shown when this load finishes; the player's next request has to call
    // ShowRewardedVideo again.
    Invoke("RequestRewardedVideo", 0.3, [this] { RequestRewardedVideo(); });
  }
}

// Runs the stored callback a moment after the reward notification. The slot is tested after the
// wait, not before, because it may have been emptied in the meantime.
engine::Routine MaxMediationManager::DelayRewardOnComplete(float time) {
  co_await engine::WaitRealSeconds{time};
  if (onRewardedVideoAdsCompleteAction) {
    // Taken out of the slot before it runs, so a reward callback that shows another rewarded
    // video keeps its new callable.
    onRewardedVideoAdsCompleteAction.TakeAndRun();
  }
}

engine::Routine MaxMediationManager::DelayUnloadCompleteAction(float time) {
  co_await engine::WaitRealSeconds{time};
  // Started after a failed display: no reward will come for that video, and a callback left in the
  // slot would run on the reward of a later one.
  onRewardedVideoAdsCompleteAction = nullptr;
}

void MaxMediationManager::OnRewardedAdLoadedEvent(const std::string&, const AdInfo&) {
  RewardedViewState = AdViewState::IsLoaded;
  // The value 4 is what RequestMRecAds waits for, so a loaded rewarded video opens the MREC.
  Kova_AdsManager::RaiseAdLoadPreference(4);
  // A success starts the retry ladder afresh, so only failures in a row count towards its end.
  rewardedVideoFailedCount = 0;
}

void MaxMediationManager::OnRewardedAdLoadFailedEvent(const std::string&, const ErrorInfo&) {
  RewardedViewState = AdViewState::Idle;
  ++rewardedVideoFailedCount;
  int count = rewardedVideoFailedCount;
  // The third failure in a row returns here without a timer. The state is already Idle, so an
  // explicit RequestRewardedVideo can still start a load.
  if (count > 2) return;
  int delay = 1 << std::min(6, count);  // 2 s after the first failure, 4 s after the second
  Invoke("RequestRewardedVideo", delay, [this] { RequestRewardedVideo(); });
  Console::Log("MaxRewardedAdLoadedFailedThreeTimes____" + std::to_string(delay));
}

void MaxMediationManager::OnRewardedAdDisplayedEvent(const std::string&, const AdInfo&) {
  RewardedViewState = AdViewState::IsShowing;
  Kova_AdsManager::HideBanner();
  Kova_AdsManager::HideAdaptiveBanner();
  AppOpenFlag(false, 0);
}

void MaxMediationManager::OnRewardedAdClickedEvent(const std::string&, const AdInfo&) {
  RewardedViewState = AdViewState::IsShowing;
}

void MaxMediationManager::OnRewardedAdReceivedRewardEvent(const std::string&,
                                                          const services::max::Reward&,
                                                          const AdInfo&) {
  // The reward hangs on this notification alone; closing the video in OnRewardedAdHiddenEvent
  // doesn't run the callback.
  StartRoutine(DelayRewardOnComplete(0.2f));
}

void MaxMediationManager::OnRewardedAdHiddenEvent(const std::string&, const AdInfo&) {
  RewardedViewState = AdViewState::Idle;
  Kova_AdsManager::ShowBanner();
  Invoke("RequestRewardedVideo", 1.0, [this] { RequestRewardedVideo(); });
  AppOpenFlag(true, 3);
}

void MaxMediationManager::OnRewardedAdFailedToDisplayEvent(const std::string&, const ErrorInfo&,
                                                           const AdInfo&) {
  RewardedViewState = AdViewState::Idle;
  StartRoutine(DelayUnloadCompleteAction(0.5f));
  Invoke("RequestRewardedVideo", 1.0, [this] { RequestRewardedVideo(); });
  AppOpenFlag(true, 3);
}

void MaxMediationManager::OnRewardedAdRevenuePaidEvent(const std::string& adUnitId,
                                                       const AdInfo& adInfo) {
  StartRoutine(SendEventsWithDelay(adUnitId, adInfo));
}

// ---- Impression report ----

engine::Routine MaxMediationManager::SendEventsWithDelay(std::string id, AdInfo impressionData) {
  (void)id;  // the unit id inside the impression info is the one reported
  // Both arguments are taken by value because the routine keeps running after the notification has
  // returned, when references to its data might no longer hold.
  double revenue = impressionData.revenue;
  if (FirebaseAnalytics::Instance && FirebaseAnalytics::isInitialized) {
    std::vector<services::firebase::Parameter> parameters = {
        {"ad_platform", std::string("AppLovin")},
        {"ad_source", impressionData.networkName},
        {"ad_unit_name", impressionData.adUnitIdentifier},
        {"ad_format", impressionData.adFormat},
        {"value", revenue},
        {"currency", std::string("USD")},
    };
    co_await delay_0_2;
    // Looked up after the wait, so no service pointer is kept while the routine is suspended.
    if (auto* firebase = GetEngine().Services().Get<services::firebase::FirebaseAnalyticsSdk>())
      firebase->LogEvent("ad_impression", parameters);
  }
  // Reached with or without Firebase. When Firebase is ready this report follows the wait above;
  // otherwise it goes out at once.
  SolarEngineManager::RevReport_Max(GetEngine(), impressionData.adUnitIdentifier, impressionData);
  co_await delay_0_2;
}

void MaxMediationManager::FireBasePaidEvent(const std::string& id, const AdInfo& adInfo) {
  // Starts the same report as the revenue handlers, so calling it for an impression they have
  // already handled would count that impression twice.
  StartRoutine(SendEventsWithDelay(id, adInfo));
}
