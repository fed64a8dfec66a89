// Fixture for the MAX manager tests: a TestWorld with the simulated MAX, Firebase and SolarEngine
// SDKs in scripted mode (zero latency, no self-closing ads, outcomes forced by the test), and a
// scene with the switch table, the MAX manager (test ids, every format used), a banner backdrop
// and, on request, the AdMob manager and the two analytics components. Every process-wide static
// is reset before the scene loads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "analytics/FirebaseAnalytics.h"
#include "game/GameStatics.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Network.h"
#include "platform/services/AdStage.h"
#include "platform/services/firebase/SimulatedFirebaseAnalytics.h"
#include "platform/services/max/SimulatedMax.h"
#include "platform/services/solarengine/SimulatedSolarEngine.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "tests/support/TestWorld.h"

// Readable states in test failures.
inline void PrintTo(AdViewState state, std::ostream* os) { *os << AdViewStateName(state); }

namespace maxtest {

using P = AD_Placeholders;
using services::AdFormat;
using services::LoadOutcome;

inline constexpr double kDt = 0.05;  // real seconds per test frame

struct SceneOptions {
  bool admob = false;      // an AdmobAdsManager on its own object "Admob"
  bool analytics = false;  // FirebaseAnalytics and SolarEngineManager on "Analytics"
  // A real AdsConfigManager after the MAX manager on "Ads" (with the same SDK key, so that its
  // hand-over keeps it), to read the post-ad holds off.
  bool adsConfig = false;
  std::string managerFields =
      "\"maxSdkKey\": \"simulated-key\", \"useBannerAd\": true, "
      "\"useAdaptiveAd\": true, \"useAppOpenAd\": true, "
      "\"useInterstitialAd\": true, \"useRewardedVideoAd\": true, "
      "\"rewardedVideoId\": \"live-rewarded\", "
      "\"simpleBannerBG\": \"/BannerBG\"";
  int capTime = 5;  // interstitialCapTime
};

// Default switches: every MAX format allowed, AdMob used for nothing, rewarded interstitial off.
inline std::map<P, bool> DefaultSwitches() {
  return {{P::canShowBanner, true},
          {P::useAdomobBanner, false},
          {P::canShowAppOpen, true},
          {P::useAdmobAppOpen, false},
          {P::canShowInterstitial, true},
          {P::useMenuInterstitial, true},
          {P::useGameplayInterstitial, true},
          {P::canShowRewarded, true},
          {P::canShowRewardedInterstitial, false},
          {P::canShowAdoptiveBanner, true},
          {P::useAdmobAdaptive, false},
          {P::HideAllAds, false},
          {P::canShowAppOpenOnResume, false},
          {P::useNoInternetPanel, false},
          {P::canShowAppOpenOnResumeafterinterstitial, false},
          {P::hideAllAdsInNewVersion, false},
          {P::canShowAdmobAppOpenOnResumeafterinterstitial, false}};
}

inline std::string Scene(const SceneOptions& o) {
  std::string rows;
  auto switches = DefaultSwitches();
  for (size_t k = 0; k < kAD_PlaceholdersNames.size(); ++k) {
    auto p = static_cast<P>(k);
    std::string row = "{\"placeholderName\": \"" + std::string(kAD_PlaceholdersNames[k]) + "\", ";
    if (p == P::interstitialCapTime)
      row +=
          "\"variableType\": \"IntegerType\", \"integerValue\": " + std::to_string(o.capTime) + "}";
    else if (p == P::ads_disable_version)
      row += "\"variableType\": \"FloatType\", \"floatValue\": 0}";
    else
      row += std::string("\"variableType\": \"BoolType\", \"boolValue\": ") +
             (switches[p] ? "true" : "false") + "}";
    rows += (k ? ",\n" : "") + row;
  }
  std::string s =
      "{\"name\": \"MaxTest\", \"objects\": [\n"
      "{\"name\": \"RC\", \"components\": [{\"type\": \"RemoteConfigManager\", "
      "\"remoteConfigVariables\": [" +
      rows +
      "]}]},\n"
      "{\"name\": \"BannerBG\", \"active\": false},\n"
      "{\"name\": \"Ads\", \"components\": [{\"type\": \"MaxMediationManager\", " +
      o.managerFields + "}" +
      (o.adsConfig ? std::string(", {\"type\": \"AdsConfigManager\", \"MaxSDKId\": "
                                 "\"simulated-key\"") +
                         (o.admob ? ", \"admobAdsManager\": \"/Admob\"" : "") + "}"
                   : std::string()) +
      "]}";
  if (o.admob) s += ",\n{\"name\": \"Admob\", \"components\": [{\"type\": \"AdmobAdsManager\"}]}";
  if (o.analytics)
    s += ",\n{\"name\": \"Analytics\", \"components\": [{\"type\": \"FirebaseAnalytics\"}, "
         "{\"type\": \"SolarEngineManager\", \"appId\": \"simkey01\"}]}";
  return s + "\n]}";
}

class MaxFixture : public ::testing::Test {
 public:  // table cases reach the helpers through the fixture
  MaxFixture() {
    world.ResetStatics();
    settings.scripted = true;
    auto& e = world.engine();
    auto clock = [&e] { return e.RealTime(); };
    stage.SetClock(clock);
    max = std::make_unique<services::max::SimulatedMax>(e.Queue(), stage, settings);
    firebase = std::make_unique<services::firebase::SimulatedFirebaseAnalytics>(AnalyticsPath(),
                                                                                settings, clock);
    solar = std::make_unique<services::solarengine::SimulatedSolarEngine>(
        e.Queue(), AnalyticsPath(), settings, clock);
    auto& loc = e.Services();
    loc.Set<services::AdStage>(&stage);
    loc.Set<services::max::MaxSdk>(max.get());
    loc.Set<services::max::SimulatedMax>(max.get());
    loc.Set<services::firebase::FirebaseAnalyticsSdk>(firebase.get());
    loc.Set<services::firebase::SimulatedFirebaseAnalytics>(firebase.get());
    loc.Set<services::solarengine::SolarEngineSdk>(solar.get());
    loc.Set<services::solarengine::SimulatedSolarEngine>(solar.get());
  }
  ~MaxFixture() override {
    world.engine().Services().Clear();
    world.ResetStatics();
  }

  std::string AnalyticsPath() const { return (world.DataDir() / "analytics.jsonl").string(); }

  void Load(const SceneOptions& o = {}) {
    std::string error;
    ASSERT_TRUE(world.Load(Scene(o), &error)) << error;
  }
  // Loads the scene and runs until MAX has reported ready (first frame, then the notification).
  void LoadReady(const SceneOptions& o = {}) {
    Load(o);
    world.Frames(2, kDt);
    ASSERT_NE(Manager(), nullptr);
    ASSERT_TRUE(Manager()->isMaxSdkInitialized);
  }
  void Run(double realSeconds) { world.Frames(static_cast<int>(realSeconds / kDt + 0.5), kDt); }
  void Frame() { world.Frames(1, kDt); }

  MaxMediationManager* Manager() { return MaxMediationManager::Instance().Get(); }
  static void SetSwitch(P p, bool value) {
    for (auto& row : RemoteConfigManager::Instance->remoteConfigVariables)
      if (row.placeholderName == p) row.boolValue = value;
  }
  void Offline() {
    world.engine().GetNetwork().SetOverride(engine::NetworkReachability::NotReachable);
  }
  bool BackdropActive() { return world.FindAny("BannerBG")->ActiveSelf(); }
  int Ladder() const { return Kova_AdsManager::AdLoadPreference; }
  // Runs frames until Firebase's worker-thread completion has set the flag (or gives up).
  void WaitFirebaseReady() {
    for (int i = 0; i < 400 && !FirebaseAnalytics::isInitialized; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      world.Frames(1, 0);
    }
    world.Frames(1, 0);  // its console line is posted to the frame thread
    ASSERT_TRUE(FirebaseAnalytics::isInitialized);
  }
  // Lines of the analytics file.
  std::vector<std::string> AnalyticsLines() const {
    std::vector<std::string> out;
    std::ifstream in(AnalyticsPath());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  int AnalyticsCount(const std::string& part) const {
    int n = 0;
    for (const auto& l : AnalyticsLines()) n += l.find(part) != std::string::npos;
    return n;
  }

  testsupport::TestWorld world;
  services::ServiceSettings settings;
  services::AdStage stage;
  std::unique_ptr<services::max::SimulatedMax> max;
  std::unique_ptr<services::firebase::SimulatedFirebaseAnalytics> firebase;
  std::unique_ptr<services::solarengine::SimulatedSolarEngine> solar;
};

}  // namespace maxtest
