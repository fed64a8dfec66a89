// MaxMediationManager: the game's door to the AppLovin MAX network. Initialises MAX on its first
// frame, subscribes to the SDK's notifications once MAX is ready, starts AdMob 2 s later, and
// keeps one load/show state per unit: standard banner, MREC, interstitial (with a capping gate),
// rewarded video (with the pending reward slot) and app-open. Every revenue notification becomes
// a Firebase "ad_impression" event and a SolarEngine ad-impression report.
// Hooks: OnCreate (the first manager registers itself), OnFirstFrame (ids, initialisation).
// Talks to the MAX SDK found in the engine's service locator, the facade Kova_AdsManager (ladder,
// banners), AdmobAdsManager, RemoteConfigManager, FirebaseAnalytics and SolarEngineManager.
// Source split by ad format: MaxMediationManager.cpp (registration, ids, start-up),
// MaxBanners.cpp (banner, MREC), MaxFullScreen.cpp (interstitial, rewarded, impression report),
// MaxAppOpen.cpp, and qa/MaxCommands.cpp (session-script commands for the simulated SDK).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ads/AdsType.h"
#include "ads/RewardCallback.h"
#include "ads/max/AdViewState.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/services/max/MaxSdk.h"
#include "remoteconfig/AD_Placeholders.h"

namespace engine {
class Engine;
class SceneObject;
}  // namespace engine

class MaxMediationManager : public engine::Component {
 public:
  using AdInfo = services::max::AdInfo;
  using ErrorInfo = services::max::ErrorInfo;
  using AdViewPosition = services::max::AdViewPosition;

  // The registered manager, or else the first live one found in the loaded scenes of
  // `searchIn` (which is then registered and kept across scene loads). Absent when neither.
  static engine::Ref<MaxMediationManager> Instance(engine::Engine* searchIn = nullptr);

  // The pending reward callback of the rewarded video being shown (one process-wide slot; a
  // new ShowRewardedVideo replaces it). Run once 0.2 s of real time after the reward.
  static RewardCallback onRewardedVideoAdsCompleteAction;

  // Tests: forget the registered manager and the reward slot.
  static void ResetStatics();

  void OnCreate() override;
  void OnFirstFrame() override;  // SetAdIds, then InitializeAds

  // ---- Configuration (written by AdsConfigManager before the first frame, or by the scene) ----
  AdsType adType = AdsType::TestAds;
  std::string maxSdkKey;    // SDK key; empty = "MaxSDK_ID_Not_Found"
  std::string appOpenId;    // live app-open unit
  std::string maxBannerId;  // live banner unit
  AdViewPosition bannerPos = AdViewPosition::TopCenter;
  std::string maxInterstitialId;  // live interstitial unit
  std::string rewardedVideoId;    // live rewarded unit
  std::string mrecAdUnitId;       // MREC unit, used directly in SDK calls (test mode: banner id)
  AdViewPosition mRecPos = AdViewPosition::BottomLeft;
  bool useBannerAd = false, useAdaptiveAd = false, useAppOpenAd = false, useInterstitialAd = false,
       useRewardedVideoAd = false;                  // useAdaptiveAd: the MREC
  engine::Ref<engine::SceneObject> simpleBannerBG;  // backdrop shown with the banner; optional

  // ---- Working unit ids, chosen by SetAdIds ----
  std::string AppOpenId, BannerId, RewardedId, InterstitialId;

  // ---- State ----
  AdViewState BannerViewState = AdViewState::Idle;
  AdViewState RewardedViewState = AdViewState::Idle;
  AdViewState InterstitialViewState = AdViewState::Idle;
  AdViewState MRecViewState = AdViewState::Idle;
  AdViewState AppOpenViewState = AdViewState::Idle;
  bool isMaxSdkInitialized = false;  // from the SDK's ready notification on; never reset
  bool isInterstitialShow = true;    // interstitial capping gate: false while a capping wait runs
  bool appOpenFlagMax = false;       // resume app-open permission on the MAX side
  engine::WaitRealSeconds delay_0_2{0.2};  // the one reusable 0.2 s real-time wait
  int bannerAttempts = 0;                  // banner load failures in this process; never reset
  int CappingTime = 0;               // seconds of real time; interstitialCapTime at registration
  int rewardedVideoFailedCount = 0;  // rewarded load failures since the last rewarded load
  bool forceHideAdp = false;         // keep the MREC hidden: set by HideMRec, cleared by ShowMRec
  int appOpenFailedCount = 0;        // app-open load failures in this process; never reset

  // ---- Start-up ----
  void SetAdIds();
  bool IsInternetAvailable() const;  // reachable via carrier data or local area network
  void InitializeAds();
  void InitializeMaxAdsSdk() { InitializeAds(); }
  engine::Routine StartRequestingAds();  // callbacks, 0.2 s real time, app-open load
  void InitializeAdmob();                // delayed call, 2 s after ready
  void LoadInterstitialAfterBanner();    // delayed call, 0.2 s after the first banner settled

  // ---- Standard banner ----
  void RequestAndShowBanner();
  void HideBanner();
  void ShowBanner();
  void LoadBannerAd();
  void CreateBannerView();
  void OnBannerAdLoadedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnBannerAdLoadFailedEvent(const std::string& adUnitId, const ErrorInfo& errorInfo);
  void OnBannerAdClickedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnBannerAdRevenuePaidEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnBannerAdExpandedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnBannerAdCollapsedEvent(const std::string& adUnitId, const AdInfo& adInfo);

  // ---- MREC (the facade's adaptive banner slot) ----
  void ShowMRec();
  void HideMRec();
  void RequestMRecAds();
  void _LoadMRecAd();
  void CreateMRec();
  void LoadMRec();
  void ShowLoadedMRec();
  void OnMRecAdLoadedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnMRecAdLoadFailedEvent(const std::string& adUnitId, const ErrorInfo& error);
  void OnMRecAdClickedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnMRecAdRevenuePaidEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnMRecAdExpandedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnMRecAdCollapsedEvent(const std::string& adUnitId, const AdInfo& adInfo);

  // ---- Interstitial ----
  void RequestInterstitial();
  void LoadInterstitial();
  void ShowInterstitialAd();           // facade, after IsInterstitialLoaded answered true
  bool IsInterstitialLoaded();         // may schedule a request 0.3 s later when idle
  engine::Routine StartCappingTime();  // gate closed for CappingTime s of real time
  void LoadRWdInter();                 // delayed call, 0.2 s after the first interstitial load
  void OnInterstitialLoadedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnInterstitialLoadFailedEvent(const std::string& adUnitId, const ErrorInfo& errorInfo);
  void OnInterstitialDisplayedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnInterstitialClickedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnInterstitialRevenuePaidEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnInterstitialHiddenEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnInterstitialAdFailedToDisplayEvent(const std::string& adUnitId, const ErrorInfo& errorInfo,
                                            const AdInfo& adInfo);

  // ---- Rewarded video ----
  void RequestRewardedVideo();
  void LoadRewardedAd();
  // Online: stores `rewardedFuction` in the reward slot (replacing any pending one) and shows.
  void ShowRewardedVideo(std::function<void()> rewardedFuction);
  void ShowRewarded();
  bool IsRewardedVideoAvailable();
  engine::Routine DelayRewardOnComplete(float time);      // real seconds, then run the slot
  engine::Routine DelayUnloadCompleteAction(float time);  // real seconds, then clear the slot
  void OnRewardedAdLoadedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnRewardedAdLoadFailedEvent(const std::string& adUnitId, const ErrorInfo& errorInfo);
  void OnRewardedAdDisplayedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnRewardedAdClickedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnRewardedAdHiddenEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnRewardedAdRevenuePaidEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnRewardedAdFailedToDisplayEvent(const std::string& adUnitId, const ErrorInfo& errorInfo,
                                        const AdInfo& adInfo);
  void OnRewardedAdReceivedRewardEvent(const std::string& adUnitId,
                                       const services::max::Reward& reward, const AdInfo& adInfo);

  // ---- Impression report (every revenue notification) ----
  // Firebase "ad_impression" 0.2 s of real time later when Firebase is ready, then the
  // SolarEngine report; ends 0.2 s after that. `id` is not consulted: the info's unit id is.
  engine::Routine SendEventsWithDelay(std::string id, AdInfo impressionData);
  void FireBasePaidEvent(const std::string& id, const AdInfo& adInfo);

  // ---- App-open ----
  void LoadMAxAppopen();
  void LoadAppOpenAD();
  void LoadShowMaxAppOpen();  // AdMob interstitial closed handler
  void ShowAppOpenAdIfReady();
  bool IsMaxAppopenReady() const;
  void OnAppOpenAdRevenuePaidEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnAppOpenLoadedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnAppOpenLoadFailedEvent(const std::string& adUnitId, const ErrorInfo& errorInfo);
  void OnAppOpenHiddenEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnAppOpenClickedEvent(const std::string& adUnitId, const AdInfo& adInfo);
  void OnAppOpenAdFailedToDisplayEvent(const std::string& adUnitId, const ErrorInfo& errorInfo,
                                       const AdInfo& adInfo);
  void OnAppOpenDisplayedEvent(const std::string& adUnitId, const AdInfo& adInfo);

  // The post-ad hold: asks AdsConfigManager::Instance, when it exists, to make the resume
  // app-open permission `con` in `time` seconds of game time (its AppOpenFlag).
  static void AppOpenFlag(bool con, float time);

  static void Reflect(MaxMediationManager& self, engine::FieldVisitor& v);
  static void Methods(engine::MethodTable<MaxMediationManager>& m);

 private:
  services::max::MaxSdk* Sdk() const;
  // A remote switch read at the moment of the decision; empty when RemoteConfigManager is absent
  // or has no row for it (the caller then stops at the read).
  static std::optional<bool> Switch(AD_Placeholders placeholder);
  void OnSdkInitialized();  // the SDK ready handler
  void SetBannerBackground(bool active);

  // Callback registrations (step 1 of StartRequestingAds), each with its own gate.
  void RegisterBannerCallbacks();
  void RegisterInterstitialCallbacks();
  void RegisterRewardedCallbacks();
  void RegisterMRecCallbacks();
  void RegisterAppOpenCallbacks();
  // Binds an SDK notification to a member handler through a handle, so a notification that
  // arrives after this manager is gone does nothing.
  template <class... Args>
  void Bind(services::Signal<Args...>& signal, void (MaxMediationManager::*handler)(Args...));

  static engine::Ref<MaxMediationManager> instance;
  // Each unit's notifications are subscribed at most once per manager, even when the ready
  // handler runs twice (two initialisations before MAX was ready).
  bool bannerSubscribed_ = false, interstitialSubscribed_ = false, rewardedSubscribed_ = false,
       mrecSubscribed_ = false, appOpenSubscribed_ = false;
};
