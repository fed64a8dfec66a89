/*
 * Drives the simulated ad SDK through load, show and close, and checks its answers against what
 * the stage holds. Calls answer at once with accepted or refused, while completions and ad events
 * wait in the frame queue until a test steps it, so most checks come in pairs around a step.
 * Fixtures tie one SDK to one queue and one stage, and an ad can be loaded successfully only once
 * initialisation has completed. The later tests cover automatic closing by duration or by the
 * player, expiry, throttling of failed units, and the consent mark on served ads.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/services/admob/SimulatedAdmob.h"
#include "tests/platform/services/TestSupport.h"

using namespace services;
using namespace services::admob;

namespace {

// The SDK is handed the queue and the stage, so both are declared before it: members are built in
// this order and destroyed in reverse. With the scripted settings an ad stays up until the test
// itself closes it or makes it fail.
struct AdmobFixture : ::testing::Test {
  testsupport::Frames frames;
  AdStage stage;
  SimulatedAdmob sdk{frames.queue, stage, testsupport::Scripted()};
  // Initialisation completes in the queue, hence the step before the check. ASSERT_TRUE leaves
  // only this helper when it fails; the calling test carries on.
  void Init() {
    sdk.Initialize(nullptr);
    frames.Step();
    ASSERT_TRUE(sdk.IsInitialized());
  }
};

// Both calls are made before any step, so the second arrives while the first is still pending.
// Each completion is kept and run: two calls give a count of 2 after one drain.
TEST_F(AdmobFixture, InitialiseCompletesOnlyAtTheNextDrain) {
  int done = 0;
  sdk.Initialize([&](const InitializationStatus&) { ++done; });
  sdk.Initialize([&](const InitializationStatus&) { ++done; });
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(sdk.IsInitialized());
  frames.Step();
  EXPECT_EQ(done, 2);  // one completion per call
  EXPECT_TRUE(sdk.IsInitialized());
}

TEST_F(AdmobFixture, BannerLoadsOntoTheStageAndHidesAndShows) {
  Init();
  // The view is destroyed at the end of each pass, because the next pass expects exactly one
  // banner on the stage. The second size, 300 by 250, shows that custom dimensions reach the stage
  // unchanged.
  for (AdSize size : {AdSize::Banner(), AdSize::Custom(300, 250)}) {
    auto view = sdk.CreateBannerView(kTestBannerId, size, AdPosition::BottomLeft);
    int loaded = 0;
    view->OnBannerAdLoaded.Connect([&] { ++loaded; });
    ASSERT_TRUE(view->LoadAd(AdRequest{}));
    // The load was accepted, but its event waits in the queue until the step below.
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(view->LoadAd(AdRequest{}));  // already loading: an error, not a second load
    frames.Step();
    EXPECT_EQ(loaded, 1);
    ASSERT_EQ(stage.Banners().size(), 1u);
    EXPECT_EQ(stage.Banners()[0].width, size.width);
    EXPECT_EQ(stage.Banners()[0].height, size.height);
    EXPECT_EQ(stage.Banners()[0].position, "BottomLeft");
    // Hiding takes the banner off the stage at once, without a step, and keeps it loaded: Show
    // puts it back without a second load.
    view->Hide();
    EXPECT_TRUE(stage.Banners().empty());
    view->Show();
    EXPECT_EQ(stage.Banners().size(), 1u);
    view->Destroy();
    EXPECT_TRUE(stage.Banners().empty());
  }
}

TEST_F(AdmobFixture, ForcedNoFillReportsTheErrorText) {
  Init();
  // The outcome is staged before the load that consumes it. Its text has to survive into
  // AdError::ToString, which is searched for the phrase rather than compared whole, since it
  // carries more than the message.
  sdk.ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill("Publisher data not found."));
  auto view = sdk.CreateBannerView(kTestBannerId, AdSize::Banner(), AdPosition::Top);
  std::string error;
  view->OnBannerAdLoadFailed.Connect([&](const AdError& e) { error = e.ToString(); });
  view->LoadAd(AdRequest{});
  frames.Step();
  EXPECT_NE(error.find("Publisher data not found."), std::string::npos);
  EXPECT_TRUE(stage.Banners().empty());
}

TEST_F(AdmobFixture, DestroyedViewAndAdAnswerErrorsAndLogDiagnostics) {
  Init();
  auto view = sdk.CreateBannerView(kTestBannerId, AdSize::Banner(), AdPosition::Top);
  int loaded = 0;
  view->OnBannerAdLoaded.Connect([&] { ++loaded; });
  view->LoadAd(AdRequest{});
  // The view is destroyed while its load is still queued, so the step below would deliver the
  // loaded event if destruction did not cancel it.
  view->Destroy();
  frames.Step();
  EXPECT_EQ(loaded, 0);  // a destroyed view hears nothing
  // The test compares against a count taken here, so diagnostics logged earlier do not matter.
  // Show and LoadAd on the destroyed view add one line each, which makes the count rise by 2.
  size_t before = testsupport::CountDiag("destroyed banner view");
  EXPECT_FALSE(view->Show());
  EXPECT_FALSE(view->LoadAd(AdRequest{}));
  EXPECT_EQ(testsupport::CountDiag("destroyed banner view"), before + 2);

  std::shared_ptr<InterstitialAd> ad;
  sdk.LoadInterstitialAd(
      kTestInterstitialId, AdRequest{},
      [&](std::shared_ptr<InterstitialAd> a, std::optional<AdError>) { ad = a; });
  frames.Step();
  ASSERT_TRUE(ad);
  ad->Destroy();
  EXPECT_FALSE(ad->Show());
  // The refused Show must leave the stage empty as well as answer with an error.
  EXPECT_FALSE(stage.FullScreen());
  EXPECT_GE(testsupport::CountDiag("interstitial.Show on a destroyed ad"), 1u);
}

// Neither failure is thrown or returned: each arrives as the completion's second argument, after a
// step. The first load is made on an SDK that was never initialised, the second after Init with an
// empty ad unit id.
TEST_F(AdmobFixture, LoadBeforeInitialiseAndEmptyIdFailThroughTheCompletion) {
  std::optional<AdError> error;
  sdk.LoadInterstitialAd(kTestInterstitialId, AdRequest{},
                         [&](std::shared_ptr<InterstitialAd> a, std::optional<AdError> e) {
                           EXPECT_FALSE(a);
                           error = e;
                         });
  EXPECT_FALSE(error);
  frames.Step();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kErrorNotInitialized);
  Init();
  // Cleared so that the check after the next step sees the new error and not the one left by the
  // first load.
  error.reset();
  sdk.LoadAppOpenAd("", AdRequest{},
                    [&](std::shared_ptr<AppOpenAd>, std::optional<AdError> e) { error = e; });
  frames.Step();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kErrorInvalidRequest);
}

TEST_F(AdmobFixture, InterstitialShowsOnceAndClosesByHand) {
  Init();
  std::shared_ptr<InterstitialAd> ad;
  sdk.LoadInterstitialAd(
      kTestInterstitialId, AdRequest{},
      [&](std::shared_ptr<InterstitialAd> a, std::optional<AdError>) { ad = a; });
  frames.Step();
  ASSERT_TRUE(ad);
  // One list collects the four kinds of event, so the final comparison checks their order as well
  // as their content.
  std::vector<std::string> events;
  ad->OnAdFullScreenContentOpened.Connect([&] { events.push_back("opened"); });
  ad->OnAdFullScreenContentClosed.Connect([&] { events.push_back("closed"); });
  ad->OnAdFullScreenContentFailed.Connect(
      [&](const AdError& e) { events.push_back("failed " + std::to_string(e.code)); });
  ad->OnAdPaid.Connect([&](const AdValue& v) {
    events.push_back("paid " + std::to_string(v.valueMicros) + " " + v.currencyCode);
  });
  ASSERT_TRUE(ad->Show());
  // Show has already put the ad on the stage, yet the opened event is still queued. Code that
  // reacts to the event therefore runs later than the stage changes.
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(stage.FullScreen());
  EXPECT_EQ(stage.FullScreen()->format, AdFormat::Interstitial);
  frames.Step();
  // The 2.5 given here arrives as valueMicros 2500: read as a price per thousand impressions, one
  // impression is worth 2.5 / 1000 = 0.0025, or 2500 millionths.
  EXPECT_TRUE(stage.EmitPaid(2.5));
  frames.Step();
  EXPECT_TRUE(stage.Close());
  EXPECT_FALSE(stage.FullScreen());
  frames.Step();
  // The second Show is refused at once and also queues a failure event, so one more step is needed
  // before "failed" joins the list.
  EXPECT_FALSE(ad->Show());  // an ad shows once
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"opened", "paid 2500 USD", "closed",
                                              "failed " + std::to_string(kErrorAdAlreadyUsed)}));
}

TEST_F(AdmobFixture, RewardedInterstitialRewardComesBeforeTheClose) {
  Init();
  std::shared_ptr<RewardedInterstitialAd> ad;
  sdk.LoadRewardedInterstitialAd(
      kTestRewardedInterstitialId, AdRequest{},
      [&](std::shared_ptr<RewardedInterstitialAd> a, std::optional<AdError>) { ad = a; });
  frames.Step();
  ASSERT_TRUE(ad);
  std::vector<std::string> events;
  ad->OnAdFullScreenContentClosed.Connect([&] { events.push_back("closed"); });
  ad->Show([&](const Reward&) { events.push_back("reward"); });
  frames.Step();
  EXPECT_TRUE(stage.FullScreen()->rewarded);
  EXPECT_TRUE(stage.EarnRewardAndClose());
  // The stage has closed the ad, but the reward and the close are both still queued. They arrive
  // in the same step, reward first, so a listener that acts on the close already knows the reward
  // was earned.
  EXPECT_TRUE(events.empty());
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"reward", "closed"}));
}

TEST_F(AdmobFixture, ForcedShowFailureAndStageFailToDisplay) {
  Init();
  std::vector<std::shared_ptr<AppOpenAd>> ads;
  for (int i = 0; i < 2; ++i)
    sdk.LoadAppOpenAd(
        kTestAppOpenId, AdRequest{},
        [&](std::shared_ptr<AppOpenAd> a, std::optional<AdError>) { ads.push_back(a); });
  frames.Step();
  ASSERT_EQ(ads.size(), 2u);
  std::vector<std::string> errors;
  for (auto& a : ads)
    a->OnAdFullScreenContentFailed.Connect([&](const AdError& e) { errors.push_back(e.message); });
  // The staged failure is used up by the first show of this format. ads[0] therefore fails without
  // reaching the stage, while ads[1] goes up and is then failed by the stage itself.
  sdk.ForceNextShow(AdFormat::AppOpen, ShowOutcome::Fail("Ad expired."));
  ads[0]->Show();
  EXPECT_FALSE(stage.FullScreen());
  ads[1]->Show();
  stage.FailToDisplay("Renderer lost.");
  // One step delivers both failures in the order they happened, whichever side caused them.
  frames.Step();
  EXPECT_EQ(errors, (std::vector<std::string>{"Ad expired.", "Renderer lost."}));
}

// A rewarded interstitial shown in automatic mode, with its events recorded; `byPlayer` is the
// windowed build's interactive mode, where only the player's close button takes an ad down.
class AdmobAutomatic : public ::testing::TestWithParam<bool> {};

// Runs once per parameter value. Both runs must end with the same events, paid, reward, closed;
// they differ in what takes the ad down.
TEST_P(AdmobAutomatic, ShownAdClosesAfterItsDurationUnlessThePlayerClosesIt) {
  const bool byPlayer = GetParam();
  testsupport::Frames frames;
  AdStage stage;
  stage.SetClosedByPlayer(byPlayer);
  ServiceSettings settings;  // automatic mode, test ids fill
  // With no latency the single step after Initialize is enough to complete it.
  settings.admob.initLatencySeconds = 0;
  settings.admob.Policy(AdFormat::RewardedInterstitial).adDurationSeconds = 3;
  SimulatedAdmob sdk(frames.queue, stage, settings);
  sdk.Initialize(nullptr);
  frames.Step();
  std::shared_ptr<RewardedInterstitialAd> ad;
  sdk.LoadRewardedInterstitialAd(
      kTestRewardedInterstitialId, AdRequest{},
      [&](std::shared_ptr<RewardedInterstitialAd> a, std::optional<AdError>) { ad = a; });
  frames.Step(2.0);  // past the longest load latency
  ASSERT_TRUE(ad);
  std::vector<std::string> events;
  ad->OnAdFullScreenContentClosed.Connect([&] { events.push_back("closed"); });
  ad->OnAdPaid.Connect([&](const AdValue&) { events.push_back("paid"); });
  ad->Show([&](const Reward&) { events.push_back("reward"); });
  // The duration is 3 seconds. After 1.0 the ad must still be up; the next 2.5 bring the total to
  // 3.5, past the end, where the unattended run closes by itself.
  frames.Step(1.0);
  EXPECT_TRUE(stage.FullScreen());
  frames.Step(2.5);
  if (byPlayer) {
    frames.Step(30.0);
    ASSERT_TRUE(stage.FullScreen());  // still up, long after its duration
    EXPECT_EQ(events, std::vector<std::string>{"paid"});
    ASSERT_TRUE(stage.EarnRewardAndClose().ok);  // the close button once the countdown is over
  }
  EXPECT_FALSE(stage.FullScreen());
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"paid", "reward", "closed"}));
}

INSTANTIATE_TEST_SUITE_P(ClosedBy, AdmobAutomatic, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           // Becomes the suffix of the test's name, so a failing run says which
                           // way of closing it covered.
                           return i.param ? "Player" : "Duration";
                         });

}  // namespace

namespace {

// Strict rules: expiry of a loaded ad, throttled reloads of a failing unit, consent marks.
struct AdmobStrict : ::testing::Test {
  testsupport::Frames frames;
  AdStage stage;
  // Held by pointer because each test builds the SDK from its own settings through Make, and may
  // call Make again to start afresh on the same queue and stage.
  std::unique_ptr<SimulatedAdmob> sdk;
  void Make(const ServiceSettings& settings) {
    sdk = std::make_unique<SimulatedAdmob>(frames.queue, stage, settings);
    sdk->Initialize(nullptr);
    frames.Step();
  }
  // Runs one load to its end and returns the ad, or null when it failed. The caller names Ad, and
  // `load` is handed the completion to pass on. That completion writes to the local `out` by
  // reference, so the load has to complete within the one step below.
  template <class Ad, class LoadFn>
  std::shared_ptr<Ad> Load(LoadFn load, std::optional<AdError>* error = nullptr) {
    std::shared_ptr<Ad> out;
    load([&](std::shared_ptr<Ad> ad, std::optional<AdError> e) {
      out = ad;
      if (error) *error = e;
    });
    frames.Step();
    return out;
  }
};

TEST_F(AdmobStrict, LoadedAdsExpireAfterTheirFormatsLifetime) {
  Make(testsupport::Scripted());
  struct Case {
    AdFormat format;
    double lifetime;
  };
  for (Case c : {Case{AdFormat::Interstitial, 3600}, Case{AdFormat::RewardedInterstitial, 3600},
                 Case{AdFormat::AppOpen, 4 * 3600}}) {
    SCOPED_TRACE(AdFormatName(c.format));
    // The three load calls complete with different ad types. Each branch converts its result to
    // the common FullScreenAd, so the checks below are written once for the three formats.
    auto load = [&](auto done) {
      if (c.format == AdFormat::Interstitial)
        sdk->LoadInterstitialAd(
            kTestInterstitialId, {},
            [done](std::shared_ptr<InterstitialAd> a, std::optional<AdError> e) {
              done(std::shared_ptr<FullScreenAd>(a), e);
            });
      else if (c.format == AdFormat::AppOpen)
        sdk->LoadAppOpenAd(kTestAppOpenId, {},
                           [done](std::shared_ptr<AppOpenAd> a, std::optional<AdError> e) {
                             done(std::shared_ptr<FullScreenAd>(a), e);
                           });
      else
        sdk->LoadRewardedInterstitialAd(
            kTestRewardedInterstitialId, {},
            [done](std::shared_ptr<RewardedInterstitialAd> a, std::optional<AdError> e) {
              done(std::shared_ptr<FullScreenAd>(a), e);
            });
    };
    // Show is called on the concrete type, and the rewarded one takes a reward callback, so the
    // type is recovered here. Null is passed because this test does not look at the reward.
    auto show = [&](const std::shared_ptr<FullScreenAd>& ad) {
      if (auto i = std::dynamic_pointer_cast<InterstitialAd>(ad)) return i->Show();
      if (auto a = std::dynamic_pointer_cast<AppOpenAd>(ad)) return a->Show();
      return std::dynamic_pointer_cast<RewardedInterstitialAd>(ad)->Show(nullptr);
    };
    // Just inside the lifetime it shows; at the lifetime it fails through the failure notification.
    auto young = Load<FullScreenAd>(load);
    ASSERT_TRUE(young);
    // For an interstitial this is 3599 of its 3600 seconds. The lifetime is an exclusive bound:
    // the second ad, aged by exactly 3600, counts as expired.
    sdk->AgeLoadedAds(c.lifetime - 1);
    EXPECT_TRUE(show(young));
    frames.Step();
    EXPECT_TRUE(stage.FullScreen());
    stage.Close();
    frames.Step();

    auto old = Load<FullScreenAd>(load);
    std::vector<std::string> failures;
    old->OnAdFullScreenContentFailed.Connect(
        [&](const AdError& e) { failures.push_back(e.ToString()); });
    // Recorded in the same list as the failures, so an expired ad that opened after all would
    // break the comparison below.
    old->OnAdFullScreenContentOpened.Connect([&] { failures.push_back("opened"); });
    sdk->AgeLoadedAds(c.lifetime);
    EXPECT_TRUE(show(old));  // accepted; the failure arrives as a notification
    EXPECT_TRUE(failures.empty());
    frames.Step();
    EXPECT_EQ(
        failures,
        (std::vector<std::string>{"Code 8, Domain services.admob, Message: The ad has expired."}));
    EXPECT_FALSE(stage.FullScreen());
    EXPECT_GE(testsupport::CountDiag("expired ad"), 1u);
  }
}

TEST_F(AdmobStrict, LifetimeComesFromTheSettingsAndZeroNeverExpires) {
  ServiceSettings s = testsupport::Scripted();
  s.admob.Policy(AdFormat::Interstitial).expirySeconds = 0;
  Make(s);
  auto ad = Load<InterstitialAd>(
      [&](auto done) { sdk->LoadInterstitialAd(kTestInterstitialId, {}, done); });
  // 1e6 seconds is far beyond the 3600 an interstitial gets by default, so the ad can still show
  // only because an expiry of 0 switches the check off.
  sdk->AgeLoadedAds(1e6);
  ASSERT_TRUE(ad->Show());
  frames.Step();
  EXPECT_TRUE(stage.FullScreen());
}

TEST_F(AdmobStrict, FailedUnitsAreThrottledOnlyWhenTheIntervalIsSet) {
  for (double interval : {0.0, 30.0}) {
    SCOPED_TRACE(interval);
    ServiceSettings s = testsupport::Scripted();
    s.admob.failedLoadMinIntervalSeconds = interval;
    // A new SDK for each interval, so ThrottledLoads starts from zero and the failure of the
    // earlier pass is not remembered.
    Make(s);
    sdk->ForceNextLoad(AdFormat::Interstitial, LoadOutcome::NoFill("No fill."));
    std::optional<AdError> error;
    EXPECT_FALSE(Load<InterstitialAd>(
        [&](auto done) { sdk->LoadInterstitialAd(kTestInterstitialId, {}, done); }, &error));
    EXPECT_EQ(error->code, kErrorNoFill);
    // An immediate retry: made when throttling is off, refused (and counted) when on.
    auto retry = Load<InterstitialAd>(
        [&](auto done) { sdk->LoadInterstitialAd(kTestInterstitialId, {}, done); }, &error);
    if (interval == 0) {
      EXPECT_TRUE(retry);
      EXPECT_EQ(sdk->ThrottledLoads(), 0u);
      continue;
    }
    EXPECT_FALSE(retry);
    EXPECT_EQ(error->code, kErrorTooManyRequests);
    EXPECT_EQ(sdk->ThrottledLoads(), 1u);
    // Another unit is not held back; the same unit loads again once the interval has passed.
    EXPECT_TRUE(Load<AppOpenAd>([&](auto done) { sdk->LoadAppOpenAd(kTestAppOpenId, {}, done); }));
    // Refused at 29 seconds and accepted one second later, when the 30 are up. The refused
    // attempts in between do not restart the interval; if they did, the last load would fail too.
    frames.Step(29);
    EXPECT_FALSE(Load<InterstitialAd>(
        [&](auto done) { sdk->LoadInterstitialAd(kTestInterstitialId, {}, done); }));
    EXPECT_EQ(sdk->ThrottledLoads(), 2u);
    frames.Step(1);
    EXPECT_TRUE(Load<InterstitialAd>(
        [&](auto done) { sdk->LoadInterstitialAd(kTestInterstitialId, {}, done); }));
    EXPECT_GE(testsupport::CountDiag("load throttled"), 2u);
  }
}

TEST_F(AdmobStrict, RejectedConsentMarksEveryServedAdAndTheAnalyticsFile) {
  testsupport::TempDir dir;
  AnalyticsLog log(dir.File("analytics.jsonl"), [] { return 2.0; });
  Make(testsupport::Scripted());
  sdk->SetAnalyticsLog(&log);
  auto banner = sdk->CreateBannerView(kTestBannerId, AdSize::Banner(), AdPosition::Bottom);
  banner->LoadAd({});
  frames.Step();
  ASSERT_EQ(stage.Banners().size(), 1u);
  EXPECT_FALSE(stage.Banners()[0].nonPersonalized);  // no answer asked: nothing written either
  sdk->SetUserConsent(false);
  banner->Destroy();
  banner = sdk->CreateBannerView(kTestBannerId, AdSize::Banner(), AdPosition::Bottom);
  // This load has no step of its own: the step inside the Load call below completes the banner and
  // the interstitial together.
  banner->LoadAd({});
  auto ad = Load<InterstitialAd>(
      [&](auto done) { sdk->LoadInterstitialAd(kTestInterstitialId, {}, done); });
  ASSERT_EQ(stage.Banners().size(), 1u);
  EXPECT_TRUE(stage.Banners()[0].nonPersonalized);
  ad->Show();
  ASSERT_TRUE(stage.FullScreen());
  EXPECT_TRUE(stage.FullScreen()->nonPersonalized);
  auto lines = testsupport::FileLines(dir.File("analytics.jsonl"));
  // One consent record, then one ad_served record for the banner and one for the interstitial. The
  // banner loaded before the answer left no line, or there would be four.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(R"("service":"admob","kind":"consent","name":"denied")"),
            std::string::npos);
  for (size_t i : {1u, 2u}) {
    EXPECT_NE(lines[i].find(R"("kind":"ad_served")"), std::string::npos);
    EXPECT_NE(lines[i].find(R"("non_personalized":true)"), std::string::npos);
  }
}

}  // namespace
