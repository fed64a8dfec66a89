// MAX manager: the interstitial (request gates, the ladder step to 2 with the rewarded
// interstitial request, the capping gate in real time, failures and the AdMob fallback).
#include <gtest/gtest.h>

#include "tests/ads/AppOpenHold.h"
#include "tests/ads/MaxTestFixture.h"

using namespace maxtest;
using adstest::Hold;
using adstest::PendingHold;

namespace {

// Drives the manager's interstitial by hand: a call on the manager, a Frame() so the simulated SDK
// can deliver its notification, then a check of InterstitialViewState, the log or the stage. The
// tests share one starting point, ladder 1, and one full show-and-close cycle.
class MaxInterstitial : public MaxFixture {
 protected:
  // Leaves the manager ready at ladder 1, where the first loaded interstitial moves the ladder on.
  // The ladder is written after LoadReady() because the ready handler takes it from -1 to 0, and
  // at 0 an interstitial request does nothing.
  void LoadReadyAtLadderOne(SceneOptions o = {}) {
    o.adsConfig = true;
    LoadReady(o);
    // A fatal assertion in a helper leaves only the helper, so the calling test would carry on
    // with the ladder still at 0.
    ASSERT_TRUE(AdsConfigManager::Instance);
    Manager()->appOpenFlagMax = true;
    Kova_AdsManager::AdLoadPreference = 1;
  }
  // Requests, loads and shows an interstitial, then closes it; returns the real time of the
  // hidden notification.
  double ShowAndClose() {
    Manager()->RequestInterstitial();
    Frame();
    // EXPECT, not ASSERT, because gtest's fatal assertions need a function that returns void and
    // this one returns a double.
    EXPECT_TRUE(Manager()->IsInterstitialLoaded());
    Manager()->ShowInterstitialAd();
    Frame();  // displayed
    EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsShowing);
    EXPECT_TRUE(stage.Close());
    Frame();  // hidden
    EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
    // Real time, since callers measure the capping wait from here and one of them stops game time.
    return world.engine().RealTime();
  }
};

// Closes one gate at a time and opens it again before the next, so a refusal has a single cause.
// The log is not cleared in between, so the absent "MaxSDK intercall" after the offline attempt
// covers the earlier requests too.
TEST_F(MaxInterstitial, RequestGates) {
  LoadReady();
  Manager()->RequestInterstitial();  // ladder 0: silent
  EXPECT_FALSE(world.Logged("MaxSDK intercall"));
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
  Kova_AdsManager::AdLoadPreference = 1;
  Manager()->useInterstitialAd = false;
  Manager()->RequestInterstitial();
  EXPECT_TRUE(world.Logged("Not_Use_Interstitial_Ad"));
  Manager()->useInterstitialAd = true;
  std::string id = Manager()->InterstitialId;
  Manager()->InterstitialId.clear();
  Manager()->RequestInterstitial();
  EXPECT_TRUE(world.Logged("Max_Interstitial_Id_Not_Found"));
  Manager()->InterstitialId = id;
  Offline();
  Manager()->RequestInterstitial();
  EXPECT_FALSE(world.Logged("MaxSDK intercall"));
  // Removing the override ends the offline state; with the other gates already open, this request
  // goes through.
  world.engine().GetNetwork().SetOverride(std::nullopt);
  Manager()->RequestInterstitial();
  EXPECT_TRUE(world.Logged("MaxSDK intercall"));
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoading);
}

// Follows the chain from one load: ladder 1 to 2 at once, the rewarded interstitial request a
// little later, ladder 3 because that format is off, then ladder 4 when the video loads.
TEST_F(MaxInterstitial, FirstLoadRaisesTheLadderToTwoAndAsksForTheRewardedInterstitialOnce) {
  LoadReadyAtLadderOne();
  Manager()->RequestInterstitial();
  Frame();
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoaded);
  EXPECT_EQ(Ladder(), 2);
  // The two runs bracket the delay: nothing after 0.15 s, exactly one request after 0.25 s.
  Run(0.15);
  EXPECT_FALSE(world.Logged("loadrwdInterBymaxinter"));
  Run(0.1);
  EXPECT_EQ(world.Count("loadrwdInterBymaxinter"), 1);
  // The facade finds the rewarded interstitial switched off: ladder 3 and a rewarded video.
  EXPECT_TRUE(world.Logged("LoadRWD_By_RInter_Not_to_Show_Rwd"));
  EXPECT_TRUE(world.Logged("LoadMaxVideo"));
  Frame();
  EXPECT_EQ(Ladder(), 4);

  ShowAndClose();
  Run(0.3);  // reloaded 0.2 s after the close
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoaded);
  Run(0.5);
  // The second interstitial loaded at ladder 4, and 0.8 s after the close there is still one
  // request in the log.
  EXPECT_EQ(world.Count("loadrwdInterBymaxinter"), 1);
}

TEST_F(MaxInterstitial, DisplayHidesTheBannerAndTheCloseShowsItAgain) {
  LoadReadyAtLadderOne();
  Manager()->RequestAndShowBanner();
  Frame();
  ASSERT_EQ(stage.Banners().size(), 1u);
  Manager()->RequestInterstitial();
  Frame();
  Manager()->ShowInterstitialAd();
  Frame();
  EXPECT_TRUE(stage.Banners().empty());
  // The hidden banner stays IsLoaded rather than Idle, so the close can put it back on the stage
  // without a new load.
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsLoaded);
  stage.Close();
  Frame();
  EXPECT_EQ(stage.Banners().size(), 1u);
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
}

TEST_F(MaxInterstitial, GateStaysClosedForTheCappingTimeInRealTimeEvenWithANewAd) {
  LoadReadyAtLadderOne();
  double closed = ShowAndClose();
  EXPECT_FALSE(Manager()->isInterstitialShow);
  Run(0.3);
  ASSERT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoaded);  // reloaded meanwhile
  world.engine().SetTimeScale(0);                                      // the gate runs on real time
  while (world.engine().RealTime() < closed + 4.875) Frame();          // 4.9 s after the close
  // The ad itself is loaded, so the false answer comes from the capping gate alone; callers cannot
  // read it as "no ad".
  EXPECT_FALSE(Manager()->IsInterstitialLoaded());
  Manager()->ShowInterstitialAd();  // gate closed: nothing
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoaded);
  EXPECT_FALSE(stage.FullScreen());
  // 4.9 + 0.15 = 5.05 s after the close, just past the 5 s wait, although game time has not moved.
  Run(0.15);
  EXPECT_TRUE(Manager()->isInterstitialShow);
  EXPECT_TRUE(Manager()->IsInterstitialLoaded());
}

// Even a zero wait closes the gate first: it is shut right after the hidden notification and opens
// one frame later.
TEST_F(MaxInterstitial, CappingTimeZeroReopensTheGateNextFrame) {
  LoadReadyAtLadderOne({.capTime = 0});
  EXPECT_EQ(Manager()->CappingTime, 0);
  ShowAndClose();
  EXPECT_FALSE(Manager()->isInterstitialShow);
  Frame();
  EXPECT_TRUE(Manager()->isInterstitialShow);
}

TEST_F(MaxInterstitial, TwoClosesTheGateOpensWhenTheFirstWaitEnds) {
  LoadReadyAtLadderOne();
  double first = ShowAndClose();
  Run(2.0);
  ASSERT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoaded);
  // A second ad shown by the SDK itself and closed 2 s after the first.
  ASSERT_TRUE(max->ShowInterstitial(Manager()->InterstitialId));
  Frame();
  stage.Close();
  Frame();
  Run(0.3);
  while (world.engine().RealTime() < first + 4.925) Frame();  // 4.95 s after the first close
  EXPECT_FALSE(Manager()->isInterstitialShow);
  // 4.95 + 0.1 = 5.05 s after the first close. Had the second close restarted the wait, the gate
  // would stay shut until about 7 s.
  Run(0.1);
  EXPECT_TRUE(Manager()->isInterstitialShow);
  EXPECT_TRUE(Manager()->IsInterstitialLoaded());
}

// Asking whether an ad is loaded has a side effect: when Idle it answers false and schedules a
// request, not yet run at 0.25 s and finished by 0.35 s.
TEST_F(MaxInterstitial, IdleQueryLoadsAfterPointThreeSeconds) {
  LoadReadyAtLadderOne();
  EXPECT_FALSE(Manager()->IsInterstitialLoaded());
  Run(0.25);
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
  Run(0.1);
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoaded);
  EXPECT_TRUE(Manager()->IsInterstitialLoaded());
}

TEST_F(MaxInterstitial, IdleShowLoadsAfterPointTwoSecondsWithoutShowing) {
  LoadReadyAtLadderOne();
  Manager()->ShowInterstitialAd();
  Run(0.15);
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
  Run(0.1);
  Frame();
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoaded);
  // The earlier show call is not remembered, so the ad that arrives waits for another one.
  EXPECT_FALSE(stage.FullScreen());
}

TEST_F(MaxInterstitial, LoadFailureFallsBackToAdmobWithoutRetry) {
  LoadReadyAtLadderOne({.admob = true});
  max->ForceNextLoad(AdFormat::Interstitial, LoadOutcome::NoFill());
  Manager()->RequestInterstitial();
  Frame();
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
  EXPECT_TRUE(world.Logged("Interstitial not ready"));  // AdMob's show-or-load answer
  // Looks for a pending delayed call by method name; none means the manager leaves the next
  // attempt to its callers.
  EXPECT_FALSE(Manager()->IsInvoking("RequestInterstitial"));
  EXPECT_EQ(Ladder(), 1);
}

TEST_F(MaxInterstitial, DisplayFailureRetriesAfterOneSecondAndReleasesTheAppOpenHold) {
  LoadReadyAtLadderOne();
  max->ForceNextShow(AdFormat::Interstitial, services::ShowOutcome::Fail("broken"));
  Manager()->RequestInterstitial();
  Frame();
  Manager()->ShowInterstitialAd();
  Frame();
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
  EXPECT_EQ(PendingHold(), (Hold{true, 3}));
  EXPECT_TRUE(Manager()->appOpenFlagMax);      // never withdrawn
  EXPECT_TRUE(Manager()->isInterstitialShow);  // no capping after a failed display
  // The first request already logged "MaxSDK intercall", so without clearing the log the check for
  // the retry would prove nothing.
  world.ClearLog();
  Run(0.95);
  EXPECT_FALSE(world.Logged("MaxSDK intercall"));
  Run(0.1);
  EXPECT_TRUE(world.Logged("MaxSDK intercall"));
}

TEST_F(MaxInterstitial, CloseAsksAdmobForTheResumeAppOpenWhenSwitchedOn) {
  LoadReadyAtLadderOne({.admob = true});
  ShowAndClose();
  EXPECT_FALSE(world.Logged("Trying to show AppOpen : Resume"));
  SetSwitch(P::canShowAppOpenOnResumeafterinterstitial, true);
  // Outlasts the 5 s capping time; otherwise the second ShowAndClose() would meet a closed gate.
  Run(6);
  ShowAndClose();
  EXPECT_TRUE(world.Logged("Trying to show AppOpen : Resume"));
}

}  // namespace

namespace {

// An interstitial kept past its hour fails to display; the failure path asks again a second
// later and the new one shows.
TEST_F(MaxInterstitial, ExpiredInterstitialFailsToDisplayAndTheReloadedOneShows) {
  LoadReadyAtLadderOne();
  Manager()->RequestInterstitial();
  Frame();
  ASSERT_TRUE(Manager()->IsInterstitialLoaded());
  // Ages the ad inside the SDK only. The manager still holds it as loaded, so the expiry comes to
  // light when the show fails.
  max->AgeLoadedAds(3600);
  Manager()->ShowInterstitialAd();
  Frame();
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
  EXPECT_FALSE(stage.FullScreen());
  Run(1.1);
  ASSERT_TRUE(Manager()->IsInterstitialLoaded());
  Manager()->ShowInterstitialAd();
  Frame();
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsShowing);
}

}  // namespace
