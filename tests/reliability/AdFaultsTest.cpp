// Ads that fail in every way a network can fail, in whole sessions from the start-up scene with
// the autoplayer: no fill anywhere, every display failing, load latency spikes, late
// notifications for objects and scenes that are gone. The game must reach the end of its level
// every time, the failure paths of the ad managers must hold, and nothing must pile up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/Application.h"
#include "platform/engine/Network.h"
#include "platform/engine/Ui.h"
#include "platform/services/AdStage.h"
#include "tests/reliability/SessionFixture.h"

namespace {

using reliability::SessionTest;
using services::AdFormat;
using services::LoadOutcome;
using services::ShowOutcome;

class AdFaults : public SessionTest {
 protected:
  // Plays until the level is complete; the frame budget is generous (a level takes about
  // 165 s of game time with ads that work).
  void PlayLevel() {
    Start(true);
    ASSERT_TRUE(RunUntil([this] { return LevelComplete(); }, 600)) << "level not completed";
  }
  void ExpectNothingPiledUp() {
    engine::EngineStats st = E().Stats();
    EXPECT_LT(st.routines, 100u);
    EXPECT_LT(st.delayedCalls, 50u);
    EXPECT_LT(E().Queue().Pending(), 50u);
  }
};

TEST_F(AdFaults, NoFillAnywhereTheLevelStillCompletesAndEveryRetryRuleHolds) {
  settings.services.testMode = false;
  EachPolicy([](services::FormatPolicy& p) {
    p.fillRate = 0;
    p.loadLatencyMinSeconds = p.loadLatencyMaxSeconds = 0;  // failures at once: a 2 s retry period
  });
  PlayLevel();
  Run(30);
  auto max = MaxMediationManager::Instance(&E());
  auto admob = AdmobAdsManager::Instance(&E());
  ASSERT_TRUE(max && admob);
  // MAX banner: after its third failure the ladder opened at 1 for the interstitials (later
  // failures come from the facade's own requests; the count only grows).
  EXPECT_GE(max->bannerAttempts, 3);
  EXPECT_GE(Kova_AdsManager::AdLoadPreference, 1);
  EXPECT_EQ(Count("loadInterBymaxbanner1"), 1);
  EXPECT_NE(max->BannerViewState, AdViewState::IsShowing);
  // Rewarded video: two retries, then only outside requests; the count stops at three.
  EXPECT_LE(max->rewardedVideoFailedCount, 3);
  // AdMob interstitial: retried every 2 s without limit while online.
  auto interstitialLoads = [this] {
    int n = 0;
    for (const auto& l : Hub().admob->Loads()) n += l.format == AdFormat::Interstitial;
    return n;
  };
  int before = interstitialLoads();
  Run(20);
  // Each show attempt that finds nothing loaded starts one more 2 s chain, so the count is
  // at least one chain's worth.
  EXPECT_GE(interstitialLoads() - before, 9);
  EXPECT_FALSE(admob->isLoadedIntersitial);
  EXPECT_FALSE(Hub().stage.FullScreen().has_value());
  ExpectNothingPiledUp();
}

TEST_F(AdFaults, EveryDisplayFailingTheLevelStillCompletesAndNoAdStaysOnScreen) {
  settings.services.testMode = false;
  EachPolicy([](services::FormatPolicy& p) {
    p.fillRate = 1;
    p.showFailureRate = 1;
  });
  PlayLevel();
  Run(10);
  EXPECT_FALSE(Hub().stage.FullScreen().has_value());
  auto max = MaxMediationManager::Instance(&E());
  ASSERT_TRUE(max);
  EXPECT_NE(max->InterstitialViewState, AdViewState::IsShowing);
  EXPECT_NE(max->AppOpenViewState, AdViewState::IsShowing);
  ExpectNothingPiledUp();
}

TEST_F(AdFaults, LatencySpikesOfHalfAMinuteDelayAdsButNotTheGame) {
  settings.services.testMode = false;
  EachPolicy([](services::FormatPolicy& p) {
    p.fillRate = 1;
    p.loadLatencyMinSeconds = 20;
    p.loadLatencyMaxSeconds = 40;
  });
  PlayLevel();
  // The loads asked for during start-up and the menu have all arrived by now.
  Run(45);
  auto max = MaxMediationManager::Instance(&E());
  ASSERT_TRUE(max);
  EXPECT_EQ(max->BannerViewState, AdViewState::IsShowing);
  ExpectNothingPiledUp();
}

// A full-screen ad that closes after the scene that asked for it has been replaced, and load
// completions that arrive after the ads object itself was destroyed.
TEST_F(AdFaults, NotificationsArrivingAfterTheSceneOrTheObjectIsGoneAreHarmless) {
  settings.services.testMode = false;
  EachPolicy([](services::FormatPolicy& p) {
    p.fillRate = 1;
    p.adDurationSeconds = 8;
  });
  Start();
  // Straight into the level (no menu ads), every start-up ad gone; pause asks for a gameplay
  // interstitial.
  ASSERT_TRUE(RunUntil([this] { return Scene() == "MainMenu"; }, 30));
  Run(20);
  E().Scenes().LoadScene("GamePlay");
  ASSERT_TRUE(RunUntil([this] { return Scene() == "GamePlay" && !Hub().stage.FullScreen(); }, 30));
  engine::SceneObject* pause = E().FindActiveObject("PauseButton");
  ASSERT_NE(pause, nullptr);
  pause->GetComponent<engine::Button>()->Click();
  Run(0.5);
  ASSERT_TRUE(Hub().stage.FullScreen().has_value());
  uint64_t shown = Hub().stage.FullScreen()->id;
  bool byMax = Hub().stage.FullScreen()->network == "max";
  // Home while the ad is up: the menu replaces the scene that asked, and the ad's closed
  // notification arrives in the new scene.
  E().Scenes().LoadScene("MainMenu");
  Run(1);
  EXPECT_EQ(Scene(), "MainMenu");
  EXPECT_TRUE(RunUntil(
      [&] { return !Hub().stage.FullScreen() || Hub().stage.FullScreen()->id != shown; }, 10));
  Run(0.5);  // the closed notification is delivered at the next frame
  {
    auto max = MaxMediationManager::Instance(&E());
    ASSERT_TRUE(max);
    EXPECT_NE(max->InterstitialViewState, AdViewState::IsShowing);
    if (byMax) {
      EXPECT_FALSE(max->isInterstitialShow);  // the capping wait of the closed ad runs
    }
  }

  // Loads in flight, then the ads object goes: their completions find no manager.
  Hub().max->ForceNextLoad(AdFormat::Interstitial, LoadOutcome::Fill(-1, 3));
  Hub().admob->ForceNextLoad(AdFormat::Interstitial, LoadOutcome::NoFill("late", 3));
  engine::SceneObject* ads = E().FindActiveObject("Ads");
  ASSERT_NE(ads, nullptr);
  E().Destroy(ads);
  Run(1);
  EXPECT_FALSE(MaxMediationManager::Instance(&E()));
  EXPECT_FALSE(AdmobAdsManager::Instance(&E()));
  size_t lines = engine::Console::TotalLines();
  Run(10);
  // The game goes on without ads, into the level again.
  EXPECT_EQ(engine::Console::TotalLines(), lines);  // the late completions found nobody to tell
  E().Scenes().LoadScene("GamePlay");
  EXPECT_TRUE(RunUntil([this] { return Scene() == "GamePlay"; }, 5));
  ExpectNothingPiledUp();
}

TEST_F(AdFaults, BackgroundingOfflinePeriodsAndAFrozenClockDuringPlay) {
  settings.services.testMode = false;
  Start(true);
  ASSERT_TRUE(RunUntil([this] { return Scene() == "GamePlay"; }, 120));
  E().GetNetwork().SetOverride(engine::NetworkReachability::NotReachable);
  E().App().SetPaused(true);
  E().BroadcastAppPause(true);
  E().SetTimeScale(0);
  double game = E().GameTime();
  Run(30);
  EXPECT_DOUBLE_EQ(E().GameTime(), game);
  E().SetTimeScale(1);
  E().App().SetPaused(false);
  E().BroadcastAppPause(false);
  Run(5);
  E().GetNetwork().SetOverride(std::nullopt);
  ASSERT_TRUE(RunUntil([this] { return LevelComplete(); }, 600));
  ExpectNothingPiledUp();
}

}  // namespace
