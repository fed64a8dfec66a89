// AdmobAdsManager banners: the standard banner's state machine, retries and hand-over to MAX,
// and the 300x250 adaptive banner with its ladder gate and deferred hide.
#include "tests/ads/AdmobTestFixture.h"

namespace admobtest {
namespace {

using services::admob::kTestBannerId;

class AdmobBannerTest : public AdmobTest {
 protected:
  // Initialised with the standard banner in use and the backdrop object present; the
  // facade's first banner request is made by the completion handler itself.
  void StartBanner(bool failFirstLoad = false) {
    Start(Scene(R"("useBannerAd": true, "simpleBanner": "/Backdrop")", "",
                R"({"name": "Backdrop", "active": false})"));
    SetSwitch(P::useAdmobAppOpen, false);
    if (failFirstLoad) sdk.ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill("No fill."));
    Initialise();
    world.Frames(1);
  }
  engine::SceneObject* Backdrop() { return world.FindAny("Backdrop"); }
  AdsViewState State() { return Admob()->admobBannerViewState; }
};

TEST_F(AdmobBannerTest, LoadedBannerShowsWithItsBackdropAndOpensTheLadder) {
  StartBanner();
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_TRUE(StageHasBanner(320, 50));
  EXPECT_EQ(stage.Banners()[0].position, "Top");
  EXPECT_TRUE(Backdrop()->ActiveSelf());
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 1);
  EXPECT_TRUE(world.Logged("admob banner loaded_count_0"));
  world.Seconds(0.3);
  EXPECT_EQ(world.Count("loadInterByAdmobbanner"), 1);
}

TEST_F(AdmobBannerTest, ThreeFailuresRetryTwiceThenHandTheSlotToMax) {
  Start(Scene(R"("useBannerAd": true)"));
  SetSwitch(P::useAdmobAppOpen, false);
  for (int i = 0; i < 3; ++i) sdk.ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill("No fill."));
  Initialise();
  world.Frames(1);  // first failure
  EXPECT_EQ(Admob()->bannerAttempts, 1);
  EXPECT_EQ(State(), AdsViewState::Idle);
  EXPECT_EQ(CountLoads(AdFormat::Banner), 1u);
  world.Seconds(0.9);
  EXPECT_EQ(CountLoads(AdFormat::Banner), 1u);
  world.Seconds(0.2);  // +1 s: second load, fails
  EXPECT_EQ(CountLoads(AdFormat::Banner), 2u);
  EXPECT_EQ(Admob()->bannerAttempts, 2);
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, -1);
  world.Seconds(1.0);  // +1 s: third load, fails: hand-over starts, ladder opens
  EXPECT_EQ(CountLoads(AdFormat::Banner), 3u);
  EXPECT_EQ(Admob()->bannerAttempts, 3);
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 1);
  EXPECT_TRUE(SwitchValue(P::useAdomobBanner));
  world.ClearLog();
  world.Seconds(0.25);  // 0.2 s later the switch is forced off, and the interstitial asked
  EXPECT_FALSE(SwitchValue(P::useAdomobBanner));
  EXPECT_TRUE(world.Logged("ValueuseAdomobBanner0"));
  EXPECT_TRUE(world.Logged("loadInterByAdmobbanner"));
  EXPECT_EQ(world.engine().GetPrefs().GetInt("useAdomobBanner", -1), 0);
  world.Seconds(0.2);  // 0.2 s after that the facade's ShowBanner routes to MAX
  EXPECT_EQ(world.Count(" Banner Ads "), 0);  // the AdMob branch is not taken any more
  EXPECT_TRUE(world.Logged("NO Banner Ads Or Instance Found"));  // MAX's branch, no MAX here
  EXPECT_EQ(CountLoads(AdFormat::Banner), 3u);
  world.Seconds(3);
  EXPECT_EQ(CountLoads(AdFormat::Banner), 3u);  // no more AdMob retries
}

// The same hand-over with a MAX manager beside it (initialised, no MAX SDK behind it): the
// first interstitial and then the banner are asked of MAX.
TEST_F(AdmobBannerTest, HandOverAsksMaxForTheInterstitialThenTheBanner) {
  Start(Scene(R"("useBannerAd": true)", R"({"type": "MaxMediationManager"})"));
  SetSwitch(P::useAdmobAppOpen, false);
  MaxMediationManager* max = MaxMediationManager::Instance(&world.engine()).Get();
  ASSERT_NE(max, nullptr);
  max->isMaxSdkInitialized = true;
  max->useBannerAd = true;
  max->useInterstitialAd = true;
  Kova_AdsManager::AdLoadPreference = 0;  // MAX has initialised
  for (int i = 0; i < 3; ++i) sdk.ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill("No fill."));
  Initialise();
  world.Frames(1);
  world.Seconds(2.05);  // the two retries have failed too
  ASSERT_EQ(Admob()->bannerAttempts, 3);
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 1);
  EXPECT_EQ(max->InterstitialViewState, AdViewState::Idle);
  EXPECT_EQ(max->BannerViewState, AdViewState::Idle);
  world.Seconds(0.25);  // 0.2 s: switch forced off, MAX interstitial requested
  EXPECT_FALSE(SwitchValue(P::useAdomobBanner));
  EXPECT_EQ(max->InterstitialViewState, AdViewState::IsLoading);
  EXPECT_EQ(max->BannerViewState, AdViewState::Idle);
  world.Seconds(0.2);  // 0.2 s later: the facade routes the banner to MAX
  EXPECT_EQ(max->BannerViewState, AdViewState::IsLoading);
  EXPECT_EQ(CountLoads(AdFormat::Banner), 3u);
}

// A banner that loads again once the ladder has climbed past 1 leaves it where it is and asks
// for no interstitial.
TEST_F(AdmobBannerTest, ReloadedBannerNeverLowersTheLadder) {
  StartBanner();
  world.Seconds(0.3);
  ASSERT_EQ(world.Count("loadInterByAdmobbanner"), 1);
  Kova_AdsManager::RaiseAdLoadPreference(2);
  ASSERT_TRUE(sdk.ClickBanner(kTestBannerId));  // closed: Idle, reloaded on the next request
  world.Frames(2);
  Admob()->RequestAndShowAdmobBanner();
  world.Frames(1);
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 2);
  world.Seconds(0.5);
  EXPECT_EQ(world.Count("loadInterByAdmobbanner"), 1);
}

TEST_F(AdmobBannerTest, SuccessResetsTheFailureCount) {
  StartBanner(/*failFirstLoad=*/true);
  EXPECT_EQ(Admob()->bannerAttempts, 1);
  world.Seconds(1.1);  // retry fills
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_EQ(Admob()->bannerAttempts, 0);
  // The user opens and closes the landing page: the view is reloaded on the next request.
  ASSERT_TRUE(sdk.ClickBanner(kTestBannerId));
  world.Frames(2);
  EXPECT_EQ(State(), AdsViewState::Idle);
  for (int i = 0; i < 2; ++i) sdk.ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill("No fill."));
  Admob()->RequestAndShowAdmobBanner();
  world.Frames(1);
  world.Seconds(1.1);
  EXPECT_EQ(Admob()->bannerAttempts, 2);
  world.Seconds(1.1);  // two failures only retry: the third load fills
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_TRUE(SwitchValue(P::useAdomobBanner));
  EXPECT_EQ(world.CountContaining("ValueuseAdomobBanner"), 0);
}

TEST_F(AdmobBannerTest, RequestAndHideInEachState) {
  StartBanner();
  struct Case {
    const char* name;
    std::function<void()> into;  // puts the banner into the state
    AdsViewState state;
    AdsViewState afterRequest;
    std::vector<std::string> requestLines;
    AdsViewState afterHide;
  };
  std::vector<Case> cases = {
      {"showing",
       [] {},
       AdsViewState::IsShowing,
       AdsViewState::IsShowing,
       {},
       AdsViewState::IsLoaded},
      {"hidden",
       [&] { Admob()->HideAdmobBanner(); },
       AdsViewState::IsLoaded,
       AdsViewState::IsShowing,
       {"Use_banner_Ad", "admobBannerShowing"},
       AdsViewState::IsLoaded},
      {"loading",
       [&] {
         ASSERT_TRUE(sdk.ClickBanner(kTestBannerId));
         world.Frames(2);
         sdk.ForceNextLoad(AdFormat::Banner, LoadOutcome::Fill(-1, 5));
         Admob()->RequestAndShowAdmobBanner();
       },
       AdsViewState::IsLoading,
       AdsViewState::IsLoading,
       {},
       AdsViewState::IsLoading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.into();
    ASSERT_EQ(State(), c.state);
    world.ClearLog();
    Admob()->RequestAndShowAdmobBanner();
    EXPECT_EQ(State(), c.afterRequest);
    EXPECT_EQ(world.Lines(), c.requestLines);
    Admob()->HideAdmobBanner();
    EXPECT_EQ(State(), c.afterHide);
    if (c.afterHide == AdsViewState::IsLoaded) {
      EXPECT_FALSE(StageHasBanner(320, 50));
      EXPECT_FALSE(Backdrop()->ActiveSelf());
    }
    if (c.afterRequest == AdsViewState::IsShowing && c.afterHide == AdsViewState::IsLoaded) {
      Admob()->RequestAndShowAdmobBanner();  // back to showing for the next case
      EXPECT_TRUE(StageHasBanner(320, 50));
      EXPECT_TRUE(Backdrop()->ActiveSelf());
    }
  }
  // A hide during the load has no effect: it shows once loaded.
  world.Seconds(5.2);
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_TRUE(StageHasBanner(320, 50));
  // Idle: a hide does nothing; a request destroys the old view and loads a fresh one.
  ASSERT_TRUE(sdk.ClickBanner(kTestBannerId));
  world.Frames(2);
  Admob()->HideAdmobBanner();
  EXPECT_EQ(State(), AdsViewState::Idle);
  size_t loads = CountLoads(AdFormat::Banner);
  world.ClearLog();
  Admob()->RequestAndShowAdmobBanner();
  EXPECT_EQ(world.Lines(), std::vector<std::string>{"admob after returnIdle"});
  EXPECT_EQ(CountLoads(AdFormat::Banner), loads + 1);
  world.Frames(1);
  EXPECT_EQ(stage.Banners().size(), 1u);  // the old view is gone from the screen
}

TEST_F(AdmobBannerTest, NotInUseIsLoggedAndNothingLoads) {
  Start(Scene());  // useBannerAd false
  Initialise();
  world.Frames(1);
  EXPECT_TRUE(world.Logged("Not_Use_banner_Ad"));
  EXPECT_EQ(CountLoads(AdFormat::Banner), 0u);
}

// ---- A banner that refreshes by itself ----

// The SDK in its seeded mode with a banner refresh period: the view reloads itself every 2 s
// of real time, hidden or not. Loads and shows are immediate and full-screen ads stay up until
// finished through the stage.
class AdmobRefreshingBannerTest : public AdmobBannerTest {
 protected:
  static services::ServiceSettings RefreshingSettings() {
    services::ServiceSettings s;
    s.admob.initLatencySeconds = 0;
    for (auto& f : s.admob.formats) {
      f.loadLatencyMinSeconds = f.loadLatencyMaxSeconds = 0;
      f.adDurationSeconds = 0;
    }
    s.admob.Policy(AdFormat::Banner).refreshSeconds = 2;
    return s;
  }
  services::admob::SimulatedAdmob refreshing{world.engine().Queue(), stage, RefreshingSettings()};

  void SetUp() override {
    AdmobBannerTest::SetUp();
    world.engine().Services().Set<services::admob::AdmobSdk>(&refreshing);
  }
  size_t BannerLoads() const {
    size_t n = 0;
    for (const auto& load : refreshing.Loads()) n += load.format == AdFormat::Banner;
    return n;
  }
};

TEST_F(AdmobRefreshingBannerTest, HiddenBannerThatRefreshedUnderAnInterstitialComesBackAtItsClose) {
  StartBanner();
  ASSERT_EQ(State(), AdsViewState::IsShowing);
  world.Seconds(1);  // the interstitial has loaded
  ASSERT_TRUE(Admob()->IsInterstitialReady());
  Admob()->ShowAdmobInterstitialAd();
  world.Frames(1);
  ASSERT_TRUE(AdmobFullScreenUp(AdFormat::Interstitial));
  ASSERT_EQ(State(), AdsViewState::IsLoaded);
  size_t loads = BannerLoads();
  world.Seconds(4.5);  // two refreshes while the interstitial is up
  ASSERT_EQ(BannerLoads(), loads + 2);
  EXPECT_EQ(State(), AdsViewState::IsLoaded);  // still hidden, with its backdrop
  EXPECT_FALSE(StageHasBanner(320, 50));
  EXPECT_FALSE(Backdrop()->ActiveSelf());
  world.ClearLog();
  ASSERT_TRUE(stage.Close());
  world.Frames(1);
  EXPECT_TRUE(world.Logged("Interstitial Closed"));
  EXPECT_TRUE(world.Logged("admobBannerShowing"));
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_TRUE(StageHasBanner(320, 50));
  EXPECT_TRUE(Backdrop()->ActiveSelf());
  world.Seconds(2.5);  // a refresh of the shown banner keeps it on screen
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_TRUE(StageHasBanner(320, 50));
}

// ---- Adaptive ----

class AdmobAdaptiveTest : public AdmobTest {
 protected:
  void StartAdaptive(int ladder = 4) {
    Start(Scene(R"("useAdaptiveAd": true, "adaptiveBannerPosition": "Center")"),
          [](AdmobAdsManager& m) { m.admobAdaptiveId = "configured-adaptive"; });
    SetSwitch(P::useAdmobAppOpen, false);
    SetSwitch(P::canShowBanner, false);
    Initialise();
    world.Frames(1);
    Kova_AdsManager::AdLoadPreference = ladder;
    world.ClearLog();
  }
  AdsViewState State() { return Admob()->admobAdaptiveViewState; }
};

TEST_F(AdmobAdaptiveTest, BelowLadderFourNothingHappens) {
  StartAdaptive(3);
  Admob()->RequestAndShowAdaptiveBanner();
  world.Frames(2);
  EXPECT_TRUE(world.Lines().empty());
  EXPECT_EQ(CountLoads(AdFormat::Banner), 0u);
}

TEST_F(AdmobAdaptiveTest, LoadsTheTestIdAt300x250AndShows) {
  StartAdaptive();
  Admob()->RequestAndShowAdaptiveBanner();
  EXPECT_EQ(world.Lines(), (std::vector<std::string>{"ADaptiveeeeeeeee", "new Adaptive"}));
  EXPECT_EQ(State(), AdsViewState::IsLoading);
  ASSERT_EQ(CountLoads(AdFormat::Banner), 1u);
  EXPECT_EQ(sdk.Loads().back().unitId, kTestBannerId);
  EXPECT_EQ(sdk.Loads().back().size, services::admob::AdSize::Custom(300, 250));
  world.Frames(1);
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_TRUE(StageHasBanner(300, 250));
  EXPECT_EQ(stage.Banners()[0].position, "Center");
  world.ClearLog();
  Admob()->RequestAndShowAdaptiveBanner();  // showing: logs, nothing else
  EXPECT_EQ(world.Lines(), std::vector<std::string>{"ADaptiveeeeeeeee"});
  Admob()->HideAdaptiveBanner();
  EXPECT_EQ(State(), AdsViewState::IsLoaded);
  EXPECT_FALSE(StageHasBanner(300, 250));
  EXPECT_TRUE(Admob()->forceHideAdaptive);
  world.ClearLog();
  Admob()->RequestAndShowAdaptiveBanner();
  EXPECT_EQ(world.Lines(),
            (std::vector<std::string>{"ShowAdaptive__IsLoaded", "admobAdaptiveShowing"}));
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_FALSE(Admob()->forceHideAdaptive);
  EXPECT_TRUE(StageHasBanner(300, 250));
}

TEST_F(AdmobAdaptiveTest, HideDuringTheLoadEndsHiddenUntilShown) {
  StartAdaptive();
  Admob()->RequestAndShowAdaptiveBanner();
  Admob()->HideAdaptiveBanner();
  EXPECT_EQ(State(), AdsViewState::IsLoading);
  EXPECT_TRUE(Admob()->forceHideAdaptive);
  world.Frames(1);
  EXPECT_EQ(State(), AdsViewState::IsLoaded);
  EXPECT_FALSE(StageHasBanner(300, 250));
  EXPECT_TRUE(Admob()->forceHideAdaptive);
  Admob()->ShowAdaptiveBanner();
  EXPECT_EQ(State(), AdsViewState::IsShowing);
  EXPECT_FALSE(Admob()->forceHideAdaptive);
  EXPECT_TRUE(StageHasBanner(300, 250));
}

TEST_F(AdmobAdaptiveTest, HideWhileIdleOrHiddenChangesNothing) {
  StartAdaptive();
  Admob()->HideAdaptiveBanner();
  EXPECT_EQ(world.Lines(), std::vector<std::string>{"HideAdaptive"});
  EXPECT_EQ(State(), AdsViewState::Idle);
  EXPECT_FALSE(Admob()->forceHideAdaptive);
}

TEST_F(AdmobAdaptiveTest, FailureThenRequestReplacesTheFailedView) {
  StartAdaptive();
  sdk.ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill("No fill."));
  Admob()->RequestAndShowAdaptiveBanner();
  world.Frames(1);
  EXPECT_EQ(State(), AdsViewState::Idle);
  auto failed = Admob()->adaptiveBannerView;
  world.Seconds(3);
  EXPECT_EQ(CountLoads(AdFormat::Banner), 1u);  // no retry by itself
  world.ClearLog();
  Admob()->RequestAndShowAdaptiveBanner();
  EXPECT_EQ(world.Lines(), (std::vector<std::string>{"ADaptiveeeeeeeee", "new Adaptive"}));
  EXPECT_TRUE(failed->IsDestroyed());
  world.Frames(1);
  EXPECT_EQ(State(), AdsViewState::IsShowing);
}

TEST_F(AdmobAdaptiveTest, MissingIdOrUseFlagIsLogged) {
  StartAdaptive();
  Admob()->admobAdaptiveId.reset();
  Admob()->RequestAndShowAdaptiveBanner();
  Admob()->admobAdaptiveId = "";
  Admob()->useAdaptiveAd = false;
  Admob()->RequestAndShowAdaptiveBanner();
  EXPECT_EQ(world.Lines(), (std::vector<std::string>{"Admob_admobAdaptive_Id_Not_Found",
                                                     "Not_Use_useAdaptive_Ad"}));
  EXPECT_EQ(CountLoads(AdFormat::Banner), 0u);
}

}  // namespace
}  // namespace admobtest
