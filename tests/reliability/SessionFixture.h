// A whole game session for fault injection: the program's own Session with the start-up scene,
// the operator settings of data/settings.json, the service simulations in their seeded (not
// scripted) mode, a fresh data folder, the console captured. Tests change the settings before
// Start() (policies, payload URL, ad mode) and drive the simulations through Hub().
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "analytics/FirebaseAnalytics.h"
#include "app/AppSettings.h"
#include "app/ServiceHub.h"
#include "app/Session.h"
#include "game/GameStatics.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "remoteconfig/RemoteConfigManager.h"

namespace reliability {

namespace fs = std::filesystem;

inline void ResetGameStatics() { GameStatics::ResetAll(); }

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    ResetGameStatics();
    engine::Console::SetStdout(false);
    engine::Console::ClearCapture();
    dataDir = fs::temp_directory_path() /
              ("nh-rel-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dataDir);
    std::string error;
    EXPECT_TRUE(app::LoadAppSettings(Root() + "/data/settings.json", settings, error)) << error;
    settings.services.seed = 11;
    settings.services.scripted = false;
  }
  ~SessionTest() override {
    session.reset();
    ResetGameStatics();
    fs::remove_all(dataDir);
  }

  static std::string Root() { return NH_SOURCE_DIR; }

  // Every format of both networks gets the same policy change.
  template <class F>
  void EachPolicy(F change) {
    using services::AdFormat;
    for (services::NetworkSettings* n : {&settings.services.admob, &settings.services.max})
      for (AdFormat f : {AdFormat::Banner, AdFormat::MRec, AdFormat::Interstitial,
                         AdFormat::Rewarded, AdFormat::RewardedInterstitial, AdFormat::AppOpen})
        change(n->Policy(f));
  }

  void Start(bool autoplay = false) {
    app::SessionOptions o;
    o.root = Root();
    o.dataDir = dataDir.string();
    o.autoplay = autoplay;
    session = std::make_unique<app::Session>();
    std::string error;
    ASSERT_TRUE(session->Start(o, settings, error)) << error;
  }
  engine::Engine& E() { return session->GetEngine(); }
  app::ServiceHub& Hub() { return session->Hub(); }

  // Runs frames of 1/60 s until `done` holds or `seconds` of real time passed; true if it held.
  template <class P>
  bool RunUntil(P done, double seconds) {
    double end = E().RealTime() + seconds;
    while (E().RealTime() < end) {
      if (done()) return true;
      session->Frame(1.0 / 60);
    }
    return done();
  }
  void Run(double seconds) {
    RunUntil([] { return false; }, seconds);
  }

  static int Count(const std::string& exact) {
    int n = 0;
    for (const auto& l : engine::Console::Lines()) n += l.text == exact;
    return n;
  }
  static int CountContaining(const std::string& part) {
    int n = 0;
    for (const auto& l : engine::Console::Lines()) n += l.text.find(part) != std::string::npos;
    return n;
  }
  static std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const auto& l : engine::Console::Lines())
      if (l.level == engine::LogLevel::Error) out.push_back(l.text);
    return out;
  }
  bool LevelComplete() const { return Count("Needle found! Level Complete.") > 0; }
  std::string Scene() { return E().Scenes().ActiveSceneName(); }

  fs::path dataDir;
  app::AppSettings settings;
  std::unique_ptr<app::Session> session;
};

}  // namespace reliability
