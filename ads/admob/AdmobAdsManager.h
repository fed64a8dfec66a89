// AdmobAdsManager: the game's door to the AdMob network. Lives on the persistent ads object next
// to AdsConfigManager (which copies ids, positions and use flags into it at creation) and
// MaxMediationManager (which asks it to initialise the SDK). Serves the standard banner, the
// 300x250 "adaptive" banner, the fallback interstitial, the rewarded interstitial with its
// countdown panel, and the two app-open slots. Hooks: OnCreate (registration), OnFirstFrame
// (unit ids). Talks to the AdMob SDK found in the engine's service locator, the facade
// Kova_AdsManager, RemoteConfigManager, and (through their Instance) the two other ads objects.
// Source split by ad format: AdmobAdsManager.cpp (registration, ids, start-up),
// AdmobBanners.cpp, AdmobFullScreen.cpp, AdmobAppOpen.cpp; script commands in
// qa/AdmobCommands.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/AdsType.h"
#include "ads/RewardCallback.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/services/admob/AdmobSdk.h"
#include "remoteconfig/AD_Placeholders.h"

namespace engine {
class Engine;
class SceneObject;
class Text;
class Button;
}  // namespace engine

// Load/show state of one AdMob ad unit.
enum class AdsViewState : int32_t { Idle = 0, IsLoading = 1, IsLoaded = 2, IsShowing = 3 };
const char* AdsViewStateName(AdsViewState state);  // "Idle", "IsLoading", ...

class AdmobAdsManager : public engine::Component {
 public:
  // The two app-open slots.
  enum class AppOpenType : int32_t { Start = 0, Resume = 1 };
  static const char* AppOpenTypeName(AppOpenType type);  // "Start", "Resume"

  using AdPosition = services::admob::AdPosition;
  using Callback = std::function<void()>;

  // The registered manager. When none is registered and `engine` is given, the first live
  // AdmobAdsManager among that engine's loaded scene objects is registered, its object kept
  // across scene loads, and returned. Empty when there is none.
  static engine::Ref<AdmobAdsManager> Instance(engine::Engine* engine = nullptr);

  // Process-wide pending pair of the rewarded interstitial being shown (a later show replaces it).
  static RewardCallback onRewardedInterstitialCompleteAction;
  static RewardCallback onRewardedInterstitialSkipAction;

  // Clears every process-wide static (registration, pending callbacks). Tests.
  static void ResetStatics();

  // Hooks.
  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  // ---- Configuration (written by AdsConfigManager at its creation) ----
  ::AdsType AdsType = ::AdsType::TestAds;
  // Live unit ids; empty optional = never configured (an empty text counts as configured).
  std::optional<std::string> admobBannerId, admobAdaptiveId, admobInterstitialId_Two_Gb,
      admobRewardedInterstitialId, admobAppOpenId1, admobAppOpenId2;
  AdPosition bannerPosition = AdPosition::Top;
  AdPosition adaptiveBannerPosition = AdPosition::BottomLeft;
  bool useBannerAd = false, useAdaptiveAd = false, useRewardedInterstitialAd = false;
  bool useAppOpenAd = false;                      // configured; not read here
  engine::Ref<engine::SceneObject> simpleBanner;  // backdrop switched with the standard banner
  // Rewarded-interstitial countdown UI; each may stay empty.
  engine::Ref<engine::SceneObject> timerPanel, rewardedGrantedPanel;
  engine::Ref<engine::Text> timerTxt;
  engine::Ref<engine::Button> skipRewardedInterBtn, claimRewardBtn;

  // ---- Working unit ids chosen by SetAdIds ----
  // Empty optional = unset; an empty text counts as set and is handed to the SDK unchanged.
  std::optional<std::string> bannerId, adaptiveId, admobInterstitialId, rewardedInterstitialId,
      openAppAdsId1, openAppAdsId2;

  // ---- Start-up ----
  bool isAdmobInitialized = false;  // set at initialisation complete; never reset
  bool appOpenFlagAdmob = false;    // resume app-open permission (true at initialisation)

  void SetAdIds();
  void InitializeAdmobAdsSdk();  // MAX manager, 2 s after MAX is ready
  void InitializeAds();
  bool IsInternetAvailable() const;

  // ---- Standard banner ----
  std::shared_ptr<services::admob::BannerView> admobBannerView;
  AdsViewState admobBannerViewState = AdsViewState::Idle;
  int32_t bannerAttempts = 0;  // load failures since the last successful load

  void RequestAndShowAdmobBanner();
  void HideAdmobBanner();
  void LoadBannerAd();
  void CreateBannerView();
  void ShowAdmobBanner();
  engine::Routine ChangeBannerToMax();  // hand-over of the banner slot to MAX
  engine::Routine LoadInterstitial();   // 0.2 s after the first banner settled

  // ---- Adaptive (300x250) banner ----
  std::shared_ptr<services::admob::BannerView> adaptiveBannerView;
  AdsViewState admobAdaptiveViewState = AdsViewState::Idle;
  bool forceHideAdaptive =
      false;  // hide asked while loading/showing; cleared by ShowAdaptiveBanner

  void RequestAndShowAdaptiveBanner();
  void ShowAdaptiveBanner();
  void HideAdaptiveBanner();
  void LoadAdaptiveBannerAd();
  void CreateAdaptiveBannerView();

  // ---- Interstitial ----
  std::shared_ptr<services::admob::InterstitialAd> _interstitialAd;
  bool isLoadedIntersitial = false;
  // The interstitial is on screen: between its show and its closed / failed-to-show notice.
  bool interstitialOnScreen = false;
  bool isLoadingIntersitialAd = false;

  void LoadInterstitialAd();
  bool IsInterstitialReady() const;
  void ShowAdmobInterstitialAd();

  // ---- Rewarded interstitial ----
  std::shared_ptr<services::admob::RewardedInterstitialAd> rewardedInterstitialView;
  AdsViewState rewardedInterstitialViewState = AdsViewState::Idle;
  int32_t rewardedInterFailedCount = 0;  // load failures in this process; never reset
  bool isAdSkiped = false;
  bool showAdaptiveBannerAfterRewardedInter = false;  // nothing sets it

  void RequestAdmobRewardedInterstitial();
  void LoadRewardedInterstitialAd();
  bool IsRewardedInterstitialAdReady() const;
  void ShowRewardedInterstitialAd(Callback RewardFuction, Callback skipFunction,
                                  Callback ClaimBtnFunction);
  void ShowRewardedInterstitialAd();
  void ShowRewardInterstitialWithTimer(Callback rewardFunction, Callback SkipFunction,
                                       Callback rewardBtnFunction);
  // Countdown panel, about 4 s of game time, then the ad (started on this manager by the facade).
  engine::Routine startCountDown(Callback rewardFunction, Callback SkipFunction,
                                 Callback rewardBtnFunction);
  void SkipRewardedInter();  // the skip button's handler
  void UserEarnedRewardCallback(const services::admob::Reward& reward);
  engine::Routine OnRewardedInterstitialCompleteEventDelayed(float time);  // real seconds
  engine::Routine OnRewardedInterstitialSkippedEventDelayed(float time);   // real seconds
  engine::Routine UnloadRewardedInterstitialAction(float time);            // real seconds
  engine::Routine LoadRWD();  // 0.2 s after the first rewarded interstitial: MAX rewarded video

  // ---- App-open ----
  std::shared_ptr<services::admob::AppOpenAd> startAppOpenAd, resumeAppOpenAd;
  bool isStartLoading = false, isResumeLoading = false;
  // The slot's ad is on screen: from its show until its closed / failed-to-show notice.
  bool isStartOnScreen = false, isResumeOnScreen = false;

  void LoadAppOpenAd(AppOpenType type);
  void PreloadAllAppOpenAds();
  void ShowAppOpen(AppOpenType type);
  void Showappopenstart();
  void RegisterAppOpenEvents(const std::shared_ptr<services::admob::AppOpenAd>& ad,
                             AppOpenType type);

  // The post-ad hold: asks AdsConfigManager::Instance, when it exists, to make the resume
  // app-open permission `con` in `time` seconds of game time (its AppOpenFlag).
  void AppOpenFlag(bool con, float time);

  static void Reflect(AdmobAdsManager& self, engine::FieldVisitor& v);
  static void Methods(engine::MethodTable<AdmobAdsManager>& m);

 private:
  services::admob::AdmobSdk* Sdk() const;
  // The switch's value; empty when the remote configuration object or the row is missing.
  std::optional<bool> Switch(AD_Placeholders placeholder) const;
  void OnInitializationComplete();
  void LoadShowMaxAppOpen();  // on MaxMediationManager::Instance, when it exists
  void SubscribeBanner(const std::shared_ptr<services::admob::BannerView>& view);
  void SubscribeAdaptive(const std::shared_ptr<services::admob::BannerView>& view);
  void SubscribeInterstitial(const std::shared_ptr<services::admob::InterstitialAd>& ad);
  void SubscribeRewardedInterstitial(
      const std::shared_ptr<services::admob::RewardedInterstitialAd>& ad);
  void OpenLadderAfterBanner();  // stage 1 of the preload ladder and the first interstitial
  void SetBackdrop(bool on);     // simpleBanner, when set
  void EndCountdown(const Callback& skipFunction);  // the skip handler's work
  void ClaimReward(const Callback& rewardBtnFunction);

  static engine::Ref<AdmobAdsManager> instance;
  Callback countdownSkip_;       // SkipFunction of the latest countdown (skip button)
  int countdownGeneration_ = 0;  // a skip ends every countdown started before it
};
