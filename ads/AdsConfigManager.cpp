#include "ads/AdsConfigManager.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Settings.h"
#include "platform/engine/Tween.h"
#include "remoteconfig/RemoteConfigManager.h"

using engine::Console;
using P = AD_Placeholders;

engine::Ref<AdsConfigManager> AdsConfigManager::Instance;

namespace {

constexpr std::array<const char*, 2> kAdsTypeNames = {"TestAds", "LiveAds"};

// ---- BannerPositions to each network's position codes ----

using AdmobPos = services::admob::AdPosition;
using MaxPos = services::max::AdViewPosition;

// The AdMob standard banner: Center leaves the manager's own position.
std::optional<AdmobPos> AdmobBannerPosition(BannerPositions p) {
  switch (p) {
    case BannerPositions::TopCenter: return AdmobPos::Top;
    case BannerPositions::TopLeft: return AdmobPos::TopLeft;
    case BannerPositions::TopRight: return AdmobPos::TopRight;
    case BannerPositions::Center: return std::nullopt;
    case BannerPositions::BottomCenter: return AdmobPos::Bottom;
    case BannerPositions::BottomLeft: return AdmobPos::BottomLeft;
    case BannerPositions::BottomRight: return AdmobPos::BottomRight;
  }
  return std::nullopt;
}

std::optional<AdmobPos> AdmobAdaptivePosition(BannerPositions p) {
  if (p == BannerPositions::Center) return AdmobPos::Center;
  return AdmobBannerPosition(p);
}

// The MAX banner: Center leaves the manager's own position.
std::optional<MaxPos> MaxBannerPosition(BannerPositions p) {
  switch (p) {
    case BannerPositions::TopCenter: return MaxPos::TopCenter;
    case BannerPositions::TopLeft: return MaxPos::TopLeft;
    case BannerPositions::TopRight: return MaxPos::TopRight;
    case BannerPositions::Center: return std::nullopt;
    case BannerPositions::BottomCenter: return MaxPos::BottomCenter;
    case BannerPositions::BottomLeft: return MaxPos::BottomLeft;
    case BannerPositions::BottomRight: return MaxPos::BottomRight;
  }
  return std::nullopt;
}

std::optional<MaxPos> MaxMRecPosition(BannerPositions p) {
  if (p == BannerPositions::Center) return MaxPos::Centered;
  return MaxBannerPosition(p);
}

// ---- Operator settings ----

enum class Kind {
  Text, SceneName, Bool, Number, Mode, Position, Object, TextLabel, Image, Button, Admob, Max
};

struct Binding {
  const char* key;
  Kind kind;
  void* field;
};

// Every "ads.*" key and the field it sets (docs/settings.md lists them for the operator).
std::vector<Binding> Bindings(AdsConfigManager& m) {
  return {
      {"ads.mode", Kind::Mode, &m.adType},
      {"ads.maxSdkKey", Kind::Text, &m.MaxSDKId},
      {"ads.admob.appId", Kind::Text, &m.AdmobAppId},
      {"ads.admob.testAppId", Kind::Text, &m.AdmobTestAppId},
      {"ads.admob.appOpenId1", Kind::Text, &m.admobAppOpenId1},
      {"ads.admob.appOpenId2", Kind::Text, &m.admobAppOpenId2},
      {"ads.admob.bannerId", Kind::Text, &m.admobBannerId},
      {"ads.admob.adaptiveId", Kind::Text, &m.admobAdaptiveId},
      {"ads.admob.interstitialId", Kind::Text, &m.admobInterstitialId},
      {"ads.admob.rewardedInterstitialId", Kind::Text, &m.admobRewardedInterstitialId},
      {"ads.max.appOpenId", Kind::Text, &m.maxAppOpenId},
      {"ads.max.bannerId", Kind::Text, &m.maxBannerId},
      {"ads.max.mrecId", Kind::Text, &m.maxAdaptiveId},
      {"ads.max.interstitialId", Kind::Text, &m.maxInterstitialId},
      {"ads.max.rewardedVideoId", Kind::Text, &m.maxRewardedVideoId},
      {"ads.use.appOpen", Kind::Bool, &m.useAppOpenAd},
      {"ads.use.admobAppOpen", Kind::Bool, &m.useAdmobAppOpen},
      {"ads.use.appOpenOnResume", Kind::Bool, &m.showAppOpenOnResume},
      {"ads.use.banner", Kind::Bool, &m.useBannerAd},
      {"ads.use.adaptive", Kind::Bool, &m.useAdaptiveAd},
      {"ads.use.interstitial", Kind::Bool, &m.useInterstitialAd},
      {"ads.use.rewardedInterstitial", Kind::Bool, &m.useRewardedInterstitialAd},
      {"ads.use.rewardedVideo", Kind::Bool, &m.useRewardedVideoAd},
      {"ads.use.noInternetPanel", Kind::Bool, &m.useNoInternetPanel},
      {"ads.checkNetworkOnStart", Kind::Bool, &m.checkNetworkOnStart},
      {"ads.position.banner", Kind::Position, &m.bannerPosition},
      {"ads.position.adaptive", Kind::Position, &m.adaptivePosition},
      {"ads.loading.loadNextScene", Kind::Bool, &m.isLoadNextScene},
      {"ads.loading.sceneName", Kind::SceneName, &m.SceneName},
      {"ads.loading.waitTime", Kind::Number, &m.waitTime},
      {"ads.objects.loadingScreen", Kind::Object, &m.loadingScreen},
      {"ads.objects.loadingFillBar", Kind::Image, &m.loadingFillBar},
      {"ads.objects.appOpenForegroundLoadingScreen", Kind::Object, &m.appOpenForegroundLoadingScreen},
      {"ads.objects.bannerBg", Kind::Object, &m.bannerBg},
      {"ads.objects.noInternetPanel", Kind::Object, &m.noInternetPanel},
      {"ads.objects.timerPanel", Kind::Object, &m.timerPanel},
      {"ads.objects.rewardedGrantedPanel", Kind::Object, &m.rewardedGrantedPanel},
      {"ads.objects.timerTxt", Kind::TextLabel, &m.timerTxt},
      {"ads.objects.skipRewardedInterBtn", Kind::Button, &m.skipRewardedInterBtn},
      {"ads.objects.claimRewardBtn", Kind::Button, &m.claimRewardBtn},
      {"ads.objects.admobAdsManager", Kind::Admob, &m.admobAdsManager},
      {"ads.objects.maxMediationManager", Kind::Max, &m.maxMediationManager},
  };
}

bool IsComment(const std::string& key) {
  auto dot = key.rfind('.');
  return key.compare(dot == std::string::npos ? 0 : dot + 1, std::string::npos, "$comment") == 0;
}

std::optional<int> PositionFromName(const std::string& name) {
  for (size_t i = 0; i < kBannerPositionsNames.size(); ++i)
    if (name == kBannerPositionsNames[i]) return static_cast<int>(i);
  return std::nullopt;
}

const char* Expected(Kind kind) {
  switch (kind) {
    case Kind::Bool: return "expected true or false";
    case Kind::Number: return "expected a number of seconds, 0 or more";
    case Kind::Mode: return "expected \"test\" or \"live\"";
    case Kind::Position:
      return "expected one of TopCenter, TopLeft, TopRight, Center, BottomCenter, BottomLeft, "
             "BottomRight";
    case Kind::Text: return "expected a text";
    case Kind::SceneName: return "expected a scene name such as \"MainMenu\" (no path)";
    default: return "expected an object path such as \"/Ads/Panel\"";
  }
}

// Checks one value's type and range; an empty text is accepted (it means "not entered").
bool ValueIsValid(const engine::Settings& s, const Binding& b) {
  switch (b.kind) {
    case Kind::Bool: return s.GetBool(b.key).has_value();
    case Kind::Number: {
      auto n = s.GetNumber(b.key);
      return n && std::isfinite(*n) && *n >= 0;
    }
    case Kind::Mode: {
      auto t = s.GetString(b.key);
      return t && (*t == "test" || *t == "live");
    }
    case Kind::Position: {
      auto t = s.GetString(b.key);
      return t && (t->empty() || PositionFromName(*t));
    }
    case Kind::Text: return s.GetString(b.key).has_value();
    case Kind::SceneName: {
      auto t = s.GetString(b.key);
      return t && (t->empty() || engine::SceneManager::IsSceneName(*t));
    }
    default: {
      auto t = s.GetString(b.key);
      return t && (t->empty() || (*t)[0] == '/');
    }
  }
}

// The object at an absolute path "/Root/Child" among the loaded scenes, inactive ones included.
engine::SceneObject* FindByPath(engine::Engine& engine, const std::string& path) {
  if (path.size() < 2 || path[0] != '/') return nullptr;
  auto slash = path.find('/', 1);
  std::string rootName = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
  for (engine::SceneObject* root : engine.RootObjects()) {
    if (root->Name() != rootName) continue;
    if (rest.empty()) return root;
    if (engine::SceneObject* found = root->FindChild(rest)) return found;
  }
  return nullptr;
}

template <class T>
bool AssignComponent(engine::SceneObject* o, void* field) {
  T* c = o->GetComponent<T>();
  if (!c) return false;
  *static_cast<engine::Ref<T>*>(field) = c->template HandleAs<T>();
  return true;
}

}  // namespace

bool ValidateAdsSettings(const engine::Settings& settings, std::string& error) {
  AdsConfigManager shape;  // only for the key table
  auto bindings = Bindings(shape);
  for (const std::string& key : settings.Keys("ads.")) {
    if (IsComment(key)) continue;
    const Binding* b = nullptr;
    for (const auto& candidate : bindings)
      if (key == candidate.key) b = &candidate;
    if (!b) {
      error = key + ": unknown field (the ads fields are listed in docs/settings.md)";
      return false;
    }
    if (!ValueIsValid(settings, *b)) {
      error = key + ": " + Expected(b->kind);
      return false;
    }
  }
  if (settings.String("ads.mode", "test") == "live" && settings.String("ads.maxSdkKey", "").empty()) {
    error = "ads.maxSdkKey: live mode needs the MAX SDK key of the account";
    return false;
  }
  return true;
}

void AdsConfigManager::ApplySettings(const engine::Settings& settings) {
  for (const Binding& b : Bindings(*this)) {
    if (!settings.Has(b.key)) continue;
    if (!ValueIsValid(settings, b)) {
      Console::LogError(std::string("AdsConfigManager: settings ") + b.key + ": " + Expected(b.kind) +
                        "; the scene value stays");
      continue;
    }
    switch (b.kind) {
      case Kind::Bool: *static_cast<bool*>(b.field) = *settings.GetBool(b.key); continue;
      case Kind::Number:
        *static_cast<float*>(b.field) = static_cast<float>(*settings.GetNumber(b.key));
        continue;
      case Kind::Mode:
        *static_cast<AdsType*>(b.field) =
            *settings.GetString(b.key) == "live" ? AdsType::LiveAds : AdsType::TestAds;
        continue;
      default: break;
    }
    const std::string text = *settings.GetString(b.key);
    if (text.empty()) continue;  // not entered: the scene value stays
    if (b.kind == Kind::Text || b.kind == Kind::SceneName) {
      *static_cast<std::string*>(b.field) = text;
      continue;
    }
    if (b.kind == Kind::Position) {
      *static_cast<BannerPositions*>(b.field) = static_cast<BannerPositions>(*PositionFromName(text));
      continue;
    }
    engine::SceneObject* o = FindByPath(GetEngine(), text);
    bool ok = o != nullptr;
    if (ok) {
      switch (b.kind) {
        case Kind::Object: *static_cast<engine::Ref<engine::SceneObject>*>(b.field) = o->Handle(); break;
        case Kind::TextLabel: ok = AssignComponent<engine::Text>(o, b.field); break;
        case Kind::Image: ok = AssignComponent<engine::Image>(o, b.field); break;
        case Kind::Button: ok = AssignComponent<engine::Button>(o, b.field); break;
        case Kind::Admob: ok = AssignComponent<AdmobAdsManager>(o, b.field); break;
        case Kind::Max: ok = AssignComponent<MaxMediationManager>(o, b.field); break;
        default: break;
      }
    }
    if (!ok)
      Console::LogError(std::string("AdsConfigManager: settings ") + b.key + ": no " +
                        (o ? "fitting component on the object" : "object") + " at \"" + text +
                        "\"; the scene value stays");
  }
}

void AdsConfigManager::ReportLiveIdsMissing() const {
  if (adType != AdsType::LiveAds) return;
  struct Need {
    bool used;
    const std::string& id;
    const char* key;
  };
  const Need needs[] = {
      {true, MaxSDKId, "ads.maxSdkKey"},
      {useAppOpenAd, maxAppOpenId, "ads.max.appOpenId"},
      {useAppOpenAd, admobAppOpenId1, "ads.admob.appOpenId1"},
      {useBannerAd, maxBannerId, "ads.max.bannerId"},
      {useBannerAd, admobBannerId, "ads.admob.bannerId"},
      {useAdaptiveAd, maxAdaptiveId, "ads.max.mrecId"},
      {useAdaptiveAd, admobAdaptiveId, "ads.admob.adaptiveId"},
      {useInterstitialAd, maxInterstitialId, "ads.max.interstitialId"},
      {useInterstitialAd, admobInterstitialId, "ads.admob.interstitialId"},
      {useRewardedInterstitialAd, admobRewardedInterstitialId, "ads.admob.rewardedInterstitialId"},
      {useRewardedVideoAd, maxRewardedVideoId, "ads.max.rewardedVideoId"},
  };
  for (const Need& n : needs) {
    if (!n.used) continue;
    // The start-up scene carries test-mode values; live ads need the account's own.
    if (n.id.empty())
      Console::LogError(std::string("AdsConfigManager: live ads, but ") + n.key +
                        " is empty: set it in data/settings.json");
    else if (services::admob::IsTestUnitId(n.id) || services::max::IsTestUnitId(n.id))
      Console::LogError(std::string("AdsConfigManager: live ads, but ") + n.key +
                        " is a test unit id: set the live one in data/settings.json");
  }
}

// ---- Registration and hand-over ----

void AdsConfigManager::ResetStatics() {
  Instance.Reset();
  ClearHooks();
}

void AdsConfigManager::OnCreate() {
  ApplySettings(GetEngine().GetSettings());
  SetupInstance();
  SetupAdmobAdsManagerReference();
  SetupMaxMediationManagerReference();
  if (Instance.Get() == this) ReportLiveIdsMissing();
}

void AdsConfigManager::SetupInstance() {
  if (Instance && Instance.Get() != this) {
    // A duplicate: only this component goes; its settings still reach its own object's managers.
    GetEngine().Destroy(this);
    return;
  }
  Instance = HandleAs<AdsConfigManager>();
  GetEngine().KeepAcrossSceneLoads(&Object());
  // The network managers reach this object through their hooks, always the live instance.
  AdmobAdsManager::adsConfigHooks.AppOpenFlag = [](bool con, float time) {
    if (auto config = Instance) config->AppOpenFlag(con, time);
  };
  AdmobAdsManager::adsConfigHooks.SetSkipAppOpenOnce = [] {
    if (auto config = Instance) config->skipAppOpenOnce = true;
  };
  MaxMediationManager::adsConfigHooks.AppOpenFlag = [](bool con, float time) {
    if (auto config = Instance) config->AppOpenFlag(con, time);
  };
  MaxMediationManager::adsConfigHooks.DisableAppOpenLoading = [] {
    if (auto config = Instance) config->DisableAppOpenLoading();
  };
  Kova_AdsManager::adsConfigHooks.CheckNetworkConnection = [] {
    if (auto config = Instance) config->CheckNetworkConnection();
  };
}

void AdsConfigManager::ClearHooks() {
  AdmobAdsManager::adsConfigHooks = {};
  MaxMediationManager::adsConfigHooks = {};
  Kova_AdsManager::adsConfigHooks = {};
}

void AdsConfigManager::OnDestroy() {
  if (Instance.Get() != this) return;
  Instance.Reset();
  ClearHooks();
}

void AdsConfigManager::SetupAdmobAdsManagerReference() {
  if (!admobAdsManager)
    if (auto* found = GetComponent<AdmobAdsManager>()) admobAdsManager = found->HandleAs<AdmobAdsManager>();
  if (AdmobAdsManager* admob = admobAdsManager.Get()) {
    admob->AdsType = adType;
    if (useAppOpenAd) {
      admob->admobAppOpenId1 = admobAppOpenId1;
      admob->admobAppOpenId2 = admobAppOpenId2;
      admob->useAppOpenAd = true;
    }
    if (useBannerAd) {
      admob->admobBannerId = admobBannerId;
      admob->useBannerAd = true;
      if (auto pos = AdmobBannerPosition(bannerPosition)) admob->bannerPosition = *pos;
    }
    if (useAdaptiveAd) {
      admob->admobAdaptiveId = admobAdaptiveId;
      admob->useAdaptiveAd = true;
      if (auto pos = AdmobAdaptivePosition(adaptivePosition)) admob->adaptiveBannerPosition = *pos;
    }
    if (useRewardedInterstitialAd) {
      admob->admobRewardedInterstitialId = admobRewardedInterstitialId;
      admob->useRewardedInterstitialAd = true;
    }
    if (useInterstitialAd) admob->admobInterstitialId_Two_Gb = admobInterstitialId;
  } else {
    Console::LogError("AdsConfigManager: no AdmobAdsManager on \"" + Object().Name() +
                      "\"; the AdMob settings are not handed over");
  }
  ReadAppOpenSwitches();
}

void AdsConfigManager::SetupMaxMediationManagerReference() {
  if (!maxMediationManager)
    if (auto* found = GetComponent<MaxMediationManager>())
      maxMediationManager = found->HandleAs<MaxMediationManager>();
  MaxMediationManager* max = maxMediationManager.Get();
  if (!max) {
    Console::LogError("AdsConfigManager: no MaxMediationManager on \"" + Object().Name() +
                      "\"; the MAX settings are not handed over");
    return;
  }
  max->adType = adType;
  max->maxSdkKey = MaxSDKId;
  if (useAppOpenAd) {
    max->appOpenId = maxAppOpenId;
    max->useAppOpenAd = true;
  }
  if (useBannerAd) {
    max->useBannerAd = true;
    max->maxBannerId = maxBannerId;
    if (auto pos = MaxBannerPosition(bannerPosition)) max->bannerPos = *pos;
  }
  if (useAdaptiveAd) {
    max->mrecAdUnitId = maxAdaptiveId;
    max->useAdaptiveAd = true;
    if (auto pos = MaxMRecPosition(adaptivePosition)) max->mRecPos = *pos;
  }
  if (useInterstitialAd) {
    max->maxInterstitialId = maxInterstitialId;
    max->useInterstitialAd = true;
  }
  if (useRewardedVideoAd) {
    max->rewardedVideoId = maxRewardedVideoId;
    max->useRewardedVideoAd = true;
  }
}

void AdsConfigManager::ReadAppOpenSwitches() {
  if (!RemoteConfigManager::Instance) {
    // The scene must create the switch table first; without it the scene values stay.
    Console::LogError(
        "AdsConfigManager: no RemoteConfigManager exists yet; useAdmobAppOpen and "
        "showAppOpenOnResume keep their scene values");
    return;
  }
  if (auto v = RemoteConfigManager::Switch(P::useAdmobAppOpen)) useAdmobAppOpen = *v;
  if (auto v = RemoteConfigManager::Switch(P::canShowAppOpenOnResume)) showAppOpenOnResume = *v;
}

// ---- First frame: loading bar, next scene, backdrops ----

void AdsConfigManager::OnFirstFrame() {
  StartRoutine(FirstFrame());
  if (checkNetworkOnStart) CheckNetworkConnection();
}

engine::Routine AdsConfigManager::FirstFrame() {
  if (loadingScreen) {
    if (loadingFillBar) loadingFillBar->SetFill(0);
    loadingScreen->SetActive(true);
  }
  co_await wait_0_6;
  if (isLoadNextScene && !SceneName.empty()) StartRoutine(LoadScene(SceneName, waitTime));
  co_await engine::WaitRealSeconds{3};
  SetupAdsPlacementBGs();
}

engine::Routine AdsConfigManager::LoadScene(std::string sceneName, float Time) {
  if (loadingFillBar) {
    loadingFillBar->SetFill(0);
    GetEngine().Tweens().FillTo(loadingFillBar, 1, Time, engine::Ease::Linear);
  }
  co_await engine::WaitSeconds{Time};
  GetEngine().Scenes().LoadScene(sceneName);
}

void AdsConfigManager::SetupAdsPlacementBGs() {
  auto rc = RemoteConfigManager::Instance;
  if (!rc || !RemoteConfigManager::Switch(P::canShowBanner).value_or(false) || !bannerBg) return;
  auto admobBanner = RemoteConfigManager::Switch(P::useAdomobBanner);
  if (!admobBanner) return;
  if (*admobBanner) {
    if (admobAdsManager) admobAdsManager->simpleBanner = bannerBg;
  } else if (maxMediationManager) {
    maxMediationManager->simpleBannerBG = bannerBg;
  }
  if (auto v = RemoteConfigManager::Switch(P::useAdmobAppOpen)) useAdmobAppOpen = *v;
  if (auto v = RemoteConfigManager::Switch(P::canShowAppOpenOnResume)) showAppOpenOnResume = *v;
  if (!RemoteConfigManager::Switch(P::canShowRewardedInterstitial).value_or(false) || !useRewardedInterstitialAd) return;
  AdmobAdsManager* admob = admobAdsManager.Get();
  if (!admob) return;
  if (timerPanel) admob->timerPanel = timerPanel;
  if (rewardedGrantedPanel) admob->rewardedGrantedPanel = rewardedGrantedPanel;
  if (timerTxt) admob->timerTxt = timerTxt;
  if (skipRewardedInterBtn) admob->skipRewardedInterBtn = skipRewardedInterBtn;
  if (claimRewardBtn) admob->claimRewardBtn = claimRewardBtn;
}

// ---- Reachability and the no-internet panel ----

void AdsConfigManager::CheckNetworkConnection() {
  // Without the switch (no table or no row) the panel is never shown.
  if (!RemoteConfigManager::Switch(P::useNoInternetPanel).value_or(false) || !useNoInternetPanel) checkNetworkOnly = true;
  StartRoutine(CheckInternet());
}

engine::Routine AdsConfigManager::CheckInternet() {
  co_await wait_0_2;
  engine::Network& network = GetEngine().GetNetwork();
  if (!network.IsReachable() && !checkNetworkOnly) EnableDisableNoInternetPopup(true);
  while (true) {
    if (network.IsReachable()) {
      EnableDisableNoInternetPopup(false);
      InitializedRemoteConfig();
      co_await wait_0_6;
      co_return;
    }
    co_await wait_2;
  }
}

void AdsConfigManager::EnableDisableNoInternetPopup(bool status) {
  if (noInternetPanel) noInternetPanel->SetActive(status);
}

void AdsConfigManager::InitializedRemoteConfig() {
  auto rc = RemoteConfigManager::Instance;
  if (rc && !rc->isInitialized) rc->StartFetchRoutine();
}

// ---- App-open on resume and the post-ad hold ----

void AdsConfigManager::OnAppPause(bool paused) {
  if (paused) return;
  Console::Log("APP RESUMED");
  AdmobAdsManager* admob = admobAdsManager.Get();
  MaxMediationManager* max = maxMediationManager.Get();
  bool admobReady = admob && admob->isAdmobInitialized;
  bool maxReady = max && max->isMaxSdkInitialized;
  if (!admobReady && !maxReady) return;
  if (!RemoteConfigManager::Instance || !RemoteConfigManager::Switch(P::canShowAppOpenOnResume).value_or(false)) return;
  if (!admob || !admob->appOpenFlagAdmob) return;
  if (skipAppOpenOnce) {
    Console::Log("Skip AppOpen (recent ad)");
    skipAppOpenOnce = false;
    return;
  }
  if (admob->rewardedInterstitialViewState == AdsViewState::IsShowing) return;
  if (max && (max->InterstitialViewState == AdViewState::IsShowing ||
              max->RewardedViewState == AdViewState::IsShowing))
    return;
  if (appOpenForegroundLoadingScreen) {
    appOpenForegroundLoadingScreen->SetActive(true);
    StartRoutine(HideForegroundCoverAfter(4));
  }
  Console::Log("Showing AppOpen Ad");
  admob->ShowAppOpen(AdmobAdsManager::AppOpenType::Start);
}

engine::Routine AdsConfigManager::HideForegroundCoverAfter(double realSeconds) {
  co_await engine::WaitRealSeconds{realSeconds};
  if (appOpenForegroundLoadingScreen) appOpenForegroundLoadingScreen->SetActive(false);
}

void AdsConfigManager::AppOpenFlag(bool con, float time) {
  appOpenFlagCon = con;
  CancelInvoke("SetFlag");
  Invoke("SetFlag", time, [this] { SetFlag(); });
}

void AdsConfigManager::SetFlag() {
  if (useAdmobAppOpen) {
    if (admobAdsManager) admobAdsManager->appOpenFlagAdmob = appOpenFlagCon;
  } else if (maxMediationManager) {
    maxMediationManager->appOpenFlagMax = appOpenFlagCon;
  }
}

void AdsConfigManager::DisableAppOpenLoading() {
  if (appOpenForegroundLoadingScreen) appOpenForegroundLoadingScreen->SetActive(false);
}

void AdsConfigManager::OnAppQuit() {
  Console::Log("QUITTTTTTT");
  GetEngine().GetPrefs().SetInt("Firstsession", 1);
}

// ---- Scene fields and handlers ----

void AdsConfigManager::Reflect(AdsConfigManager& self, engine::FieldVisitor& v) {
  v.Value("adType", self.adType, kAdsTypeNames);
  v.Value("AdmobTestAppId", self.AdmobTestAppId);
  v.Value("MaxSDKId", self.MaxSDKId);
  v.Value("AdmobAppId", self.AdmobAppId);
  v.Value("useAppOpenAd", self.useAppOpenAd);
  v.Value("showAppOpenOnResume", self.showAppOpenOnResume);
  v.Value("maxAppOpenId", self.maxAppOpenId);
  v.Value("admobAppOpenId1", self.admobAppOpenId1);
  v.Value("admobAppOpenId2", self.admobAppOpenId2);
  v.Value("appOpenForegroundLoadingScreen", self.appOpenForegroundLoadingScreen);
  v.Value("useAdmobAppOpen", self.useAdmobAppOpen);
  v.Value("useBannerAd", self.useBannerAd);
  v.Value("bannerPosition", self.bannerPosition, kBannerPositionsNames);
  v.Value("maxBannerId", self.maxBannerId);
  v.Value("admobBannerId", self.admobBannerId);
  v.Value("bannerBg", self.bannerBg);
  v.Value("useAdaptiveAd", self.useAdaptiveAd);
  v.Value("adaptivePosition", self.adaptivePosition, kBannerPositionsNames);
  v.Value("maxAdaptiveId", self.maxAdaptiveId);
  v.Value("admobAdaptiveId", self.admobAdaptiveId);
  v.Value("useInterstitialAd", self.useInterstitialAd);
  v.Value("maxInterstitialId", self.maxInterstitialId);
  v.Value("admobInterstitialId", self.admobInterstitialId);
  v.Value("useRewardedInterstitialAd", self.useRewardedInterstitialAd);
  v.Value("admobRewardedInterstitialId", self.admobRewardedInterstitialId);
  v.Value("timerPanel", self.timerPanel);
  v.Value("rewardedGrantedPanel", self.rewardedGrantedPanel);
  v.Value("timerTxt", self.timerTxt);
  v.Value("skipRewardedInterBtn", self.skipRewardedInterBtn);
  v.Value("claimRewardBtn", self.claimRewardBtn);
  v.Value("useRewardedVideoAd", self.useRewardedVideoAd);
  v.Value("maxRewardedVideoId", self.maxRewardedVideoId);
  v.Value("useNoInternetPanel", self.useNoInternetPanel);
  v.Value("noInternetPanel", self.noInternetPanel);
  v.Value("checkNetworkOnStart", self.checkNetworkOnStart);
  v.Value("isLoadNextScene", self.isLoadNextScene);
  v.Value("SceneName", self.SceneName);
  v.Value("waitTime", self.waitTime);
  v.Value("loadingScreen", self.loadingScreen);
  v.Value("loadingFillBar", self.loadingFillBar);
  v.Value("admobAdsManager", self.admobAdsManager);
  v.Value("maxMediationManager", self.maxMediationManager);
}

void AdsConfigManager::Methods(engine::MethodTable<AdsConfigManager>& m) {
  m.Add("CheckNetworkConnection", &AdsConfigManager::CheckNetworkConnection);
  m.Add("DisableAppOpenLoading", &AdsConfigManager::DisableAppOpenLoading);
}
