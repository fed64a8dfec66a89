// MaxMediationManager: registration, unit ids, SDK start-up and the callback registrations.
#include "ads/max/MaxMediationManager.h"

#include "ads/AdsConfigManager.h"
#include "ads/AdsConsent.h"
#include "ads/BindNotification.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "remoteconfig/RemoteConfigManager.h"

using engine::Console;
using P = AD_Placeholders;

// Brings the ad manager up in a fixed order and connects it to the SDK. OnCreate claims the shared
// instance; OnFirstFrame chooses the unit ids before starting the SDK, because the later
// registration tests BannerId. When the SDK answers, OnSdkInitialized starts the routine that
// binds the notifications and loads the app-open ad, lets the other formats send requests, and
// starts AdMob two seconds later. From then on the bound handlers move the state of each ad unit,
// using the small helpers defined here for the SDK, the remote switches and the banner background.
engine::Ref<MaxMediationManager> MaxMediationManager::instance;
RewardCallback MaxMediationManager::onRewardedVideoAdsCompleteAction;

// Returns the held instance if there is one; otherwise it searches the given engine, remembers
// what it finds and keeps that object across scene loads. Without an engine, or with no manager in
// it, the result is empty, so callers must test it.
engine::Ref<MaxMediationManager> MaxMediationManager::Instance(engine::Engine* searchIn) {
  if (instance) return instance;
  if (!searchIn) return {};
  MaxMediationManager* found = searchIn->FindFirst<MaxMediationManager>();
  if (!found) return {};
  instance = found->HandleAs<MaxMediationManager>();
  searchIn->KeepAcrossSceneLoads(&found->Object());
  return instance;
}

// Statics outlive the objects they refer to, so the instance and any waiting reward callback have
// to be dropped explicitly.
void MaxMediationManager::ResetStatics() {
  instance.Reset();
  onRewardedVideoAdsCompleteAction = nullptr;
}

void MaxMediationManager::OnCreate() {
  if (instance && instance.Get() != this) {
    // A second manager removes only itself; its scene object stays.
    GetEngine().Destroy(this);
    return;
  }
  instance = HandleAs<MaxMediationManager>();
}

void MaxMediationManager::OnFirstFrame() {
  SetAdIds();
  InitializeAds();
}

services::max::MaxSdk* MaxMediationManager::Sdk() const {
  return GetEngine().Services().Get<services::max::MaxSdk>();
}

// There are three outcomes: true, false and empty. The gates in this class read empty as a
// refusal, which is why they test for a value before looking at it.
std::optional<bool> MaxMediationManager::Switch(AD_Placeholders placeholder) {
  return RemoteConfigManager::Switch(placeholder);
}

void MaxMediationManager::AppOpenFlag(bool con, float time) {
  // With no config instance the call is quietly dropped, so the ad handlers needn't check for one.
  if (auto config = AdsConfigManager::Instance) config->AppOpenFlag(con, time);
}

void MaxMediationManager::SetBannerBackground(bool active) {
  if (simpleBannerBG) simpleBannerBG->SetActive(active);
}

// The signal and the handler share Args, so a handler with the wrong parameters fails to compile.
// The template body is in this source file, which limits its use to the Register methods here
// unless it is moved or instantiated explicitly.
template <class... Args>
void MaxMediationManager::Bind(services::Signal<Args...>& signal,
                               void (MaxMediationManager::*handler)(Args...)) {
  BindNotification(*this, signal, handler);
}

// Fills the ids that the load and show calls use. It must run before InitializeAds, since an empty
// BannerId makes RegisterBannerCallbacks give up.
void MaxMediationManager::SetAdIds() {
  switch (adType) {
    case AdsType::LiveAds:
      BannerId = maxBannerId;
      InterstitialId = maxInterstitialId;
      RewardedId = rewardedVideoId;
      AppOpenId = appOpenId;
      break;
    case AdsType::TestAds:
      InterstitialId = services::max::kTestInterstitialId;
      BannerId = services::max::kTestBannerId;
      RewardedId = services::max::kTestRewardedId;
      AppOpenId = services::max::kTestAppOpenId;
      // The MREC code reads this configured field directly, with no separate working copy. Test
      // mode therefore overwrites it, and the live case has nothing to assign.
      mrecAdUnitId = services::max::kTestBannerId;
      if (auto* sdk = Sdk()) sdk->ShowMediationDebugger();
      break;
  }
}

bool MaxMediationManager::IsInternetAvailable() const {
  return GetEngine().GetNetwork().IsReachable();
}

// Every check that fails returns before the SDK is touched, so a later call can try again from the
// start.
void MaxMediationManager::InitializeAds() {
  if (!IsInternetAvailable()) return;
  auto hideAll = Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  if (maxSdkKey.empty()) {
    Console::Log("MaxSDK_ID_Not_Found");
    return;
  }
  if (isMaxSdkInitialized) {
    Console::Log("MaxSDK_AlReady_Initializes");
    return;
  }
  auto* sdk = Sdk();
  // Consent is asked before the key is set or the SDK started, so nothing is initialised while ads
  // may not start.
  if (sdk && !AdsConsent::AdsMayStart(GetEngine())) return;
  Console::Log("MaxSDK int");
  if (!sdk) return;
  // The callback holds this handle instead of a bare this pointer. If the manager has gone when
  // the SDK answers, Get gives null and the notification is ignored.
  engine::Ref<MaxMediationManager> self = HandleAs<MaxMediationManager>();
  // Connected before InitializeSdk, so the answer can't arrive while nobody is listening.
  sdk->OnSdkInitializedEvent.Connect([self](const services::max::SdkConfiguration&) {
    if (MaxMediationManager* m = self.Get()) m->OnSdkInitialized();
  });
  sdk->SetSdkKey(maxSdkKey);
  sdk->InitializeSdk();
}

void MaxMediationManager::OnSdkInitialized() {
  Console::Log("MaxSDK Initialized");
  StartRoutine(StartRequestingAds());
  Invoke("InitializeAdmob", 2.0, [this] { InitializeAdmob(); });
  // The banner, interstitial, rewarded and MREC requests all return early until this is true.
  isMaxSdkInitialized = true;
  if (adType == AdsType::TestAds) {
    if (auto* sdk = Sdk()) sdk->ShowMediationDebugger();
  }
  // RequestAndShowBanner refuses a negative preference, so this raise to 0 is what opens the
  // banner, the first format in the load order.
  Kova_AdsManager::RaiseAdLoadPreference(0);
}

// All handlers are bound before the wait and the first load, so the outcome of that app-open load
// finds its handler. Each Register method makes its own checks, and one that declines doesn't stop
// the others.
engine::Routine MaxMediationManager::StartRequestingAds() {
  RegisterBannerCallbacks();
  RegisterInterstitialCallbacks();
  RegisterRewardedCallbacks();
  RegisterMRecCallbacks();
  RegisterAppOpenCallbacks();
  co_await delay_0_2;
  LoadMAxAppopen();
}

void MaxMediationManager::InitializeAdmob() {
  if (auto admob = AdmobAdsManager::Instance(&GetEngine())) admob->InitializeAdmobAdsSdk();
}

// Goes through the facade instead of calling RequestInterstitial directly; the banner handlers
// reach it by timer after a successful raise to 1.
void MaxMediationManager::LoadInterstitialAfterBanner() { Kova_AdsManager::LoadInterstaitial(); }

void MaxMediationManager::RegisterBannerCallbacks() {
  if (!useBannerAd) {
    Console::Log("Not_Use_Banner_Ad");
    return;
  }
  if (BannerId.empty()) {
    Console::Log("Max_Banner_Id_Not_Found");
    return;
  }
  // MAX listens for banner events only if canShowBanner is present and true and useAdomobBanner is
  // present and false.
  auto canShow = Switch(P::canShowBanner);
  if (!canShow || !*canShow) return;
  auto useAdmob = Switch(P::useAdomobBanner);
  if (!useAdmob || *useAdmob) return;
  auto* sdk = Sdk();
  // A second binding would run each handler twice per event; one failed banner, for instance,
  // would add 2 to bannerAttempts and cut the retries short.
  if (!sdk || bannerSubscribed_) return;
  // Set only once all the checks have passed, so a call that was turned away can still bind later.
  bannerSubscribed_ = true;
  auto& ev = sdk->banner;
  Bind(ev.OnAdLoadedEvent, &MaxMediationManager::OnBannerAdLoadedEvent);
  Bind(ev.OnAdLoadFailedEvent, &MaxMediationManager::OnBannerAdLoadFailedEvent);
  Bind(ev.OnAdClickedEvent, &MaxMediationManager::OnBannerAdClickedEvent);
  Bind(ev.OnAdRevenuePaidEvent, &MaxMediationManager::OnBannerAdRevenuePaidEvent);
  Bind(ev.OnAdExpandedEvent, &MaxMediationManager::OnBannerAdExpandedEvent);
  Bind(ev.OnAdCollapsedEvent, &MaxMediationManager::OnBannerAdCollapsedEvent);
}

void MaxMediationManager::RegisterInterstitialCallbacks() {
  if (!useInterstitialAd) {
    Console::Log("Not_Use_Interstitial_Ad");
    return;
  }
  auto rc = RemoteConfigManager::Instance;
  if (!rc) return;
  auto capTime = rc->GetRemoteConfigIntegerValue(P::interstitialCapTime);
  // Without a cap time none of the interstitial handlers are bound, so a close can't start a
  // capping pause of unknown length.
  if (!capTime) return;
  // Stored ahead of the subscription check, so calling this again refreshes the pause even though
  // the handlers stay bound just once.
  CappingTime = *capTime;
  auto* sdk = Sdk();
  if (!sdk || interstitialSubscribed_) return;
  interstitialSubscribed_ = true;
  auto& ev = sdk->interstitial;
  Bind(ev.OnAdLoadedEvent, &MaxMediationManager::OnInterstitialLoadedEvent);
  Bind(ev.OnAdLoadFailedEvent, &MaxMediationManager::OnInterstitialLoadFailedEvent);
  Bind(ev.OnAdDisplayedEvent, &MaxMediationManager::OnInterstitialDisplayedEvent);
  Bind(ev.OnAdClickedEvent, &MaxMediationManager::OnInterstitialClickedEvent);
  Bind(ev.OnAdRevenuePaidEvent, &MaxMediationManager::OnInterstitialRevenuePaidEvent);
  Bind(ev.OnAdHiddenEvent, &MaxMediationManager::OnInterstitialHiddenEvent);
  Bind(ev.OnAdDisplayFailedEvent, &MaxMediationManager::OnInterstitialAdFailedToDisplayEvent);
}

// No remote switch is tested here; LoadRewardedAd checks canShowRewarded and HideAllAds before
// each load.
void MaxMediationManager::RegisterRewardedCallbacks() {
  if (!useRewardedVideoAd) {
    Console::Log("Not_Use_RewardedVideo_Ad");
    return;
  }
  auto* sdk = Sdk();
  if (!sdk || rewardedSubscribed_) return;
  rewardedSubscribed_ = true;
  auto& ev = sdk->rewarded;
  Bind(ev.OnAdLoadedEvent, &MaxMediationManager::OnRewardedAdLoadedEvent);
  Bind(ev.OnAdLoadFailedEvent, &MaxMediationManager::OnRewardedAdLoadFailedEvent);
  Bind(ev.OnAdDisplayedEvent, &MaxMediationManager::OnRewardedAdDisplayedEvent);
  Bind(ev.OnAdClickedEvent, &MaxMediationManager::OnRewardedAdClickedEvent);
  Bind(ev.OnAdRevenuePaidEvent, &MaxMediationManager::OnRewardedAdRevenuePaidEvent);
  Bind(ev.OnAdHiddenEvent, &MaxMediationManager::OnRewardedAdHiddenEvent);
  Bind(ev.OnAdDisplayFailedEvent, &MaxMediationManager::OnRewardedAdFailedToDisplayEvent);
  Bind(ev.OnAdReceivedRewardEvent, &MaxMediationManager::OnRewardedAdReceivedRewardEvent);
}

void MaxMediationManager::RegisterMRecCallbacks() {
  if (!useAdaptiveAd) {
    Console::Log("Not_Use_Adaptive_Ad");
    return;
  }
  // RequestMRecAds tests the same two switches. Keep both places in step, or ads could be
  // requested with no handler bound to receive the outcome.
  auto canShow = Switch(P::canShowAdoptiveBanner);
  if (!canShow || !*canShow) return;
  auto useAdmob = Switch(P::useAdmobAdaptive);
  if (!useAdmob || *useAdmob) return;
  auto* sdk = Sdk();
  if (!sdk || mrecSubscribed_) return;
  mrecSubscribed_ = true;
  auto& ev = sdk->mrec;
  Bind(ev.OnAdLoadedEvent, &MaxMediationManager::OnMRecAdLoadedEvent);
  Bind(ev.OnAdLoadFailedEvent, &MaxMediationManager::OnMRecAdLoadFailedEvent);
  Bind(ev.OnAdClickedEvent, &MaxMediationManager::OnMRecAdClickedEvent);
  Bind(ev.OnAdRevenuePaidEvent, &MaxMediationManager::OnMRecAdRevenuePaidEvent);
  Bind(ev.OnAdExpandedEvent, &MaxMediationManager::OnMRecAdExpandedEvent);
  Bind(ev.OnAdCollapsedEvent, &MaxMediationManager::OnMRecAdCollapsedEvent);
}

void MaxMediationManager::RegisterAppOpenCallbacks() {
  if (!useAppOpenAd) {
    Console::Log("Not_Use_AppOpen_Ad");
    return;
  }
  auto canShow = Switch(P::canShowAppOpen);
  if (!canShow || !*canShow) return;
  auto hideAll = Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  // Set before the SDK is looked up, so it records that the app-open switches allow the format,
  // not that the handlers are bound.
  appOpenFlagMax = true;
  auto* sdk = Sdk();
  if (!sdk || appOpenSubscribed_) return;
  appOpenSubscribed_ = true;
  auto& ev = sdk->appOpen;
  Bind(ev.OnAdRevenuePaidEvent, &MaxMediationManager::OnAppOpenAdRevenuePaidEvent);
  Bind(ev.OnAdLoadedEvent, &MaxMediationManager::OnAppOpenLoadedEvent);
  Bind(ev.OnAdLoadFailedEvent, &MaxMediationManager::OnAppOpenLoadFailedEvent);
  Bind(ev.OnAdHiddenEvent, &MaxMediationManager::OnAppOpenHiddenEvent);
  Bind(ev.OnAdClickedEvent, &MaxMediationManager::OnAppOpenClickedEvent);
  Bind(ev.OnAdDisplayFailedEvent, &MaxMediationManager::OnAppOpenAdFailedToDisplayEvent);
  Bind(ev.OnAdDisplayedEvent, &MaxMediationManager::OnAppOpenDisplayedEvent);
}

namespace {
// The arrays carry names without values, so a name can only be matched by its position. A change
// to either enum must be repeated here in the same order.
constexpr const char* kAdsTypeNames[] = {"TestAds", "LiveAds"};
constexpr const char* kPositionNames[] = {"TopLeft",    "TopCenter",    "TopRight",
                                          "Centered",   "CenterLeft",   "CenterRight",
                                          "BottomLeft", "BottomCenter", "BottomRight"};
}  // namespace

// Lists the configured fields only. BannerId, InterstitialId, RewardedId and AppOpenId are left
// out because SetAdIds works them out at start-up.
void MaxMediationManager::Reflect(MaxMediationManager& self, engine::FieldVisitor& v) {
  v.Value("adType", self.adType, kAdsTypeNames);
  v.Value("maxSdkKey", self.maxSdkKey);
  v.Value("appOpenId", self.appOpenId);
  v.Value("maxBannerId", self.maxBannerId);
  v.Value("bannerPos", self.bannerPos, kPositionNames);
  v.Value("maxInterstitialId", self.maxInterstitialId);
  v.Value("rewardedVideoId", self.rewardedVideoId);
  v.Value("mrecAdUnitId", self.mrecAdUnitId);
  v.Value("mRecPos", self.mRecPos, kPositionNames);
  v.Value("useBannerAd", self.useBannerAd);
  v.Value("useAdaptiveAd", self.useAdaptiveAd);
  v.Value("useAppOpenAd", self.useAppOpenAd);
  v.Value("useInterstitialAd", self.useInterstitialAd);
  v.Value("useRewardedVideoAd", self.useRewardedVideoAd);
  v.Value("simpleBannerBG", self.simpleBannerBG);
}

// Makes these methods callable by name. The strings are independent of the C++ names, so renaming
// a method doesn't change the name callers use.
void MaxMediationManager::Methods(engine::MethodTable<MaxMediationManager>& m) {
  m.Add("InitializeMaxAdsSdk", &MaxMediationManager::InitializeMaxAdsSdk);
  m.Add("RequestAndShowBanner", &MaxMediationManager::RequestAndShowBanner);
  m.Add("HideBanner", &MaxMediationManager::HideBanner);
  m.Add("ShowMRec", &MaxMediationManager::ShowMRec);
  m.Add("HideMRec", &MaxMediationManager::HideMRec);
  m.Add("ShowAppOpenAdIfReady", &MaxMediationManager::ShowAppOpenAdIfReady);
}
