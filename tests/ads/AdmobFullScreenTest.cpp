// AdmobAdsManager full-screen ads: the fallback interstitial and the rewarded interstitial
// with its countdown panel, reward/skip hand-back and claim button.
#include "platform/engine/Log.h"
#include "platform/engine/Ui.h"
#include "tests/ads/AdmobTestFixture.h"
#include "tests/ads/AppOpenHold.h"

namespace admobtest {
namespace {

using services::admob::kTestInterstitialId;
using services::admob::kTestRewardedInterstitialId;

using adstest::Hold;
using adstest::PendingHold;

// A real ads configuration object after the ads object's other components: the post-ad holds
// the full-screen ads ask for are read off it.
std::string WithConfig(const std::string& adsComponents) {
  // The separator is added only when other components come first; an empty argument then gives a
  // one-element list, not one that opens with a comma and spoils the scene's JSON array.
  return (adsComponents.empty() ? "" : adsComponents + ", ") + R"({"type": "AdsConfigManager"})";
}

// Tests here ask the manager for something, step the simulated world so that the SDK's callbacks
// arrive, then read the log, the manager's states, the SDK's loads and the stage. Part of a
// request acts inside the call and part a frame or more later, so the place of a frame step or a
// cleared log matters.
class AdmobFullScreenTest : public AdmobTest {
 protected:
  // Initialised with the standard banner showing; app-open shows off so that nothing else
  // takes the screen.
  void StartFullScreen(const std::string& adsComponents = "") {
    Start(Scene(R"("useBannerAd": true)", WithConfig(adsComponents)));
    ASSERT_TRUE(AdsConfigManager::Instance);
    SetSwitch(P::useAdmobAppOpen, false);
    Initialise();
    // One frame delivers the first loads: the banner goes up and the interstitial becomes ready,
    // which the tests below rely on without loading one themselves.
    world.Frames(1);
    ASSERT_EQ(Admob()->admobBannerViewState, AdsViewState::IsShowing);
  }
};

// ---- Interstitial ----

TEST_F(AdmobFullScreenTest, InterstitialLoadFailuresRetryEveryTwoSecondsWithoutLimit) {
  Start(Scene(R"("useBannerAd": true)"));
  SetSwitch(P::useAdmobAppOpen, false);
  // Queued before Initialise because initialisation makes the first interstitial request by
  // itself. Four requests fail half a second after they are made; the fifth has no forced outcome
  // and fills.
  for (int i = 0; i < 4; ++i)
    sdk.ForceNextLoad(AdFormat::Interstitial,
                      LoadOutcome::NoFill("Publisher data not found.", 0.5));
  Initialise();
  const std::string failure =
      "Interstitial failed to load : Code 3, Domain services.admob, Message: Publisher data not "
      "found.";
  for (int attempt = 1; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    // Stops on the frame in which the failure arrives, so the wait below is measured from it. The
    // limit keeps a failure that does not come from looping endlessly.
    for (int i = 0; i < 60 && world.Count(failure) < attempt; ++i) world.Frames(1);
    ASSERT_EQ(world.Count(failure), attempt);
    int loadingLogs = world.Count("Loading Interstitial");
    // The two waits bracket the 2 s retry: nothing new at 1.95 s, one more request by 2.05 s.
    // After attempt 1 that makes two loads, after attempt 4 five.
    world.Seconds(1.95);
    EXPECT_EQ(world.Count("Loading Interstitial"), loadingLogs);
    world.Seconds(0.1);
    EXPECT_EQ(world.Count("Loading Interstitial"), loadingLogs + 1);
    EXPECT_EQ(CountLoads(AdFormat::Interstitial), static_cast<size_t>(attempt + 1));
  }
  world.Frames(1);
  EXPECT_TRUE(Admob()->IsInterstitialReady());
  // The failure lines are errors (the error text is used by no other test here).
  int errors = 0;
  for (const auto& line : engine::Console::Lines())
    if (line.level == engine::LogLevel::Error &&
        line.text.find("Publisher data not found.") != std::string::npos)
      ++errors;
  EXPECT_EQ(errors, 4);
}

TEST_F(AdmobFullScreenTest, ReadyInterstitialIsNotReplacedAndMissingIdIsAnError) {
  StartFullScreen();
  ASSERT_TRUE(Admob()->IsInterstitialReady());
  auto ad = Admob()->_interstitialAd;
  world.ClearLog();
  // The request logs its line before it finds the ready ad, so the log cannot show that nothing
  // was loaded; the unchanged ad and the load count do.
  Admob()->LoadInterstitialAd();
  world.Frames(2);
  EXPECT_EQ(world.Lines(), std::vector<std::string>{"Loading Interstitial"});
  EXPECT_EQ(Admob()->_interstitialAd, ad);
  EXPECT_EQ(CountLoads(AdFormat::Interstitial), 1u);

  // An unset id and an empty one are treated alike. The ready ad from above is still held, yet the
  // id error is logged, so the id is tested before readiness.
  for (std::optional<std::string> id :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    Admob()->admobInterstitialId = id;
    world.ClearLog();
    Admob()->LoadInterstitialAd();
    EXPECT_EQ(world.Lines(),
              (std::vector<std::string>{"Loading Interstitial", "Interstitial Id Null"}));
  }
}

TEST_F(AdmobFullScreenTest, HideAllAdsOrOfflineBlocksTheShow) {
  StartFullScreen();
  // One blocker at a time: the first pass has HideAllAds on and the network up, the second
  // HideAllAds off and the network down. Either must be enough to stop the show.
  for (bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "HideAllAds");
    SetSwitch(P::HideAllAds, !offline);
    offline ? Offline() : Online();
    world.ClearLog();
    Admob()->ShowAdmobInterstitialAd();
    world.Frames(2);
    EXPECT_TRUE(world.Lines().empty());
    EXPECT_FALSE(stage.FullScreen());
    EXPECT_TRUE(Admob()->IsInterstitialReady());
    EXPECT_EQ(CountLoads(AdFormat::Interstitial), 1u);
  }
}

TEST_F(AdmobFullScreenTest, NotReadyShowLogsAndLoads) {
  Start(Scene());
  SetSwitch(P::useAdmobAppOpen, false);
  sdk.ForceNextLoad(AdFormat::Interstitial, LoadOutcome::Fill(-1, 10));
  Initialise();
  world.ClearLog();
  Admob()->ShowAdmobInterstitialAd();  // still loading
  EXPECT_EQ(world.Lines(),
            (std::vector<std::string>{"Interstitial not ready", "Loading Interstitial"}));
  EXPECT_EQ(CountLoads(AdFormat::Interstitial), 1u);  // the load under way is not doubled
}

TEST_F(AdmobFullScreenTest, ShownInterstitialHidesBannersAndClosingAsksMaxAppOpenBeforeTheBanner) {
  // The MAX manager is in the scene so that the app-open call made on closing leaves a log line,
  // whose place in the order is checked below.
  StartFullScreen(R"({"type": "MaxMediationManager"})");
  SetSwitch(P::canShowAppOpenOnResumeafterinterstitial, true);
  world.ClearLog();
  Admob()->ShowAdmobInterstitialAd();
  // Read before a frame has passed: hiding the banner and clearing the ready flag happen inside
  // the call, while the ad itself comes up a frame later.
  EXPECT_EQ(world.Lines().front(), "Showing Interstitial");
  EXPECT_EQ(Admob()->admobBannerViewState, AdsViewState::IsLoaded);  // hidden
  EXPECT_FALSE(StageHasBanner(320, 50));
  EXPECT_FALSE(Admob()->isLoadedIntersitial);
  world.Frames(1);
  EXPECT_TRUE(AdmobFullScreenUp(AdFormat::Interstitial));
  EXPECT_TRUE(world.Logged("Interstitial Opened"));
  // Showing an interstitial does not withdraw the permission.
  EXPECT_EQ(PendingHold(), std::nullopt);
  EXPECT_TRUE(Admob()->appOpenFlagAdmob);

  // The log gives the paid value multiplied by 1000: 1.234 becomes 1234.
  ASSERT_TRUE(stage.EmitPaid(1.234));
  world.Frames(1);
  EXPECT_TRUE(world.Logged("Interstitial Paid 1234"));

  world.ClearLog();
  ASSERT_TRUE(stage.Close());
  world.Frames(1);
  // Each search starts from the previous hit, so the lines must come in this order: closed, next
  // load, MAX app-open, banner.
  int closed = IndexOf("Interstitial Closed");
  int reload = IndexOf("Loading Interstitial", closed);
  int maxAppOpen = IndexStartingWith("LoadShowMaxAppOpenCall_", reload);
  int banner = IndexOf("admobBannerShowing", maxAppOpen);
  EXPECT_GE(closed, 0);
  EXPECT_GT(reload, closed);
  EXPECT_GT(maxAppOpen, reload);
  EXPECT_GT(banner, maxAppOpen);
  EXPECT_EQ(PendingHold(), (Hold{true, 3}));
  EXPECT_EQ(Admob()->admobBannerViewState, AdsViewState::IsShowing);
  EXPECT_EQ(CountLoads(AdFormat::Interstitial), 2u);
}

TEST_F(AdmobFullScreenTest, ShowAgainWhileTheAdIsOnScreenKeepsItsCloseNotice) {
  StartFullScreen();
  Admob()->ShowAdmobInterstitialAd();
  world.Frames(1);
  ASSERT_TRUE(stage.FullScreen());
  // A second request while the first ad is up (the facade's fallback, a MAX load failure).
  Admob()->ShowAdmobInterstitialAd();
  world.Frames(1);
  EXPECT_TRUE(world.Logged("Interstitial not ready"));
  EXPECT_EQ(CountLoads(AdFormat::Interstitial), 1u);  // nothing replaced the ad on screen
  ASSERT_TRUE(stage.Close());
  world.Frames(1);
  EXPECT_TRUE(world.Logged("Interstitial Closed"));
  EXPECT_EQ(Admob()->admobBannerViewState, AdsViewState::IsShowing);
  EXPECT_EQ(CountLoads(AdFormat::Interstitial), 2u);  // the next one, after the close
}

TEST_F(AdmobFullScreenTest, ClosingWithTheSwitchOffSkipsMaxAppOpen) {
  StartFullScreen(R"({"type": "MaxMediationManager"})");
  Admob()->ShowAdmobInterstitialAd();
  world.Frames(1);
  ASSERT_TRUE(stage.Close());
  world.Frames(1);
  EXPECT_EQ(world.CountContaining("LoadShowMaxAppOpenCall_"), 0);
  EXPECT_TRUE(world.Logged("admobBannerShowing"));
}

TEST_F(AdmobFullScreenTest, FailedShowDropsAndReloadsWithoutTheBanner) {
  StartFullScreen();
  sdk.ForceNextShow(AdFormat::Interstitial, ShowOutcome::Fail("Ad failed to show."));
  Admob()->ShowAdmobInterstitialAd();
  // The failure arrives in the next frame, not in the call. Clearing the log in between drops the
  // request's own lines and leaves the failure at index 0.
  world.ClearLog();
  world.Frames(1);
  EXPECT_EQ(IndexStartingWith("Interstitial failed to show : "), 0);
  EXPECT_NE(world.Lines()[0].find("Ad failed to show."), std::string::npos);
  EXPECT_TRUE(world.Logged("Loading Interstitial"));
  EXPECT_FALSE(world.Logged("admobBannerShowing"));
  // The request had hidden the banner, and the failure path does not show it again. The 3 s hold
  // and the reload are the same as after a close.
  EXPECT_EQ(Admob()->admobBannerViewState, AdsViewState::IsLoaded);
  EXPECT_EQ(PendingHold(), (Hold{true, 3}));
  EXPECT_EQ(CountLoads(AdFormat::Interstitial), 2u);
  world.Frames(1);
  EXPECT_TRUE(Admob()->IsInterstitialReady());
}

// ---- Rewarded interstitial ----

class AdmobRewardedTest : public AdmobFullScreenTest {
 protected:
  int rewards = 0, skips = 0, claims = 0;

  // The object paths given to the manager must match the names in the scene JSON below them. Both
  // panels start inactive, so an active one was opened by the manager.
  void StartRewarded(int ladder = 2, const std::string& adsComponents = "") {
    Start(Scene(R"("useBannerAd": true, "useRewardedInterstitialAd": true,
                   "timerPanel": "/TimerPanel", "timerTxt": "/TimerPanel/TimerText",
                   "skipRewardedInterBtn": "/TimerPanel/SkipBtn",
                   "rewardedGrantedPanel": "/GrantedPanel", "claimRewardBtn": "/GrantedPanel/ClaimBtn")",
                WithConfig(adsComponents),
                R"({"name": "TimerPanel", "active": false, "children": [
                     {"name": "TimerText", "components": [{"type": "Text"}]},
                     {"name": "SkipBtn", "components": [{"type": "Button"}]}]},
                   {"name": "GrantedPanel", "active": false, "children": [
                     {"name": "ClaimBtn", "components": [{"type": "Button"}]}]})"));
    SetSwitch(P::useAdmobAppOpen, false);
    Initialise();
    world.Frames(1);
    // The ladder is a static and not part of the scene, so it is set by hand. A rewarded request
    // does nothing at 1, and the first load at 2 raises it to 3.
    Kova_AdsManager::AdLoadPreference = ladder;
  }
  // Call it with the ladder at 2 or more, the network up and the view state Idle; one frame then
  // delivers the fill.
  void LoadRewarded() {
    Admob()->RequestAdmobRewardedInterstitial();
    world.Frames(1);
    ASSERT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::IsLoaded);
  }
  // Goes through the facade, so the countdown panel comes first and the ad about 4 s later.
  // Calling the manager's ShowRewardedInterstitialAd directly leaves the countdown out.
  void StartCountdown() {
    Kova_AdsManager::ShowRewardedInterstitial([this] { ++rewards; }, [this] { ++skips; },
                                              [this] { ++claims; });
  }
  engine::SceneObject* TimerPanel() { return world.FindAny("TimerPanel"); }
  engine::SceneObject* GrantedPanel() { return world.FindAny("GrantedPanel"); }
  std::string TimerText() { return world.FindAny("TimerText")->GetComponent<engine::Text>()->text; }
  engine::Button* Btn(const char* name) {
    return world.FindAny(name)->GetComponent<engine::Button>();
  }
};

TEST_F(AdmobRewardedTest, BelowLadderTwoNothingHappens) {
  StartRewarded(1);
  world.ClearLog();
  Admob()->RequestAdmobRewardedInterstitial();
  world.Frames(2);
  EXPECT_TRUE(world.Lines().empty());
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), 0u);
}

TEST_F(AdmobRewardedTest, FirstLoadAtLadderTwoRaisesItAndAsksForTheRewardedVideo) {
  // A MAX manager beside it (initialised, no MAX SDK behind it) receives the request.
  StartRewarded(2, R"({"type": "MaxMediationManager"})");
  MaxMediationManager* max = MaxMediationManager::Instance(&world.engine()).Get();
  ASSERT_NE(max, nullptr);
  max->isMaxSdkInitialized = true;
  max->useRewardedVideoAd = true;
  max->rewardedVideoId = "live-rewarded";
  LoadRewarded();
  EXPECT_EQ(LoadsOf(AdFormat::RewardedInterstitial),
            std::vector<std::string>{kTestRewardedInterstitialId});
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 3);
  EXPECT_FALSE(world.Logged("LoadRWD_By_RInter"));
  EXPECT_EQ(max->RewardedViewState, AdViewState::Idle);
  // The request to MAX is delayed: the checks above find nothing in the frame after the load, and
  // 0.25 s later it has been made.
  world.Seconds(0.25);
  EXPECT_EQ(world.Count("LoadRWD_By_RInter"), 1);
  EXPECT_EQ(max->RewardedViewState, AdViewState::IsLoading);  // MAX's rewarded video asked for
  // A later load leaves the ladder alone.
  Admob()->rewardedInterstitialViewState = AdsViewState::Idle;
  // The state was put back to Idle so that a new request can be made. The 0.5 s wait is twice what
  // the first request to MAX needed, so a repeat would show.
  LoadRewarded();
  world.Seconds(0.5);
  EXPECT_EQ(world.Count("LoadRWD_By_RInter"), 1);
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 3);
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), 2u);
}

TEST_F(AdmobRewardedTest, MissingIdOrUseFlagIsLoggedAndFourthFailureIsCounted) {
  StartRewarded(3);
  Admob()->rewardedInterstitialId.reset();
  world.ClearLog();
  Admob()->RequestAdmobRewardedInterstitial();
  Admob()->rewardedInterstitialId = "";
  Admob()->useRewardedInterstitialAd = false;
  Admob()->RequestAdmobRewardedInterstitial();
  // The first request has the flag on and no id, the second an empty id and the flag off. The
  // second logs just the flag line, so the flag is tested before the id.
  EXPECT_EQ(world.Lines(), (std::vector<std::string>{"Admob_rewardedInterstitial_Id_Not_Found",
                                                     "Not_Use_RewardedInterstitial_Ad"}));
  Admob()->rewardedInterstitialId = kTestRewardedInterstitialId;
  Admob()->useRewardedInterstitialAd = true;
  for (int failure = 1; failure <= 5; ++failure) {
    sdk.ForceNextLoad(AdFormat::RewardedInterstitial, LoadOutcome::NoFill("No fill."));
    Admob()->RequestAdmobRewardedInterstitial();
    world.Frames(1);
    EXPECT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::Idle);
    // The line is logged from the fourth failure on, whatever number its text names: none for
    // failures 1 to 3, one after the fourth, two after the fifth.
    EXPECT_EQ(world.Count("admobRewardedInterFailedToloadThreeTimes"),
              failure >= 4 ? failure - 3 : 0);
  }
  world.Seconds(2);
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), 5u);  // no retry by itself
}

TEST_F(AdmobRewardedTest, CountdownTextsThenTheAdIsShown) {
  StartRewarded();
  LoadRewarded();
  StartCountdown();
  EXPECT_TRUE(TimerPanel()->ActiveSelf());
  // The text is sampled at the start and after each whole second. It goes from 5 to 3 in the
  // first, so the countdown lasts 4 s and other tests wait 4.1 s for the ad.
  std::vector<std::string> texts = {TimerText()};
  for (int s = 1; s <= 4; ++s) {
    world.Seconds(1.0);
    texts.push_back(TimerText());
    if (s < 4) {
      EXPECT_FALSE(stage.FullScreen()) << s;
    }
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"AD STARTING IN 5", "AD STARTING IN 3", "AD STARTING IN 2",
                                      "AD STARTING IN 1", "AD STARTING IN 0"}));
  world.Frames(1);
  EXPECT_FALSE(TimerPanel()->ActiveSelf());
  EXPECT_TRUE(AdmobFullScreenUp(AdFormat::RewardedInterstitial));
  EXPECT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::IsShowing);
  EXPECT_TRUE(world.Logged("Rewarded interstitial ad full screen content opened."));
  EXPECT_EQ(Admob()->admobBannerViewState, AdsViewState::IsLoaded);
  // The opened ad withdrew the permission at once: pending for this frame, or written.
  if (PendingHold()) {
    EXPECT_EQ(PendingHold(), (Hold{false, 0}));
  } else {
    EXPECT_FALSE(Admob()->appOpenFlagAdmob);
  }
  // A hold of 0 s is written by the next frame: nothing is pending then, and the flag itself is
  // false.
  world.Frames(1);
  EXPECT_EQ(PendingHold(), std::nullopt);
  EXPECT_FALSE(Admob()->appOpenFlagAdmob);
}

TEST_F(AdmobRewardedTest, CountdownPausesWhileGameTimeStands) {
  StartRewarded();
  LoadRewarded();
  StartCountdown();
  world.engine().SetTimeScale(0);
  // The world runs on for 6 s, longer than the 4 s countdown, but game time stands at scale 0. The
  // unchanged text shows that the countdown follows game time.
  world.Seconds(6);
  EXPECT_EQ(TimerText(), "AD STARTING IN 5");
  EXPECT_FALSE(stage.FullScreen());
}

TEST_F(AdmobRewardedTest, SkippedCountdownRunsTheSkipOnceAndShowsNothing) {
  StartRewarded();
  LoadRewarded();
  StartCountdown();
  // The countdown would have ended at 4 s. The check after the skip is made at 7.5 s, when one
  // still running would have changed the text or shown the ad.
  world.Seconds(2.5);
  Btn("SkipBtn")->onClick.Invoke();
  EXPECT_EQ(skips, 1);
  EXPECT_FALSE(TimerPanel()->ActiveSelf());
  std::string textAtSkip = TimerText();
  world.Seconds(5);
  EXPECT_EQ(TimerText(), textAtSkip);  // the countdown ended
  EXPECT_EQ(skips, 1);
  EXPECT_EQ(rewards, 0);
  EXPECT_FALSE(stage.FullScreen());
  EXPECT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::IsLoaded);
}

TEST_F(AdmobRewardedTest, CountdownEndingOfflineSkipsInsteadOfTheAd) {
  StartRewarded();
  LoadRewarded();
  StartCountdown();
  // The network goes down at 3.5 s, with the countdown already running, and the end is passed by
  // 4.5 s. The skip therefore comes from a network test made at the end.
  world.Seconds(3.5);
  Offline();
  world.Seconds(1);
  EXPECT_EQ(skips, 1);
  EXPECT_FALSE(TimerPanel()->ActiveSelf());
  world.Seconds(1);
  EXPECT_EQ(skips, 1);
  EXPECT_EQ(rewards, 0);
  EXPECT_FALSE(stage.FullScreen());
}

TEST_F(AdmobRewardedTest, CountdownEndingOnlineWithoutAnAdRequestsOneAndCallsNothingBack) {
  StartRewarded();
  // Keeps the ad that is requested after the countdown from filling before the test ends, about 2
  // s after that request.
  sdk.ForceNextLoad(AdFormat::RewardedInterstitial, LoadOutcome::Fill(-1, 30));
  StartCountdown();
  // 4.05 s is just past the end of the countdown but before the request due at about 4.2 s; the
  // next wait goes to 4.3 s and finds it made.
  world.Seconds(4.05);
  EXPECT_FALSE(TimerPanel()->ActiveSelf());
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), 0u);
  world.Seconds(0.25);  // 0.2 s later a request is made
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), 1u);
  world.Seconds(2);
  // Neither callback runs here, so a caller cannot count on one of them to learn that the
  // countdown led to no ad.
  EXPECT_EQ(skips + rewards, 0);
  EXPECT_FALSE(stage.FullScreen());
}

TEST_F(AdmobRewardedTest, RewardThenCloseRunsTheRewardAndNeverTheSkip) {
  StartRewarded();
  LoadRewarded();
  StartCountdown();
  world.Seconds(4.1);
  ASSERT_TRUE(AdmobFullScreenUp(AdFormat::RewardedInterstitial));
  ASSERT_TRUE(stage.GrantReward());
  world.Frames(1);  // the reward arrives
  // The reward callback is due 0.1 s after the reward arrives. At 0.05 s it has not run, at 0.15 s
  // it has, before the ad is closed.
  world.Seconds(0.05);
  EXPECT_EQ(rewards, 0);
  world.Seconds(0.1);  // 0.1 s after the reward
  EXPECT_EQ(rewards, 1);
  EXPECT_TRUE(GrantedPanel()->ActiveSelf());
  world.Seconds(0.85);  // the ad is closed 1 s after the reward
  ASSERT_TRUE(stage.Close());
  world.Seconds(1);
  // A reward already given must keep the close from running the skip; the full second covers the
  // 0.2 s after which a skip would come.
  EXPECT_EQ(rewards, 1);
  EXPECT_EQ(skips, 0);
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), 2u);  // 0.5 s after the reward step

  // The claim button: panel off, its function once, then no listeners.
  Btn("ClaimBtn")->onClick.Invoke();
  EXPECT_FALSE(GrantedPanel()->ActiveSelf());
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(Btn("ClaimBtn")->onClick.ListenerCount(), 0u);
  Btn("ClaimBtn")->onClick.Invoke();
  EXPECT_EQ(claims, 1);
}

TEST_F(AdmobRewardedTest, CloseSoonAfterTheRewardShowsTheBannerAndGivesBackThePermission) {
  StartRewarded();
  LoadRewarded();
  StartCountdown();
  world.Seconds(4.1);
  ASSERT_TRUE(stage.GrantReward());
  world.Seconds(0.3);
  ASSERT_TRUE(stage.Close());
  world.Frames(1);
  EXPECT_TRUE(world.Logged("Rewarded interstitial ad full screen content closed."));
  // Withdrawn when it opened, given back 3 s after the close.
  EXPECT_FALSE(Admob()->appOpenFlagAdmob);
  EXPECT_EQ(PendingHold(), (Hold{true, 3}));
  EXPECT_TRUE(world.Logged("admobBannerShowing"));
  EXPECT_EQ(Admob()->admobBannerViewState, AdsViewState::IsShowing);
  world.Seconds(1);
  EXPECT_EQ(rewards, 1);
  EXPECT_EQ(skips, 0);
}

TEST_F(AdmobRewardedTest, RewardReportedJustAfterTheCloseStillWins) {
  StartRewarded();
  LoadRewarded();
  StartCountdown();
  world.Seconds(4.1);
  // The skip step waits 0.2 s after a close, which leaves time for a reward reported late; once
  // that reward is in, the skip is left out.
  ASSERT_TRUE(stage.EarnRewardAndClose());
  world.Seconds(1);
  EXPECT_EQ(rewards, 1);
  EXPECT_EQ(skips, 0);
}

TEST_F(AdmobRewardedTest, CloseWithoutRewardRunsTheSkipAfterTwoTenths) {
  StartRewarded();
  LoadRewarded();
  StartCountdown();
  world.Seconds(4.1);
  ASSERT_TRUE(stage.Close());
  world.Frames(1);  // closed arrives
  EXPECT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::Idle);
  // The skip is due 0.2 s after the close arrives: not yet at 0.15 s, done by 0.25 s. The further
  // second shows that it is not repeated.
  world.Seconds(0.15);
  EXPECT_EQ(skips, 0);
  world.Seconds(0.1);
  EXPECT_EQ(skips, 1);
  world.Seconds(1);
  EXPECT_EQ(skips, 1);
  EXPECT_EQ(rewards, 0);
  EXPECT_FALSE(GrantedPanel()->ActiveSelf());
}

TEST_F(AdmobRewardedTest, FailedShowKeepsTheAdAndRunsTheSkip) {
  StartRewarded();
  LoadRewarded();
  sdk.ForceNextShow(AdFormat::RewardedInterstitial, ShowOutcome::Fail("Ad failed to show."));
  Admob()->ShowRewardedInterstitialAd([this] { ++rewards; }, [this] { ++skips; }, nullptr);
  world.Frames(1);
  // An ordinary show failure puts the state back to loaded, so the same ad can be shown again; an
  // expired ad goes to Idle instead.
  EXPECT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::IsLoaded);
  EXPECT_EQ(PendingHold(), (Hold{true, 3}));
  EXPECT_TRUE(Admob()->appOpenFlagAdmob);  // never withdrawn
  world.Seconds(0.3);
  EXPECT_EQ(skips, 1);
  EXPECT_EQ(rewards, 0);
}

// The show without callbacks: a loaded ad is shown with nothing pending; otherwise the request
// is made at once (not 0.2 s later, as the three-argument form does); offline nothing happens.
TEST_F(AdmobRewardedTest, ShowWithoutCallbacksShowsTheLoadedAdOrRequestsAtOnce) {
  StartRewarded();
  Offline();
  Admob()->ShowRewardedInterstitialAd();
  world.Frames(1);
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), 0u);
  Online();
  Admob()->ShowRewardedInterstitialAd();  // nothing loaded: the request is made at once
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), 1u);
  EXPECT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::IsLoading);
  world.Frames(1);
  ASSERT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::IsLoaded);
  AdmobAdsManager::onRewardedInterstitialSkipAction = [this] { ++skips; };  // an older pair
  Admob()->ShowRewardedInterstitialAd();
  EXPECT_FALSE(AdmobAdsManager::onRewardedInterstitialSkipAction);  // replaced by an empty one
  world.Frames(1);
  EXPECT_TRUE(AdmobFullScreenUp(AdFormat::RewardedInterstitial));
  EXPECT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::IsShowing);
  ASSERT_TRUE(stage.Close());
  // Past the 0.2 s skip step, so the older callback would have been counted if it were still in
  // place.
  world.Seconds(0.5);
  EXPECT_EQ(skips, 0);
}

TEST_F(AdmobRewardedTest, ASecondShowReplacesThePendingPair) {
  StartRewarded();
  LoadRewarded();
  int firstSkips = 0;
  sdk.ForceNextShow(AdFormat::RewardedInterstitial, ShowOutcome::Fail("Ad failed to show."));
  Admob()->ShowRewardedInterstitialAd(
      nullptr, [&] { ++firstSkips; }, nullptr);
  // One frame brings the failure, and the second show replaces the callbacks before the 0.2 s skip
  // step is due. The step looks them up when it runs, so the first pair is not called.
  world.Frames(1);
  Admob()->ShowRewardedInterstitialAd([this] { ++rewards; }, [this] { ++skips; }, nullptr);
  world.Seconds(0.3);
  EXPECT_EQ(firstSkips, 0);
  EXPECT_EQ(skips, 1);  // the skip step found the second pair
}

}  // namespace
}  // namespace admobtest

namespace admobtest {
namespace {

// An interstitial kept past its hour fails to show; the failure path loads a new one, which shows.
TEST_F(AdmobFullScreenTest, ExpiredInterstitialFailsToShowAndTheReloadedOneShows) {
  StartFullScreen();
  world.Frames(1);
  ASSERT_TRUE(Admob()->IsInterstitialReady());
  // Ages the ad in place instead of stepping the world for an hour. The manager still counts it as
  // ready; its age comes out when the show is tried.
  sdk.AgeLoadedAds(3600);
  Admob()->ShowAdmobInterstitialAd();
  world.ClearLog();
  world.Frames(1);
  EXPECT_EQ(IndexStartingWith("Interstitial failed to show : "), 0);
  EXPECT_NE(world.Lines()[0].find("The ad has expired."), std::string::npos);
  EXPECT_FALSE(stage.FullScreen());
  world.Frames(1);
  ASSERT_TRUE(Admob()->IsInterstitialReady());
  Admob()->ShowAdmobInterstitialAd();
  world.Frames(1);
  EXPECT_TRUE(AdmobFullScreenUp(AdFormat::Interstitial));
}

// An expired rewarded interstitial cannot be tried again: it is dropped (the skip runs as for
// any failed show), the next request loads a fresh ad and that one shows and rewards.
TEST_F(AdmobRewardedTest, ExpiredAdIsDroppedAndTheNextRequestLoadsOneThatShows) {
  StartRewarded();
  LoadRewarded();
  sdk.AgeLoadedAds(3600);
  Admob()->ShowRewardedInterstitialAd([this] { ++rewards; }, [this] { ++skips; }, nullptr);
  world.Frames(1);
  // Idle is the state from which LoadRewarded below can fetch a new ad.
  EXPECT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::Idle);
  EXPECT_FALSE(stage.FullScreen());
  world.Seconds(0.3);
  EXPECT_EQ(skips, 1);
  size_t loads = CountLoads(AdFormat::RewardedInterstitial);
  LoadRewarded();
  EXPECT_EQ(CountLoads(AdFormat::RewardedInterstitial), loads + 1);
  StartCountdown();
  world.Seconds(4.1);
  ASSERT_TRUE(AdmobFullScreenUp(AdFormat::RewardedInterstitial));
  ASSERT_TRUE(stage.GrantReward());
  world.Seconds(0.3);
  EXPECT_EQ(rewards, 1);
}

}  // namespace
}  // namespace admobtest
