// The whole start-up with both networks in the seeded (not scripted) simulation: MAX initialised,
// callbacks registered, app-open loaded 0.2 s later, ladder at 0, AdMob initialised 2 s later,
// the first banner, then the ladder climbing through interstitial, rewarded interstitial,
// rewarded video and MREC; every MAX revenue notification leaves one Firebase "ad_impression"
// line and one SolarEngine report in the analytics file.
#include <gtest/gtest.h>

#include "platform/engine/Log.h"
#include "platform/services/admob/SimulatedAdmob.h"
#include "tests/ads/MaxTestFixture.h"

using namespace maxtest;

namespace {

class MaxStartupSession : public ::testing::Test {
 public:
  MaxStartupSession() {
    world.ResetStatics();
    settings.seed = 7;
    auto& e = world.engine();
    auto clock = [&e] { return e.RealTime(); };
    engine::Console::SetClock(clock);
    stage.SetClock(clock);
    std::string path = (world.DataDir() / "analytics.jsonl").string();
    admob = std::make_unique<services::admob::SimulatedAdmob>(e.Queue(), stage, settings);
    max = std::make_unique<services::max::SimulatedMax>(e.Queue(), stage, settings);
    firebase =
        std::make_unique<services::firebase::SimulatedFirebaseAnalytics>(path, settings, clock);
    firebase->SetCheckLatencySeconds(0);
    solar = std::make_unique<services::solarengine::SimulatedSolarEngine>(e.Queue(), path, settings,
                                                                          clock);
    auto& loc = e.Services();
    loc.Set<services::AdStage>(&stage);
    loc.Set<services::admob::AdmobSdk>(admob.get());
    loc.Set<services::max::MaxSdk>(max.get());
    loc.Set<services::firebase::FirebaseAnalyticsSdk>(firebase.get());
    loc.Set<services::solarengine::SolarEngineSdk>(solar.get());
    for (auto* signal : {&max->banner.OnAdRevenuePaidEvent, &max->mrec.OnAdRevenuePaidEvent,
                         &max->interstitial.OnAdRevenuePaidEvent,
                         &max->rewarded.OnAdRevenuePaidEvent, &max->appOpen.OnAdRevenuePaidEvent})
      signal->Connect([this](const std::string&, const services::max::AdInfo&) { ++revenues; });
  }
  ~MaxStartupSession() override {
    world.engine().Services().Clear();
    engine::Console::SetClock(nullptr);
    world.ResetStatics();
  }
  // Real time of the first console line of this test equal to `text` at or after `after`; -1
  // when none (lines of earlier tests in the same program are not read).
  double TimeOf(const std::string& text, double after = 0) const {
    const auto& lines = engine::Console::Lines();
    const size_t first = engine::Console::FirstIndex();
    for (size_t i = 0; i < lines.size(); ++i)
      if (first + i >= firstLine && lines[i].text == text && lines[i].realTime >= after - 1e-9)
        return lines[i].realTime;
    return -1;
  }
  int AnalyticsCount(const std::string& part) const {
    std::ifstream in((world.DataDir() / "analytics.jsonl").string());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
  }

  testsupport::TestWorld world;
  const size_t firstLine = engine::Console::TotalLines();
  services::ServiceSettings settings;
  services::AdStage stage;
  std::unique_ptr<services::admob::SimulatedAdmob> admob;
  std::unique_ptr<services::max::SimulatedMax> max;
  std::unique_ptr<services::firebase::SimulatedFirebaseAnalytics> firebase;
  std::unique_ptr<services::solarengine::SimulatedSolarEngine> solar;
  int revenues = 0;
};

TEST_F(MaxStartupSession, StartUpOrderLadderClimbAndOneReportPerRevenueNotification) {
  std::string scene = Scene({.analytics = true});
  // The AdMob manager sits on the ads object next to the MAX manager.
  scene.replace(scene.find("{\"type\": \"MaxMediationManager\""), 0,
                "{\"type\": \"AdmobAdsManager\"}, ");
  std::string error;
  ASSERT_TRUE(world.Load(scene, &error)) << error;
  world.Frames(1, 1.0 / 60);
  for (int i = 0; i < 400 && !FirebaseAnalytics::isInitialized; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    world.Frames(1, 0);
  }
  ASSERT_TRUE(FirebaseAnalytics::isInitialized);

  int ladderAt4 = -1;
  for (int frame = 0; frame < 60 * 30 && ladderAt4 < 0; ++frame) {
    world.Frames(1, 1.0 / 60);
    if (Kova_AdsManager::AdLoadPreference == 4) ladderAt4 = frame;
  }
  ASSERT_GE(ladderAt4, 0) << "the ladder did not reach 4";
  Kova_AdsManager::ShowAdaptiveBanner();  // the MREC may load from ladder 4 on
  world.Seconds(2);
  // Full-screen ads: they close by themselves in the seeded simulation and report revenue.
  Kova_AdsManager::ShowInterstitial(P::useGameplayInterstitial, false);
  world.Seconds(7);
  int rewards = 0;
  Kova_AdsManager::ShowRewardedVideo([&rewards] { ++rewards; });
  world.Seconds(17);

  double ready = TimeOf("MaxSDK Initialized");
  ASSERT_GT(TimeOf("MaxSDK int"), -1);
  ASSERT_GT(ready, TimeOf("MaxSDK int"));
  EXPECT_NEAR(TimeOf("LoadMaxApppOpen", ready) - ready, 0.2, 1.0 / 60 + 1e-6);
  double admobInit = TimeOf("InitializeAdmobAdsSdk", ready);
  EXPECT_NEAR(admobInit - ready, 2.0, 1.0 / 60 + 1e-6);
  double firstBanner = TimeOf("MaxBanner after returnIdle", admobInit);
  EXPECT_GE(firstBanner, TimeOf("Admob_Initialized", admobInit));  // in the same handler
  double ladder1 = TimeOf("loadInterBymaxbanner1", firstBanner);
  double interRequest = TimeOf("MaxSDK intercall", ladder1);
  double rewardedInter = TimeOf("loadrwdInterBymaxinter", interRequest);
  double rewardedVideo = TimeOf("LoadMaxVideo", rewardedInter);
  double mrec = TimeOf("LoadMerc", rewardedVideo);
  EXPECT_TRUE(ladder1 > firstBanner && interRequest > ladder1 && rewardedInter > interRequest &&
              rewardedVideo >= rewardedInter && mrec > rewardedVideo)
      << firstBanner << " " << ladder1 << " " << interRequest << " " << rewardedInter << " "
      << rewardedVideo << " " << mrec;
  EXPECT_GT(TimeOf("MaxBannerShowing", firstBanner), 0);
  EXPECT_EQ(rewards, 1);

  EXPECT_GE(revenues, 4);  // banner, MREC, interstitial, rewarded at least
  EXPECT_EQ(AnalyticsCount("\"name\":\"ad_impression\""), revenues);
  EXPECT_EQ(AnalyticsCount("\"mediationPlatform\":\"MAX\""), revenues);
}

}  // namespace
