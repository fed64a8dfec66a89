// AdsConfigManager: the one place where every ad setting is entered (on its scene object, and
// overridden by the operator's "ads.*" settings from data/settings.json), and where the app's
// lifecycle meets the ads. At creation it hands ids, formats, positions and the MAX SDK key to
// AdmobAdsManager and MaxMediationManager on the same object; on its first frame it drives the
// start-up loading bar and the switch to the next scene; it runs the reachability check with the
// no-internet panel, holds app-open ads back after full-screen ads (AppOpenFlag / SetFlag), and
// shows an app-open ad on return from the background. Hooks: OnCreate, OnFirstFrame, OnAppPause,
// OnAppQuit, OnDestroy. Talks to both network managers, which call back into it through
// Instance, RemoteConfigManager and the scene manager. Its session-script commands are
// in qa/AdsConfigCommands.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ads/AdsType.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"

namespace engine {
class Settings;
}
class AdmobAdsManager;
class MaxMediationManager;

// The game's own banner positions, mapped to each network's codes at creation.
enum class BannerPositions : int32_t {
  TopCenter = 0,
  TopLeft = 1,
  TopRight = 2,
  Center = 3,
  BottomCenter = 4,
  BottomLeft = 5,
  BottomRight = 6,
};
inline constexpr std::array<const char*, 7> kBannerPositionsNames = {
    "TopCenter", "TopLeft", "TopRight", "Center", "BottomCenter", "BottomLeft", "BottomRight"};

class AdsConfigManager : public engine::Component {
 public:
  // ---- Settings (scene fields; "ads.*" operator settings override them, docs/settings.md) ----
  AdsType adType = AdsType::TestAds;  // passed to both network managers
  std::string AdmobTestAppId = "ca-app-pub-3940256099942544~3347511713";  // not read
  std::string MaxSDKId;                                                   // the MAX account key
  std::string AdmobAppId;                                                 // not read
  bool useAppOpenAd = false;
  bool showAppOpenOnResume = false;  // overwritten from the switch canShowAppOpenOnResume
  std::string maxAppOpenId, admobAppOpenId1, admobAppOpenId2;
  engine::Ref<engine::SceneObject> appOpenForegroundLoadingScreen;  // optional cover on resume
  bool useAdmobAppOpen = false;  // overwritten from the switch useAdmobAppOpen
  bool useBannerAd = false;
  BannerPositions bannerPosition = BannerPositions::BottomCenter;
  std::string maxBannerId, admobBannerId;
  engine::Ref<engine::SceneObject> bannerBg;  // optional backdrop behind the standard banner
  bool useAdaptiveAd = false;                 // the second slot: AdMob 300x250 banner or MAX MREC
  BannerPositions adaptivePosition = BannerPositions::BottomLeft;
  std::string maxAdaptiveId, admobAdaptiveId;
  bool useInterstitialAd = false;
  std::string maxInterstitialId, admobInterstitialId;
  bool useRewardedInterstitialAd = false;  // AdMob only
  std::string admobRewardedInterstitialId;
  engine::Ref<engine::SceneObject> timerPanel, rewardedGrantedPanel;  // optional
  engine::Ref<engine::Text> timerTxt;                                 // optional
  engine::Ref<engine::Button> skipRewardedInterBtn, claimRewardBtn;   // optional
  bool useRewardedVideoAd = false;                                    // MAX only
  std::string maxRewardedVideoId;
  bool useNoInternetPanel = false;                   // also gated by the switch useNoInternetPanel
  engine::Ref<engine::SceneObject> noInternetPanel;  // optional
  // Our start-up choice: the first frame runs CheckNetworkConnection once (default false).
  bool checkNetworkOnStart = false;
  bool isLoadNextScene = false;  // the first-frame routine loads SceneName
  std::string SceneName;
  float waitTime = 5;  // seconds of game time the loading bar takes to fill
  engine::Ref<engine::SceneObject> loadingScreen;  // optional, shown at start
  engine::Ref<engine::Image> loadingFillBar;       // required with loadingScreen or SceneName
  // The consent gate (ads/AdsConsent.h): ask the player before any ad starts (default off), and
  // the privacy policy the question links to (empty: the settings' "game.privacyUrl").
  bool consentRequired = false;
  std::string privacyPolicyUrl;
  // Taken from the same scene object at creation when left empty.
  engine::Ref<AdmobAdsManager> admobAdsManager;
  engine::Ref<MaxMediationManager> maxMediationManager;

  // ---- Run-time state ----
  static engine::Ref<AdsConfigManager> Instance;                // the one live manager
  engine::WaitSeconds wait_0_2{0.2}, wait_0_6{0.6}, wait_2{2};  // game time, reused
  bool checkNetworkOnly = false;  // once true, the reachability check never shows the panel
  bool skipAppOpenOnce = false;   // set by AdMob's app-open closed handler
  bool appOpenFlagCon = false;    // what the next SetFlag writes

  // Tests: forget the registered manager.
  static void ResetStatics();

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnAppPause(bool paused) override;  // the app-open-on-resume rule
  void OnAppQuit() override;              // "QUITTTTTTT", "Firstsession" = 1
  void OnDestroy() override;

  // Public; the facade forwards to it and the no-internet panel's retry button is bound to it.
  void CheckNetworkConnection();
  // `time` seconds of game time later, the resume app-open permission becomes `con`; a later
  // call replaces a pending one.
  void AppOpenFlag(bool con, float time);
  void SetFlag();
  void DisableAppOpenLoading();
  void InitializedRemoteConfig();
  void EnableDisableNoInternetPopup(bool status);
  engine::Routine LoadScene(std::string sceneName, float Time);  // Time: game seconds
  void SetupAdsPlacementBGs();

  // Applies the "ads.*" operator settings over the scene values; each bad value is a console
  // error naming the key, and the scene value stays. Run at the start of the creation hook.
  void ApplySettings(const engine::Settings& settings);

  static void Reflect(AdsConfigManager& self, engine::FieldVisitor& v);
  static void Methods(engine::MethodTable<AdsConfigManager>& m);

 private:
  void SetupInstance();
  void SetupAdmobAdsManagerReference();
  void SetupMaxMediationManagerReference();
  void ReadAppOpenSwitches();
  void ReportLiveIdsMissing() const;
  engine::Routine FirstFrame();
  engine::Routine CheckInternet();
  engine::Routine HideForegroundCoverAfter(double realSeconds);
};

// Checks the "ads.*" operator settings (as flattened from data/settings.json): every key known,
// every value of its type and range, and in live mode a MAX SDK key. False with "ads.KEY: what
// is wrong" in `error`. The program calls it at start, before the prefs are touched.
bool ValidateAdsSettings(const engine::Settings& settings, std::string& error);
// True when `key` ("ads", "ads.admob") names a section of ads settings rather than a field.
bool IsAdsSettingsSection(const std::string& key);
