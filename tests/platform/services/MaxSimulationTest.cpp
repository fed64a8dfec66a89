/*
 * Drives the simulated ad SDK through its public calls and checks the notifications and the stage
 * contents that result. Loads, displays and failures are reported through events that run when
 * Frames steps the queue, so the tests step between initialising, loading and showing. AdStage
 * holds what is on screen, and through it the tests close an ad, pay for it or grant its reward.
 * An SDK key, InitializeSdk and a step have to come before create, load or show calls succeed. One
 * fixture uses fixed scripted settings; the other builds the SDK per test so that settings can
 * vary.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/services/max/SimulatedMax.h"
#include "tests/platform/services/TestSupport.h"

using namespace services;
using namespace services::max;

namespace {

struct MaxFixture : ::testing::Test {
  testsupport::Frames frames;
  AdStage stage;
  // Declared after frames and stage because it is built on both; it is constructed last and
  // destroyed first.
  SimulatedMax sdk{frames.queue, stage, testsupport::Scripted()};
  // The SDK is ready only once the queue has run, so a test that skips this gets errors from
  // create, load and show. A failed ASSERT leaves this helper, not the calling test.
  void Init() {
    sdk.SetSdkKey("simulated-key");
    ASSERT_TRUE(sdk.InitializeSdk());
    frames.Step();
    ASSERT_TRUE(sdk.IsInitialized());
  }
};

TEST(MaxIds, TestUnitIdsAreSixteenLowercaseHexDigits) {
  for (const char* id : {kTestBannerId, kTestInterstitialId, kTestRewardedId, kTestAppOpenId})
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{16}"))) << id;
}

TEST_F(MaxFixture, MissingKeyIsAnInitialiseErrorWithoutNotification) {
  int ready = 0;
  sdk.OnSdkInitializedEvent.Connect([&](const SdkConfiguration&) { ++ready; });
  EXPECT_FALSE(sdk.InitializeSdk());
  frames.Step();
  EXPECT_EQ(ready, 0);
  EXPECT_GE(testsupport::CountDiag("InitializeSdk without an SDK key"), 1u);
}

// Both calls to InitializeSdk happen before the drain. If each of them notified both subscribers
// the count would be 4, so 2 shows that readiness is announced once.
TEST_F(MaxFixture, TwoSubscriptionsBeforeReadyBothRunOnceAfterDrain) {
  int ready = 0;
  sdk.SetSdkKey("k");
  for (int i = 0; i < 2; ++i) {
    sdk.OnSdkInitializedEvent.Connect([&](const SdkConfiguration&) { ++ready; });
    sdk.InitializeSdk();
  }
  EXPECT_EQ(ready, 0);
  frames.Step();
  EXPECT_EQ(ready, 2);
}

TEST_F(MaxFixture, CallsBeforeReadyAnswerErrors) {
  EXPECT_FALSE(sdk.CreateBanner(kTestBannerId, AdViewPosition::TopCenter));
  EXPECT_FALSE(sdk.LoadInterstitial(kTestInterstitialId));
  EXPECT_FALSE(sdk.ShowRewardedAd(kTestRewardedId));
  EXPECT_FALSE(sdk.ShowBanner(kTestBannerId));
}

TEST_F(MaxFixture, BannerCreateLoadsAndShowsOnlyWhenAsked) {
  Init();
  std::vector<std::string> events;
  sdk.banner.OnAdLoadedEvent.Connect([&](const std::string& id, const AdInfo& info) {
    events.push_back("loaded " + id + " " + info.adFormat);
  });
  sdk.banner.OnAdLoadFailedEvent.Connect(
      [&](const std::string&, const ErrorInfo& e) { events.push_back("failed " + e.message); });
  ASSERT_TRUE(sdk.CreateBanner(kTestBannerId, AdViewPosition::BottomCenter));
  EXPECT_TRUE(events.empty());
  frames.Step();
  EXPECT_TRUE(stage.Banners().empty());  // hidden until shown
  sdk.ShowBanner(kTestBannerId);
  ASSERT_EQ(stage.Banners().size(), 1u);
  EXPECT_EQ(stage.Banners()[0].position, "bottom_center");
  sdk.HideBanner(kTestBannerId);
  EXPECT_TRUE(stage.Banners().empty());
  // The outcome has to be set first, because CreateBanner starts a load by itself.
  sdk.ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill("No fill."));
  sdk.CreateBanner(kTestBannerId, AdViewPosition::TopCenter);  // again: replaced and reloaded
  frames.Step();
  // One loaded entry for two creates: showing and hiding did not load again, and the second load
  // reported just its failure.
  EXPECT_EQ(events, (std::vector<std::string>{"loaded " + std::string(kTestBannerId) + " BANNER",
                                              "failed No fill."}));
}

TEST_F(MaxFixture, MRecNeedsCreateThenLoadAndDrawsAt300x250) {
  Init();
  EXPECT_FALSE(sdk.LoadMRec(kTestBannerId));
  sdk.CreateMRec(kTestBannerId, AdViewPosition::BottomLeft);
  int loaded = 0;
  // Connected before the step, so a load started by CreateMRec, the way CreateBanner starts one,
  // would be counted.
  sdk.mrec.OnAdLoadedEvent.Connect([&](const std::string&, const AdInfo&) { ++loaded; });
  frames.Step();
  EXPECT_EQ(loaded, 0);
  sdk.LoadMRec(kTestBannerId);
  // Asked for while the load is still pending; the view is on the stage after the step.
  sdk.ShowMRec(kTestBannerId);
  frames.Step();
  EXPECT_EQ(loaded, 1);
  ASSERT_EQ(stage.Banners().size(), 1u);
  EXPECT_EQ(stage.Banners()[0].width, 300);
  EXPECT_EQ(stage.Banners()[0].height, 250);
}

TEST_F(MaxFixture, InterstitialReadyShowHiddenAndRevenue) {
  Init();
  std::vector<std::string> events;
  auto& ev = sdk.interstitial;
  ev.OnAdLoadedEvent.Connect(
      [&](const std::string&, const AdInfo&) { events.push_back("loaded"); });
  ev.OnAdDisplayedEvent.Connect(
      [&](const std::string&, const AdInfo&) { events.push_back("displayed"); });
  ev.OnAdHiddenEvent.Connect(
      [&](const std::string&, const AdInfo&) { events.push_back("hidden"); });
  ev.OnAdRevenuePaidEvent.Connect([&](const std::string&, const AdInfo& i) {
    events.push_back("revenue " + i.adUnitIdentifier + " " + i.adFormat + " " + i.networkName +
                     " " + std::to_string(i.revenue));
  });
  sdk.LoadInterstitial(kTestInterstitialId);
  EXPECT_FALSE(sdk.LoadInterstitial(kTestInterstitialId));  // already loading
  EXPECT_FALSE(sdk.IsInterstitialReady(kTestInterstitialId));
  frames.Step();
  EXPECT_TRUE(sdk.IsInterstitialReady(kTestInterstitialId));
  ASSERT_TRUE(sdk.ShowInterstitial(kTestInterstitialId));
  // Showing uses up the loaded ad, so the unit has to be loaded again before another show.
  EXPECT_FALSE(sdk.IsInterstitialReady(kTestInterstitialId));
  frames.Step();
  // The paid value is divided by 1000: 2.5 becomes a revenue of 0.0025, which to_string prints
  // with six decimals as 0.002500. Revenue and the close are delivered in one drain, in the order
  // they were raised.
  stage.EmitPaid(2.5);
  stage.Close();
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{
                        "loaded", "displayed",
                        "revenue " + std::string(kTestInterstitialId) + " INTER AppLovin 0.002500",
                        "hidden"}));
  EXPECT_FALSE(sdk.ShowInterstitial(kTestInterstitialId));  // not ready: error, no notification
}

TEST_F(MaxFixture, RewardedGrantThenHideAndDisplayFailure) {
  Init();
  std::vector<std::string> events;
  auto& ev = sdk.rewarded;
  ev.OnAdReceivedRewardEvent.Connect(
      [&](const std::string&, const Reward&, const AdInfo&) { events.push_back("reward"); });
  ev.OnAdHiddenEvent.Connect(
      [&](const std::string&, const AdInfo&) { events.push_back("hidden"); });
  ev.OnAdDisplayFailedEvent.Connect([&](const std::string&, const ErrorInfo& e, const AdInfo&) {
    events.push_back("display failed " + e.message);
  });
  sdk.LoadRewardedAd(kTestRewardedId);
  frames.Step();
  sdk.ShowRewardedAd(kTestRewardedId);
  stage.GrantReward();
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"reward"}));
  EXPECT_TRUE(stage.FullScreen());  // a granted reward leaves the ad up
  stage.Close();
  frames.Step();
  sdk.LoadRewardedAd(kTestRewardedId);
  frames.Step();
  // Applies to the next show. The failure comes as an event after the step, and no second hidden
  // entry follows it because the ad was not displayed.
  sdk.ForceNextShow(AdFormat::Rewarded, ShowOutcome::Fail("Video broke."));
  sdk.ShowRewardedAd(kTestRewardedId);
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"reward", "hidden", "display failed Video broke."}));
}

TEST_F(MaxFixture, MediationDebuggerDumpsUnitsToTheDiagnosticLog) {
  Init();
  sdk.LoadAppOpenAd(kTestAppOpenId);
  frames.Step();
  sdk.ShowMediationDebugger();
  EXPECT_GE(testsupport::CountDiag("appOpen " + std::string(kTestAppOpenId) + ": loaded"), 1u);
  EXPECT_EQ(testsupport::CountDiag("simulated-key"), 0u);  // the key is never written out
}

}  // namespace

namespace {

// Strict rules: expiry of a loaded ad, throttled reloads of a failing unit, consent marks.
struct MaxStrict : ::testing::Test {
  testsupport::Frames frames;
  AdStage stage;
  // Created in Make, since each test chooses its settings before the SDK is constructed.
  std::unique_ptr<SimulatedMax> sdk;
  void Make(const ServiceSettings& settings) {
    sdk = std::make_unique<SimulatedMax>(frames.queue, stage, settings);
    sdk->SetSdkKey("simulated-key");
    ASSERT_TRUE(sdk->InitializeSdk());
    frames.Step();
  }
  // Formats other than Rewarded and AppOpen fall through to interstitial, here and in the two
  // helpers below, so a view format passed by mistake would act on interstitials.
  FullScreenEvents& Events(AdFormat f) {
    return f == AdFormat::Rewarded  ? sdk->rewarded
           : f == AdFormat::AppOpen ? sdk->appOpen
                                    : sdk->interstitial;
  }
  Status LoadAd(AdFormat f, const std::string& id) {
    return f == AdFormat::Rewarded  ? sdk->LoadRewardedAd(id)
           : f == AdFormat::AppOpen ? sdk->LoadAppOpenAd(id)
                                    : sdk->LoadInterstitial(id);
  }
  Status ShowAd(AdFormat f, const std::string& id) {
    return f == AdFormat::Rewarded  ? sdk->ShowRewardedAd(id)
           : f == AdFormat::AppOpen ? sdk->ShowAppOpenAd(id)
                                    : sdk->ShowInterstitial(id);
  }
};

TEST_F(MaxStrict, LoadedAdsExpireAfterTheirFormatsLifetime) {
  Make(testsupport::Scripted());
  struct Case {
    AdFormat format;
    const char* id;
    // In seconds: one hour for interstitial and rewarded, four hours or 14400 for app open.
    double lifetime;
  };
  for (Case c : {Case{AdFormat::Interstitial, kTestInterstitialId, 3600},
                 Case{AdFormat::Rewarded, kTestRewardedId, 3600},
                 Case{AdFormat::AppOpen, kTestAppOpenId, 4 * 3600}}) {
    SCOPED_TRACE(AdFormatName(c.format));
    std::vector<std::string> events;
    Events(c.format).OnAdDisplayFailedEvent.Connect(
        [&](const std::string&, const ErrorInfo& e, const AdInfo&) {
          events.push_back(e.ToString());
        });
    Events(c.format).OnAdDisplayedEvent.Connect(
        [&](const std::string&, const AdInfo&) { events.push_back("displayed"); });
    LoadAd(c.format, c.id);
    frames.Step();
    // One second before the limit the ad still displays; aged by exactly the lifetime further down
    // it is expired, so the limit itself counts as too old.
    sdk->AgeLoadedAds(c.lifetime - 1);
    ASSERT_TRUE(ShowAd(c.format, c.id));
    frames.Step();
    stage.Close();
    frames.Step();
    LoadAd(c.format, c.id);
    frames.Step();
    sdk->AgeLoadedAds(c.lifetime);
    // The show call still answers true for an expired ad. The refusal arrives as a display failure
    // after the step, so callers cannot rely on the return value alone.
    EXPECT_TRUE(ShowAd(c.format, c.id));
    frames.Step();
    EXPECT_FALSE(stage.FullScreen());
    EXPECT_EQ(events, (std::vector<std::string>{"displayed", "Code -5214: The ad has expired."}));
    // The failure path recovers: the next load fills and the next show displays.
    LoadAd(c.format, c.id);
    frames.Step();
    ASSERT_TRUE(ShowAd(c.format, c.id));
    frames.Step();
    EXPECT_TRUE(stage.FullScreen());
    stage.Close();
    frames.Step();
  }
}

TEST_F(MaxStrict, FailedUnitsAreThrottledForTheSetIntervalAndViewsToo) {
  ServiceSettings s = testsupport::Scripted();
  s.max.failedLoadMinIntervalSeconds = 10;
  Make(s);
  std::vector<int> codes;
  sdk->interstitial.OnAdLoadFailedEvent.Connect(
      [&](const std::string&, const ErrorInfo& e) { codes.push_back(e.code); });
  sdk->mrec.OnAdLoadFailedEvent.Connect(
      [&](const std::string&, const ErrorInfo& e) { codes.push_back(e.code); });
  sdk->ForceNextLoad(AdFormat::Interstitial, LoadOutcome::NoFill());
  sdk->LoadInterstitial(kTestInterstitialId);
  frames.Step();
  // No outcome is forced this time: the load fails because it comes within 10 seconds of the last
  // failure.
  sdk->LoadInterstitial(kTestInterstitialId);
  frames.Step();
  EXPECT_EQ(codes, (std::vector<int>{kErrorNoFill, kErrorLoadThrottled}));
  EXPECT_FALSE(sdk->IsInterstitialReady(kTestInterstitialId));
  sdk->CreateMRec(kTestBannerId, AdViewPosition::Centered);
  sdk->ForceNextLoad(AdFormat::MRec, LoadOutcome::NoFill());
  // The interstitial unit is being throttled at this point, yet this load gets its own no-fill
  // first, so the two do not share one interval.
  sdk->LoadMRec(kTestBannerId);
  frames.Step();
  sdk->LoadMRec(kTestBannerId);
  frames.Step();
  EXPECT_EQ(codes, (std::vector<int>{kErrorNoFill, kErrorLoadThrottled, kErrorNoFill,
                                     kErrorLoadThrottled}));
  EXPECT_EQ(sdk->ThrottledLoads(), 2u);
  // Step takes seconds, so this moves past the interval; the next load goes through and the
  // throttle count stays at 2.
  frames.Step(10);
  sdk->LoadInterstitial(kTestInterstitialId);
  frames.Step();
  EXPECT_TRUE(sdk->IsInterstitialReady(kTestInterstitialId));
  EXPECT_EQ(sdk->ThrottledLoads(), 2u);
}

TEST_F(MaxStrict, RejectedConsentMarksServedAdsAndGrantedDoesNot) {
  testsupport::TempDir dir;
  AnalyticsLog log(dir.File("analytics.jsonl"), [] { return 1.0; });
  Make(testsupport::Scripted());
  sdk->SetAnalyticsLog(&log);
  sdk->LoadInterstitial(kTestInterstitialId);
  frames.Step();
  // Before any answer on consent an ad is not marked, and nothing is written to the log.
  EXPECT_FALSE(sdk->ServedNonPersonalized(AdFormat::Interstitial, kTestInterstitialId));
  sdk->ShowInterstitial(kTestInterstitialId);
  stage.Close();
  frames.Step();
  // Denied comes first, so the granted round also shows that the mark is taken off again.
  for (bool granted : {false, true}) {
    sdk->SetHasUserConsent(granted);
    sdk->LoadInterstitial(kTestInterstitialId);
    frames.Step();
    EXPECT_EQ(sdk->ServedNonPersonalized(AdFormat::Interstitial, kTestInterstitialId), !granted);
    sdk->ShowInterstitial(kTestInterstitialId);
    ASSERT_TRUE(stage.FullScreen());
    EXPECT_EQ(stage.FullScreen()->nonPersonalized, !granted);
    stage.Close();
    frames.Step();
  }
  auto lines = testsupport::FileLines(dir.File("analytics.jsonl"));
  // Two rounds with two lines each, the consent answer and then the ad with its mark. A line from
  // the load before the first answer would make the count higher.
  ASSERT_EQ(lines.size(), 4u);  // nothing before the first answer
  EXPECT_NE(lines[0].find(R"("service":"max","kind":"consent","name":"denied")"),
            std::string::npos);
  EXPECT_NE(lines[1].find(R"("non_personalized":true)"), std::string::npos);
  EXPECT_NE(lines[2].find(R"("kind":"consent","name":"granted")"), std::string::npos);
  EXPECT_NE(lines[3].find(R"("non_personalized":false)"), std::string::npos);
}

}  // namespace
