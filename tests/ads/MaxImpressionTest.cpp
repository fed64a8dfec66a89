// MAX manager: the impression report. Every revenue notification becomes one Firebase
// "ad_impression" event (0.2 s of real time later, only when Firebase is ready) with its six
// parameters in order, and one SolarEngine ad-impression report; read back from the analytics file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine/Engine.h"
#include "tests/ads/MaxTestFixture.h"

using namespace maxtest;
using Json = nlohmann::ordered_json;

namespace {

// Readings come from the parsed analytics lines, so a test must first run the engine past the
// moment a report is written.
class MaxImpression : public MaxFixture {
 protected:
  // Analytics lines of one service and kind, parsed.
  std::vector<Json> Records(const std::string& service, const std::string& kind) const {
    std::vector<Json> out;
    for (const auto& line : AnalyticsLines()) {
      // With exceptions turned off, a line that is not valid JSON parses to a discarded value and
      // is skipped. A missing "service" or "kind" reads as an empty string, which matches neither
      // of the names the helpers ask for.
      Json j = Json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.value("service", "") == service && j.value("kind", "") == kind)
        out.push_back(j);
    }
    return out;
  }
  std::vector<Json> FirebaseEvents() const {
    std::vector<Json> out;
    for (auto& j : Records("firebase", "event"))
      if (j["name"] == "ad_impression") out.push_back(j);
    return out;
  }
  std::vector<Json> SolarReports() const { return Records("solarengine", "ad_impression"); }
  // A shown banner, then a revenue notification for it; returns the real time it is handled.
  double BannerRevenue(double revenue) {
    Run(0.3);  // the start-up routine has ended
    Manager()->RequestAndShowBanner();
    Frame();
    EXPECT_TRUE(max->EmitViewRevenue(AdFormat::Banner, Manager()->BannerId, revenue));
    // The count is taken after the emit but before the frame that handles it, so it is the
    // baseline without the report routine. The wait of 0.3 s above keeps the start-up routine from
    // ending later and upsetting that baseline.
    routinesBefore = world.engine().Stats().routines;
    Frame();
    return world.engine().RealTime();
  }
  size_t routinesBefore = 0;
};

TEST_F(MaxImpression, WithFirebaseReadyTheEventFollowsAfterPointTwoSecondsThenSolarEngine) {
  LoadReady({.analytics = true});
  WaitFirebaseReady();
  double t = BannerRevenue(0.0025);
  EXPECT_EQ(world.engine().Stats().routines, routinesBefore + 1);
  // The two runs bracket the delay: at 0.15 s nothing may be written, and at 0.15 + 0.05 = 0.2 s
  // both reports must be there.
  Run(0.15);
  EXPECT_TRUE(FirebaseEvents().empty());
  EXPECT_TRUE(SolarReports().empty());
  Run(0.05);
  auto events = FirebaseEvents();
  auto reports = SolarReports();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NEAR(events[0]["time"].get<double>() - t, 0.2, 1e-6);
  EXPECT_EQ(reports[0]["time"], events[0]["time"]);  // the same step
  EXPECT_TRUE(world.Logged("RevReport_Max: Reporting to SolarEngine"));

  const Json& p = events[0]["parameters"];
  std::vector<std::string> keys;
  // The ordered JSON type keeps keys as they stand in the file, so this comparison checks the
  // order as well as the names. The default nlohmann type would sort them and put "ad_format"
  // first.
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ad_platform", "ad_source", "ad_unit_name", "ad_format",
                                            "value", "currency"}));
  EXPECT_EQ(p["ad_platform"], "AppLovin");
  EXPECT_EQ(p["ad_source"], "AppLovin");
  EXPECT_EQ(p["ad_unit_name"], services::max::kTestBannerId);
  EXPECT_EQ(p["ad_format"], "BANNER");
  EXPECT_DOUBLE_EQ(p["value"].get<double>(), 0.0025);
  EXPECT_EQ(p["currency"], "USD");

  // Counted from the notification, the routine is still alive at 0.2 + 0.15 = 0.35 s and gone at
  // 0.4 s.
  Run(0.15);  // the routine ends 0.2 s after the report
  EXPECT_EQ(world.engine().Stats().routines, routinesBefore + 1);
  Run(0.05);
  EXPECT_EQ(world.engine().Stats().routines, routinesBefore);
}

TEST_F(MaxImpression, SolarEngineReportOfAMaxImpression) {
  LoadReady({.analytics = true});
  BannerRevenue(0.0025);
  Run(0.2);
  auto reports = SolarReports();
  ASSERT_EQ(reports.size(), 1u);
  const Json& r = reports[0]["parameters"];
  EXPECT_EQ(r["adNetworkPlatform"], "AppLovin");
  EXPECT_EQ(r["mediationPlatform"], "MAX");
  EXPECT_EQ(r["adNetworkAppID"], "");
  EXPECT_EQ(r["adNetworkADID"], services::max::kTestBannerId);
  EXPECT_EQ(r["adType"], 1);
  // The eCPM is revenue per thousand impressions: 0.0025 * 1000 = 2.5.
  EXPECT_DOUBLE_EQ(r["ecpm"].get<double>(), 2.5);
  EXPECT_EQ(r["currencyType"], "USD");
  EXPECT_EQ(r["isRenderSuccess"], true);
  // Comparing the dumped text pins the key order too, with source before format.
  EXPECT_EQ(r["customProperties"].dump(), R"({"source":"MAX","format":"BANNER"})");
  EXPECT_EQ(r["checkId"], "");
}

TEST_F(MaxImpression, WithoutFirebaseOnlySolarEngineAtOnce) {
  LoadReady();  // no FirebaseAnalytics wrapper
  double t = BannerRevenue(0.001);
  // Nothing runs between the handling frame and this read, so the report must have been written in
  // that very frame.
  auto reports = SolarReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NEAR(reports[0]["time"].get<double>(), t, 1e-6);
  Run(0.15);
  EXPECT_EQ(world.engine().Stats().routines, routinesBefore + 1);
  Run(0.05);
  EXPECT_EQ(world.engine().Stats().routines, routinesBefore);
  EXPECT_TRUE(FirebaseEvents().empty());
}

TEST_F(MaxImpression, UnresolvedFirebaseDependenciesDropTheEvent) {
  firebase->SetDependencyStatus(services::firebase::DependencyStatus::UnavailableOther);
  LoadReady({.analytics = true});
  // The dependency result arrives in real time, so the loop sleeps between frames. It gives up
  // after 2000 rounds of 5 ms, about 10 s, and the log check below then fails instead of the test
  // hanging.
  for (int i = 0; i < 2000 && !FirebaseAnalytics::resolutionFailed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Frame();
  }
  Frame();
  EXPECT_TRUE(world.Logged("Could not resolve all Firebase dependencies: UnavailableOther"));
  BannerRevenue(0.002);
  // This goes well past the 0.2 s delay, so a missing event means it was dropped and not merely
  // late.
  Run(0.5);
  EXPECT_EQ(SolarReports().size(), 1u);
  EXPECT_TRUE(FirebaseEvents().empty());
}

TEST_F(MaxImpression, EveryFormatsRevenueIsReportedWithItsFormat) {
  LoadReady({.analytics = true});
  WaitFirebaseReady();
  Kova_AdsManager::AdLoadPreference = 4;
  Manager()->RequestAndShowBanner();
  Manager()->ShowMRec();
  Manager()->RequestInterstitial();
  Manager()->RequestRewardedVideo();
  Run(0.3);  // the app-open ad has loaded too
  max->EmitViewRevenue(AdFormat::Banner, Manager()->BannerId, 0.001);
  max->EmitViewRevenue(AdFormat::MRec, Manager()->mrecAdUnitId, 0.002);
  Frame();
  // Each ad is closed before the next is shown, which keeps the reports in call order. A failed
  // ASSERT here leaves only the lambda, and the test goes on with the next format.
  auto showPayAndClose = [&](auto show, double ecpm) {
    show();
    Frame();
    ASSERT_TRUE(stage.FullScreen());
    // The stage takes an eCPM while the report carries revenue per impression, so 3 becomes 3 /
    // 1000 = 0.003.
    stage.EmitPaid(ecpm);
    Frame();
    stage.Close();
    Frame();
  };
  showPayAndClose([&] { Manager()->ShowInterstitialAd(); }, 3);
  showPayAndClose([&] { Manager()->ShowRewardedVideo([] {}); }, 4);
  showPayAndClose([&] { Manager()->LoadShowMaxAppOpen(); }, 5);
  Run(0.5);
  std::vector<std::string> formats, solarFormats;
  std::vector<double> values;
  for (auto& e : FirebaseEvents()) {
    formats.push_back(e["parameters"]["ad_format"]);
    values.push_back(e["parameters"]["value"]);
  }
  for (auto& r : SolarReports())
    solarFormats.push_back(r["parameters"]["customProperties"]["format"]);
  const std::vector<std::string> expected = {"BANNER", "MREC", "INTER", "REWARDED", "APPOPEN"};
  EXPECT_EQ(formats, expected);
  EXPECT_EQ(solarFormats, expected);
  // Vector equality has no tolerance, so the values must survive the eCPM conversion and the JSON
  // round trip exactly.
  EXPECT_EQ(values, (std::vector<double>{0.001, 0.002, 0.003, 0.004, 0.005}));
}

TEST_F(MaxImpression, TheUnitIdInsideTheInfoIsReported) {
  LoadReady({.analytics = true});
  WaitFirebaseReady();
  services::max::AdInfo info;
  info.adUnitIdentifier = "inside-id";
  info.adFormat = "INTER";
  info.networkName = "Mintegral";
  info.revenue = 0.01;
  // The handler is called directly with two different ids, so the output shows which one was used.
  Manager()->FireBasePaidEvent("outside-id", info);
  Run(0.25);
  auto events = FirebaseEvents();
  auto reports = SolarReports();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(events[0]["parameters"]["ad_unit_name"], "inside-id");
  EXPECT_EQ(events[0]["parameters"]["ad_source"], "Mintegral");
  EXPECT_EQ(reports[0]["parameters"]["adNetworkADID"], "inside-id");
  EXPECT_EQ(reports[0]["parameters"]["adNetworkPlatform"], "Mintegral");
}

}  // namespace
