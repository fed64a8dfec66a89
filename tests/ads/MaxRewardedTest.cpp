// MAX manager: the rewarded video (request gates, the retry after 2 s then 4 s then none, the
// reward slot delivered 0.2 s of real time after the grant, cleared 0.5 s after a failed display).
#include <gtest/gtest.h>

#include "tests/ads/AppOpenHold.h"
#include "tests/ads/MaxTestFixture.h"

using namespace maxtest;
using adstest::Hold;
using adstest::PendingHold;

namespace {

// Drives the rewarded video from request to reward. The callable given to ShowRewardedVideo waits
// in a static slot of the manager, and the tests follow when that slot is filled, run, replaced or
// cleared.
class MaxRewarded : public MaxFixture {
 protected:
  // Starts at ladder 3, the step at which video requests pass; at 2 they are refused. The ladder
  // is set after LoadReady(), whose ready handler puts it at 0.
  void LoadReadyAtLadderThree() {
    SceneOptions o;
    o.adsConfig = true;
    LoadReady(o);
    ASSERT_TRUE(AdsConfigManager::Instance);
    Manager()->appOpenFlagMax = true;
    Kova_AdsManager::AdLoadPreference = 3;
  }
  void LoadedVideo() {
    Manager()->RequestRewardedVideo();
    Frame();
    ASSERT_EQ(Manager()->RewardedViewState, AdViewState::IsLoaded);
  }
  // Loads, shows with a counting callable and runs to the displayed notification.
  void ShowCounting() {
    LoadedVideo();
    // The callable captures the fixture, not a local, because it runs some frames after this
    // helper has returned.
    Manager()->ShowRewardedVideo([this] {
      ++rewards;
      rewardedAt = world.engine().RealTime();
    });
    Frame();
    ASSERT_EQ(Manager()->RewardedViewState, AdViewState::IsShowing);
    ASSERT_TRUE(stage.FullScreen());
  }
  // A count rather than a flag, so a reward delivered twice shows up as 2.
  int rewards = 0;
  double rewardedAt = 0;
};

// Tries one closed gate after another (ladder, id, use flag, remote switch), opening each before
// the next. The ladder and the switch refuse without a log line of their own being checked; the id
// and the use flag name their reason.
TEST_F(MaxRewarded, RequestGates) {
  LoadReady();
  Kova_AdsManager::AdLoadPreference = 2;
  Manager()->RequestRewardedVideo();
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  Kova_AdsManager::AdLoadPreference = 3;
  Manager()->rewardedVideoId.clear();  // the configured id is the one checked
  Manager()->RequestRewardedVideo();
  EXPECT_TRUE(world.Logged("Max_RewardedVideo_Id_Not_Found"));
  // A non-empty value is enough to pass the id check.
  Manager()->rewardedVideoId = "live-rewarded";
  Manager()->useRewardedVideoAd = false;
  Manager()->RequestRewardedVideo();
  EXPECT_TRUE(world.Logged("Not_Use_RewardedVideo_Ad"));
  Manager()->useRewardedVideoAd = true;
  SetSwitch(P::canShowRewarded, false);
  Manager()->RequestRewardedVideo();
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  SetSwitch(P::canShowRewarded, true);
  // None of the four requests so far got as far as loading.
  EXPECT_FALSE(world.Logged("LoadMaxVideo"));
  Manager()->RequestRewardedVideo();
  EXPECT_TRUE(world.Logged("LoadMaxVideo"));
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::IsLoading);
  Frame();
  // The finished load raises the ladder from 3 to 4.
  EXPECT_EQ(Ladder(), 4);
}

TEST_F(MaxRewarded, FailuresRetryAfterTwoThenFourSecondsThenNoMore) {
  LoadReadyAtLadderThree();
  // Forced outcomes queue up, one used by each load, so three are needed for three failures in a
  // row.
  for (int i = 0; i < 3; ++i) max->ForceNextLoad(AdFormat::Rewarded, LoadOutcome::NoFill());
  Manager()->RequestRewardedVideo();
  Frame();  // failure 1
  // The number at the end of the line is the wait in seconds before the retry: 2 after the first
  // failure, 4 after the second.
  EXPECT_TRUE(world.Logged("MaxRewardedAdLoadedFailedThreeTimes____2"));
  EXPECT_EQ(Manager()->rewardedVideoFailedCount, 1);
  Run(1.95);
  EXPECT_EQ(world.Count("LoadMaxVideo"), 1);
  Run(0.1);  // retry, failure 2 a frame later
  EXPECT_EQ(world.Count("LoadMaxVideo"), 2);
  EXPECT_TRUE(world.Logged("MaxRewardedAdLoadedFailedThreeTimes____4"));
  // The 4 s count from the second failure, not from the retry that led to it, so 3.9 s is still
  // too early and 4.05 s is enough.
  Run(3.9);
  EXPECT_EQ(world.Count("LoadMaxVideo"), 2);
  Run(0.15);  // retry, failure 3
  EXPECT_EQ(world.Count("LoadMaxVideo"), 3);
  EXPECT_EQ(Manager()->rewardedVideoFailedCount, 3);
  // Only the two failures that schedule a retry write this line; the third is counted but stays
  // quiet.
  EXPECT_EQ(world.CountContaining("MaxRewardedAdLoadedFailedThreeTimes____"), 2);
  EXPECT_FALSE(Manager()->IsInvoking("RequestRewardedVideo"));
  // Long enough to catch an 8 s wait, had the delay gone on doubling.
  Run(10);
  EXPECT_EQ(world.Count("LoadMaxVideo"), 3);
  // An outside request loads again and the success resets the count.
  Manager()->RequestRewardedVideo();
  Frame();
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::IsLoaded);
  EXPECT_EQ(Manager()->rewardedVideoFailedCount, 0);
}

TEST_F(MaxRewarded, RewardRunsOncePointTwoRealSecondsAfterTheGrantEvenWithTimeStopped) {
  LoadReadyAtLadderThree();
  ShowCounting();
  EXPECT_EQ(PendingHold(), (Hold{false, 0}));  // the display withdraws the permission
  // With game time stopped, a delay measured in game time would never end, so a delivered reward
  // proves the real clock is used.
  world.engine().SetTimeScale(0);
  ASSERT_TRUE(stage.GrantReward());
  Frame();  // the reward notification
  double granted = world.engine().RealTime();
  Run(0.15);
  EXPECT_EQ(rewards, 0);
  Run(0.1);
  EXPECT_EQ(rewards, 1);
  EXPECT_NEAR(rewardedAt - granted, 0.2, 1e-6);
  // The slot is emptied once the callable has run, so nothing is left for the close to run a
  // second time.
  EXPECT_FALSE(MaxMediationManager::onRewardedVideoAdsCompleteAction);
  stage.Close();
  Frame();
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  EXPECT_FALSE(Manager()->appOpenFlagMax);
  EXPECT_EQ(PendingHold(), (Hold{true, 3}));  // given back 3 s of game time after the close
  Run(1);
  EXPECT_EQ(rewards, 1);
}

// Closing early pays nothing but does not empty the slot either. The callable stays until a later
// show replaces it, a reward runs it or a failed display clears it.
TEST_F(MaxRewarded, CloseWithoutGrantKeepsTheCallablePending) {
  LoadReadyAtLadderThree();
  ShowCounting();
  stage.Close();
  Frame();
  Run(0.95);
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  Run(0.1);  // reloaded 1 s after the close
  EXPECT_EQ(rewards, 0);
  EXPECT_TRUE(MaxMediationManager::onRewardedVideoAdsCompleteAction);
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::IsLoaded);
}

// The connection is checked before the slot is written, so an offline call leaves neither a
// callable behind nor the loaded ad used up.
TEST_F(MaxRewarded, OfflineShowStoresNothing) {
  LoadReadyAtLadderThree();
  LoadedVideo();
  Offline();
  Manager()->ShowRewardedVideo([this] { ++rewards; });
  EXPECT_FALSE(MaxMediationManager::onRewardedVideoAdsCompleteAction);
  Frame();
  EXPECT_FALSE(stage.FullScreen());
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::IsLoaded);
}

TEST_F(MaxRewarded, DisplayFailureClearsTheSlotHalfASecondLaterAndRetries) {
  LoadReadyAtLadderThree();
  max->ForceNextShow(AdFormat::Rewarded, services::ShowOutcome::Fail("broken"));
  LoadedVideo();
  Manager()->ShowRewardedVideo([this] { ++rewards; });
  Frame();  // display failed
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  EXPECT_EQ(PendingHold(), (Hold{true, 3}));
  EXPECT_TRUE(Manager()->appOpenFlagMax);  // never withdrawn
  // Still stored at 0.45 s, gone at 0.55 s, and never run. The reload follows at 1.05 s in total.
  Run(0.45);
  EXPECT_TRUE(MaxMediationManager::onRewardedVideoAdsCompleteAction);
  Run(0.1);
  EXPECT_FALSE(MaxMediationManager::onRewardedVideoAdsCompleteAction);
  EXPECT_EQ(rewards, 0);
  Run(0.5);
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::IsLoaded);  // reloaded after 1 s
}

// With no ad the callable is stored and a request follows within 0.35 s, but the ad it brings does
// not show itself.
TEST_F(MaxRewarded, ShowWithoutAnAdAsksAgainAndKeepsTheCallable) {
  LoadReadyAtLadderThree();
  Manager()->ShowRewardedVideo([this] { ++rewards; });
  EXPECT_TRUE(MaxMediationManager::onRewardedVideoAdsCompleteAction);
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  Run(0.35);
  EXPECT_TRUE(world.Logged("LoadMaxVideo"));
  EXPECT_FALSE(stage.FullScreen());
  EXPECT_TRUE(MaxMediationManager::onRewardedVideoAdsCompleteAction);
}

TEST_F(MaxRewarded, ANewShowReplacesThePendingCallable) {
  LoadReadyAtLadderThree();
  int first = 0;
  Manager()->ShowRewardedVideo([&first] { ++first; });
  // Gives the request made by the empty show time to run before the second show.
  Run(0.35);
  ShowCounting();
  stage.EarnRewardAndClose();
  // Outlasts the 0.2 s reward delay, so a callable still due would have run by now.
  Run(0.3);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(rewards, 1);
}

}  // namespace

namespace {

// A rewarded video kept past its hour fails to display; the failure path loads a new one a
// second later, and that one shows and rewards.
TEST_F(MaxRewarded, ExpiredVideoFailsToDisplayAndTheReloadedOneRewards) {
  LoadReadyAtLadderThree();
  LoadedVideo();
  max->AgeLoadedAds(3600);
  Manager()->ShowRewardedVideo([this] { ++rewards; });
  Frame();
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  EXPECT_FALSE(stage.FullScreen());
  Run(1.1);
  ASSERT_EQ(Manager()->RewardedViewState, AdViewState::IsLoaded);
  // Both callables add to the same counter, so a final 1 also proves that the one from the failed
  // show never ran.
  ShowCounting();
  EXPECT_TRUE(stage.EarnRewardAndClose());
  Run(0.5);
  EXPECT_EQ(rewards, 1);
}

}  // namespace
