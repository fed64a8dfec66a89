// AdmobAdsManager: registration, the scene search behind Instance, the choice between test and
// live unit ids, and the SDK's initialisation with its completion handler.
#include "ads/admob/AdmobAdsManager.h"

#include "ads/AdsConfigManager.h"
#include "ads/AdsConsent.h"
#include "ads/Kova_AdsManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "remoteconfig/RemoteConfigManager.h"

using engine::Console;

// Filled by OnCreate or by the search in Instance, whichever comes first.
engine::Ref<AdmobAdsManager> AdmobAdsManager::instance;
RewardCallback AdmobAdsManager::onRewardedInterstitialCompleteAction;
RewardCallback AdmobAdsManager::onRewardedInterstitialSkipAction;

const char* AdsViewStateName(AdsViewState state) {
  switch (state) {
    case AdsViewState::Idle:
      return "Idle";
    case AdsViewState::IsLoading:
      return "IsLoading";
    case AdsViewState::IsLoaded:
      return "IsLoaded";
    case AdsViewState::IsShowing:
      return "IsShowing";
  }
  // Reached only for a value outside the enum.
  return "";
}

const char* AdmobAdsManager::AppOpenTypeName(AppOpenType type) {
  switch (type) {
    case AppOpenType::Start:
      return "Start";
    case AppOpenType::Resume:
      return "Resume";
  }
  return "";
}

// Searches only while no manager is registered. The one it finds is registered and its scene
// object kept across scene loads, so later calls return it without another search. With no engine
// to search, the result may be empty.
engine::Ref<AdmobAdsManager> AdmobAdsManager::Instance(engine::Engine* searchIn) {
  if (instance || !searchIn) return instance;
  if (AdmobAdsManager* found = searchIn->FindFirst<AdmobAdsManager>()) {
    instance = found->HandleAs<AdmobAdsManager>();
    searchIn->KeepAcrossSceneLoads(&found->Object());
  }
  return instance;
}

void AdmobAdsManager::ResetStatics() {
  instance.Reset();
  onRewardedInterstitialCompleteAction = nullptr;
  onRewardedInterstitialSkipAction = nullptr;
}

// Instance may have found and registered this manager before its creation hook runs; the
// comparison with this keeps it from destroying itself in that case.
void AdmobAdsManager::OnCreate() {
  if (!instance) {
    instance = HandleAs<AdmobAdsManager>();
  } else if (instance.Get() != this) {
    // A later copy removes itself; its scene object stays.
    GetEngine().Destroy(this);
  }
}

// AdsConfigManager hands over the ids and the mode at creation, so the choice waits for the first
// frame, when they are in place.
void AdmobAdsManager::OnFirstFrame() { SetAdIds(); }

void AdmobAdsManager::OnDestroy() {
  // Nothing of this manager may stay on screen or call back into it once it is gone.
  for (auto* view : {&admobBannerView, &adaptiveBannerView}) {
    // Destroy ends the ad on the SDK's side and has to come before reset, which gives up the
    // pointer needed to call it. A slot that never held a view is skipped.
    if (*view) (*view)->Destroy();
    view->reset();
  }
  if (_interstitialAd) _interstitialAd->Destroy();
  if (rewardedInterstitialView) rewardedInterstitialView->Destroy();
  if (startAppOpenAd) startAppOpenAd->Destroy();
  if (resumeAppOpenAd) resumeAppOpenAd->Destroy();
  _interstitialAd.reset();
  rewardedInterstitialView.reset();
  startAppOpenAd.reset();
  resumeAppOpenAd.reset();
}

void AdmobAdsManager::SetAdIds() {
  switch (AdsType) {
    // The leading :: is needed because the member AdsType hides the enum of the same name.
    case ::AdsType::LiveAds:
      bannerId = admobBannerId;
      // admobInterstitialId is overwritten in both modes, so a configured live id belongs in
      // admobInterstitialId_Two_Gb, not in the field assigned here.
      admobInterstitialId = admobInterstitialId_Two_Gb;
      adaptiveId = admobAdaptiveId;
      rewardedInterstitialId = admobRewardedInterstitialId;
      openAppAdsId1 = admobAppOpenId1;
      openAppAdsId2 = admobAppOpenId2;
      break;
    case ::AdsType::TestAds:
      // The Resume slot has no test id and keeps whatever it holds.
      bannerId = services::admob::kTestBannerId;
      adaptiveId = services::admob::kTestBannerId;
      admobInterstitialId = services::admob::kTestInterstitialId;
      rewardedInterstitialId = services::admob::kTestRewardedInterstitialId;
      openAppAdsId1 = services::admob::kTestAppOpenId;
      break;
  }
}

void AdmobAdsManager::InitializeAdmobAdsSdk() {
  Console::Log("InitializeAdmobAdsSdk");
  InitializeAds();
}

// Each early return leaves isAdmobInitialized false, so the call can simply be made again later.
// Nothing here schedules that retry; after a first consent answer AdsConsent::Answer may make it.
void AdmobAdsManager::InitializeAds() {
  if (isAdmobInitialized) {
    Console::Log("Admob_AlReady_Initializes");
    return;
  }
  if (!IsInternetAvailable()) return;
  std::optional<bool> hideAllAds = Switch(AD_Placeholders::HideAllAds);
  // An empty switch stops initialisation just as true does; only an explicit false lets it go on.
  if (!hideAllAds || *hideAllAds) return;
  services::admob::AdmobSdk* sdk = Sdk();
  // The consent check comes last because it has effects: it can log the waiting line or pass the
  // stored answer to both networks. That answer therefore reaches the SDK before Initialize.
  if (!sdk || !AdsConsent::AdsMayStart(GetEngine())) return;
  // The callback holds a handle, not a bare this, so a completion that arrives after the manager
  // is destroyed does nothing.
  sdk->Initialize(
      [self = HandleAs<AdmobAdsManager>()](const services::admob::InitializationStatus&) {
        if (self) self->OnInitializationComplete();
      });
}

void AdmobAdsManager::OnInitializationComplete() {
  Console::Log("Admob_Initialized");
  // Both flags are set before StartRequestAds, which can call straight back into this manager
  // through Instance.
  isAdmobInitialized = true;
  appOpenFlagAdmob = true;
  Kova_AdsManager::StartRequestAds();
  LoadInterstitialAd();
  LoadAppOpenAd(AppOpenType::Start);
  LoadAppOpenAd(AppOpenType::Resume);
  // The switches are read again because time has passed since InitializeAds tested them.
  // useAdmobAppOpen is looked up only when HideAllAds is present and false; otherwise the result
  // stays empty and the delayed Showappopenstart is not scheduled.
  std::optional<bool> hideAllAds = Switch(AD_Placeholders::HideAllAds);
  std::optional<bool> useAdmobAppOpen =
      hideAllAds && !*hideAllAds ? Switch(AD_Placeholders::useAdmobAppOpen) : std::nullopt;
  if (useAdmobAppOpen && *useAdmobAppOpen)
    Invoke("Showappopenstart", 4, [this] { Showappopenstart(); });
}

bool AdmobAdsManager::IsInternetAvailable() const { return GetEngine().GetNetwork().IsReachable(); }

// Can be null, so callers test the pointer before use, as InitializeAds does.
services::admob::AdmobSdk* AdmobAdsManager::Sdk() const {
  return GetEngine().Services().Get<services::admob::AdmobSdk>();
}

std::optional<bool> AdmobAdsManager::Switch(AD_Placeholders placeholder) const {
  return RemoteConfigManager::Switch(placeholder);
}

// The change is delayed: the config object applies con after time seconds, and a newer call
// replaces a pending one. Without a config object nothing changes.
void AdmobAdsManager::AppOpenFlag(bool con, float time) {
  if (auto config = AdsConfigManager::Instance) config->AppOpenFlag(con, time);
}

void AdmobAdsManager::Reflect(AdmobAdsManager& self, engine::FieldVisitor& v) {
  // The names are listed in the order of the enum's values, TestAds 0 and LiveAds 1, and must stay
  // in step with it.
  static constexpr const char* kAdsTypeNames[] = {"TestAds", "LiveAds"};
  // This order differs from BannerPositions: index 1 is Bottom here but TopLeft there, so a number
  // from one must not be used as the other.
  static constexpr const char* kPositionNames[] = {
      "Top", "Bottom", "TopLeft", "TopRight", "BottomLeft", "BottomRight", "Center"};
  // The unit ids are not among these fields; AdsConfigManager supplies them at creation.
  v.Value("AdsType", self.AdsType, kAdsTypeNames);
  v.Value("bannerPosition", self.bannerPosition, kPositionNames);
  v.Value("adaptiveBannerPosition", self.adaptiveBannerPosition, kPositionNames);
  v.Value("useBannerAd", self.useBannerAd);
  v.Value("useAdaptiveAd", self.useAdaptiveAd);
  v.Value("useRewardedInterstitialAd", self.useRewardedInterstitialAd);
  v.Value("useAppOpenAd", self.useAppOpenAd);
  v.Value("simpleBanner", self.simpleBanner);
  v.Value("timerPanel", self.timerPanel);
  v.Value("rewardedGrantedPanel", self.rewardedGrantedPanel);
  v.Value("timerTxt", self.timerTxt);
  v.Value("skipRewardedInterBtn", self.skipRewardedInterBtn);
  v.Value("claimRewardBtn", self.claimRewardBtn);
  v.Value("showAdaptiveBannerAfterRewardedInter", self.showAdaptiveBannerAfterRewardedInter);
}

void AdmobAdsManager::Methods(engine::MethodTable<AdmobAdsManager>& m) {
  // InitializeAds has no entry of its own; this wrapper is the way to reach it by name.
  m.Add("InitializeAdmobAdsSdk", &AdmobAdsManager::InitializeAdmobAdsSdk);
  m.Add("RequestAndShowAdmobBanner", &AdmobAdsManager::RequestAndShowAdmobBanner);
  m.Add("HideAdmobBanner", &AdmobAdsManager::HideAdmobBanner);
  m.Add("RequestAndShowAdaptiveBanner", &AdmobAdsManager::RequestAndShowAdaptiveBanner);
  m.Add("HideAdaptiveBanner", &AdmobAdsManager::HideAdaptiveBanner);
  m.Add("ShowAdmobInterstitialAd", &AdmobAdsManager::ShowAdmobInterstitialAd);
  m.Add("SkipRewardedInter", &AdmobAdsManager::SkipRewardedInter);
  m.Add("Showappopenstart", &AdmobAdsManager::Showappopenstart);
  m.Add("PreloadAllAppOpenAds", &AdmobAdsManager::PreloadAllAppOpenAds);
}
