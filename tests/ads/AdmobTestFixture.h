// Shared fixture of the AdMob manager tests: a TestWorld with the simulated AdMob SDK in
// scripted mode (loads fill at the next frame unless forced otherwise, full-screen ads stay up
// until finished through the stage), a switch table with every row, and one persistent "Ads"
// object carrying the AdmobAdsManager. Every process-wide static is reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ads/AdsConfigManager.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "game/GameStatics.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneObject.h"
#include "platform/services/AdStage.h"
#include "platform/services/admob/SimulatedAdmob.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "tests/support/TestWorld.h"

namespace admobtest {

using services::AdFormat;
using services::LoadOutcome;
using services::ShowOutcome;
using P = AD_Placeholders;
using AppOpenType = AdmobAdsManager::AppOpenType;

// The switch table: every row, bool switches on except the ones named off here.
inline std::string SwitchRows() {
  std::string rows;
  for (size_t i = 0; i < kAD_PlaceholdersNames.size(); ++i) {
    std::string name = kAD_PlaceholdersNames[i];
    bool on = name != "HideAllAds" && name != "hideAllAdsInNewVersion" &&
              name != "canShowAppOpenOnResumeafterinterstitial" && name != "useNoInternetPanel";
    if (!rows.empty()) rows += ",";
    rows +=
        R"({"placeholderName": ")" + name + R"(", "boolValue": )" + (on ? "true" : "false") + "}";
  }
  return rows;
}

// Scene: the switch table first, then the ads object (extra components and children may be
// added: `adsComponents` are appended after the AdmobAdsManager, `objects` after the ads object).
inline std::string Scene(const std::string& admobFields = "", const std::string& adsComponents = "",
                         const std::string& objects = "") {
  std::string json =
      R"({"name": "Startup", "objects": [)"
      R"({"name": "RemoteConfig", "components": [{"type": "RemoteConfigManager", "remoteConfigVariables": [)" +
      SwitchRows() +
      R"(]}]},)"
      R"({"name": "Ads", "persistent": true, "components": [{"type": "AdmobAdsManager")" +
      (admobFields.empty() ? "" : ", " + admobFields) + "}" +
      (adsComponents.empty() ? "" : ", " + adsComponents) + "]}" +
      (objects.empty() ? "" : ", " + objects) + "]}";
  return json;
}

class AdmobTest : public ::testing::Test {
 protected:
  testsupport::TestWorld world;
  services::AdStage stage;
  services::admob::SimulatedAdmob sdk{world.engine().Queue(), stage, ScriptedSettings()};

  static services::ServiceSettings ScriptedSettings() {
    services::ServiceSettings s;
    s.scripted = true;
    return s;
  }

  void SetUp() override {
    world.ResetStatics();
    auto& loc = world.engine().Services();
    loc.Set<services::AdStage>(&stage);
    loc.Set<services::admob::AdmobSdk>(&sdk);
    loc.Set<services::admob::SimulatedAdmob>(&sdk);
  }
  void TearDown() override {
    world.engine().Services().Clear();
    world.ResetStatics();
  }

  // Loads the scene and runs its first frame (unit ids chosen). Configured fields may be set
  // in `configure` between creation and the first frame, as AdsConfigManager does.
  template <class F>
  void Start(const std::string& json, F configure) {
    std::string error;
    ASSERT_TRUE(world.Load(json, &error)) << error;
    ASSERT_TRUE(Admob()) << "no registered AdmobAdsManager";
    configure(*Admob());
    world.Frames(1);
  }
  void Start(const std::string& json = Scene(R"("useBannerAd": true)")) {
    Start(json, [](AdmobAdsManager&) {});
  }

  // Initialises the SDK through the manager and delivers the completion (and nothing after).
  void Initialise() {
    Admob()->InitializeAdmobAdsSdk();
    world.Frames(1);
    ASSERT_TRUE(Admob()->isAdmobInitialized);
  }

  AdmobAdsManager* Admob() const { return AdmobAdsManager::Instance().Get(); }
  RemoteConfigManager* Rc() const { return RemoteConfigManager::Instance.Get(); }

  void SetSwitch(P p, bool on) {
    for (auto& row : Rc()->remoteConfigVariables)
      if (row.placeholderName == p) row.boolValue = on;
  }
  bool SwitchValue(P p) const { return Rc()->GetRemoteConfigBoolValue(p).value_or(false); }
  void Offline() {
    world.engine().GetNetwork().SetOverride(engine::NetworkReachability::NotReachable);
  }
  void Online() {
    world.engine().GetNetwork().SetOverride(
        engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  }

  // Load requests the SDK saw for a format (unit ids in order).
  std::vector<std::string> LoadsOf(AdFormat format) const {
    std::vector<std::string> ids;
    for (const auto& load : sdk.Loads())
      if (load.format == format) ids.push_back(load.unitId);
    return ids;
  }
  size_t CountLoads(AdFormat format) const { return LoadsOf(format).size(); }

  // Index of the first console line equal to `text` at or after `from`, or -1.
  int IndexOf(const std::string& text, int from = 0) const {
    auto lines = world.Lines();
    for (int i = std::max(0, from); i < static_cast<int>(lines.size()); ++i)
      if (lines[i] == text) return i;
    return -1;
  }
  int IndexStartingWith(const std::string& prefix, int from = 0) const {
    auto lines = world.Lines();
    for (int i = std::max(0, from); i < static_cast<int>(lines.size()); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return i;
    return -1;
  }
  bool StageHasBanner(int width, int height) const {
    for (const auto& b : stage.Banners())
      if (b.network == "admob" && b.width == width && b.height == height) return true;
    return false;
  }
  bool AdmobFullScreenUp(AdFormat format) const {
    return stage.FullScreen() && stage.FullScreen()->network == "admob" &&
           stage.FullScreen()->format == format;
  }
};

}  // namespace admobtest
