// Session-script commands of the MAX side: forced outcomes, finishing the shown full-screen ad,
// revenue, and the Firebase dependency status; bad use answers a clear error and changes nothing.
#include <gtest/gtest.h>

#include "qa/CommandTable.h"
#include "tests/ads/MaxTestFixture.h"

using namespace maxtest;

namespace {

// Runs script commands by name against the live scene, as a session script would, and checks their
// effect through the manager. Its Run(name, args) hides the inherited Run(seconds), which is why
// the tests write MaxFixture::Run to let time pass.
class MaxCommands : public MaxFixture {
 protected:
  // Looks the command up in the shared table and returns its success flag. The error text goes to
  // errorOut when the caller wants to compare it.
  bool Run(const std::string& name, std::vector<std::string> args,
           std::string* errorOut = nullptr) {
    const qa::ScriptCommand* cmd = qa::CommandTable::Instance().Find(name);
    EXPECT_NE(cmd, nullptr) << name;
    // The expectation above does not stop the helper, so an unknown name must leave here before
    // the null pointer is used.
    if (!cmd) return false;
    std::string error;
    bool ok = cmd->run(world.engine(), args, error);
    if (errorOut) *errorOut = error;
    // The contract for each command run here: success leaves the error empty and failure fills it.
    EXPECT_EQ(ok, error.empty()) << name << ": " << error;
    return ok;
  }
  // At ladder 4 the interstitial and the rewarded video can both be requested without climbing
  // there first. Analytics is switched on for the revenue tests.
  void ReadyAtLadderFour() {
    LoadReady({.analytics = true});
    Kova_AdsManager::AdLoadPreference = 4;
  }
};

TEST_F(MaxCommands, NofillAndFillForceTheNextLoad) {
  ReadyAtLadderFour();
  // The words after the format form the error text; they arrive already split, as separate
  // arguments.
  ASSERT_TRUE(Run("max-nofill", {"interstitial", "No", "fill", "today"}));
  Manager()->RequestInterstitial();
  Frame();
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
  // Latency of 1 s and an eCPM of 6, so the ad is still loading at 0.95 s and loaded at 1.05 s.
  ASSERT_TRUE(Run("max-fill", {"interstitial", "1", "6"}));
  Manager()->RequestInterstitial();
  MaxFixture::Run(0.95);
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoading);
  MaxFixture::Run(0.1);
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::IsLoaded);
}

TEST_F(MaxCommands, FinishTheShownRewardedAd) {
  ReadyAtLadderFour();
  Manager()->RequestRewardedVideo();
  Frame();
  int rewards = 0;
  Manager()->ShowRewardedVideo([&rewards] { ++rewards; });
  Frame();
  // Grants the reward without closing, so the ad must still be up when the callable has run.
  ASSERT_TRUE(Run("max-reward", {}));
  ASSERT_TRUE(Run("max-revenue", {"rewarded", "0.004"}));
  MaxFixture::Run(0.3);
  EXPECT_EQ(rewards, 1);
  EXPECT_TRUE(stage.FullScreen());  // a granted reward leaves the ad up
  ASSERT_TRUE(Run("max-close", {}));
  Frame();
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  // 0.004 USD for one impression is 0.004 x 1000 = 4 per thousand. The comma in the searched text
  // keeps 4 from matching 4.5 or 40.
  EXPECT_EQ(AnalyticsCount("\"ecpm\":4,"), 1);
  std::string error;
  // The first close emptied the screen, so a repeat is an error and not a silent success.
  EXPECT_FALSE(Run("max-close", {}, &error));
  EXPECT_EQ(error, "no MAX full-screen ad is on screen");
}

TEST_F(MaxCommands, DisplayFailureAndShowFailure) {
  ReadyAtLadderFour();
  Manager()->RequestInterstitial();
  Frame();
  Manager()->ShowInterstitialAd();
  Frame();
  // Fails an ad that is already on screen: it leaves the stage and the manager returns to Idle.
  ASSERT_TRUE(Run("max-displayfail", {"gone"}));
  Frame();
  EXPECT_EQ(Manager()->InterstitialViewState, AdViewState::Idle);
  EXPECT_FALSE(stage.FullScreen());

  MaxFixture::Run(0.3);  // the start-up app-open ad has loaded
  ASSERT_EQ(Manager()->AppOpenViewState, AdViewState::IsLoaded);
  // Unlike max-displayfail, this acts in advance: the ad stays loaded and the next show fails.
  ASSERT_TRUE(Run("max-showfail", {"appOpen"}));
  Manager()->LoadShowMaxAppOpen();
  Frame();
  EXPECT_EQ(Manager()->AppOpenViewState, AdViewState::Idle);
  EXPECT_FALSE(stage.FullScreen());
}

TEST_F(MaxCommands, ViewRevenueUsesTheManagersUnit) {
  ReadyAtLadderFour();
  std::string error;
  // Revenue needs a loaded view to belong to; before the first banner there is none.
  EXPECT_FALSE(Run("max-revenue", {"banner"}, &error));  // nothing loaded yet
  Manager()->RequestAndShowBanner();
  Frame();
  ASSERT_TRUE(Run("max-revenue", {"banner", "0.0025"}));
  // The SolarEngine report comes at once, or 0.2 s later when Firebase has finished its
  // dependency check (on its own thread) in the meantime.
  MaxFixture::Run(0.3);
  // 0.0025 USD x 1000 = 2.5, the same unit as for full-screen ads.
  EXPECT_EQ(AnalyticsCount("\"ecpm\":2.5,"), 1);
}

TEST_F(MaxCommands, BadUseIsAClearErrorAndForcesNothing) {
  ReadyAtLadderFour();
  // The error is compared as a whole, so rewording a message or adding a format to the list means
  // changing this table too.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"max-fill", {}, "usage: max-fill FORMAT [LATENCY_SECONDS [ECPM]]"},
      {"max-fill",
       {"video"},
       "unknown MAX format \"video\" (banner, mrec, interstitial, rewarded, appOpen)"},
      {"max-fill",
       {"rewardedInterstitial"},
       "unknown MAX format \"rewardedInterstitial\" (banner, mrec, interstitial, rewarded, "
       "appOpen)"},
      {"max-fill", {"banner", "-1"}, "\"-1\" is not a number of 0 or more"},
      {"max-fill", {"banner", "1s"}, "\"1s\" is not a number of 0 or more"},
      {"max-nofill", {}, "usage: max-nofill FORMAT [ERROR TEXT]"},
      {"max-showfail", {"banner"}, "banners and MRECs have no show to fail"},
      {"max-close", {"now"}, "usage: max-close"},
      {"max-reward", {}, "no MAX full-screen ad is on screen"},
      {"max-revenue", {"interstitial"}, "no MAX full-screen ad is on screen"},
      {"max-revenue", {}, "usage: max-revenue FORMAT [REVENUE_USD]"},
      {"firebase-status",
       {"Broken"},
       "usage: firebase-status STATUS (Available, UnavailableDisabled, UnavailableInvalid, "
       "UnavailableMissing, UnavailablePermission, UnavailableUpdating, UnavailableUpdateRequired, "
       "UnavailableOther)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Run(c.name, c.args, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // Nothing was forced: the next banner fills.
  Manager()->RequestAndShowBanner();
  // The banner shows after a single frame. A no-fill left behind by a rejected command would end
  // Idle, and a leftover latency would keep it loading.
  Frame();
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
}

TEST_F(MaxCommands, FirebaseStatusSetsTheNextCheck) {
  // Set before the scene loads, so the status is in place when the dependency check starts.
  ASSERT_TRUE(Run("firebase-status", {"UnavailableUpdating"}));
  Load({.analytics = true});
  // The check finishes on its own thread, so the loop waits in wall-clock time, 2000 x 5 ms = 10 s
  // at most. The frames have a zero step: they let the result be picked up without advancing game
  // time.
  for (int i = 0; i < 2000 && !FirebaseAnalytics::resolutionFailed; ++i) {  // up to 10 s
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    world.Frames(1, 0);
  }
  Frame();
  EXPECT_TRUE(world.Logged("Could not resolve all Firebase dependencies: UnavailableUpdating"));
}

TEST_F(MaxCommands, WithoutTheSimulationTheCommandsSaySo) {
  // Takes the simulated services away, so each command has to notice the absence itself; the three
  // errors name what each one looked for.
  world.engine().Services().Clear();
  std::string error;
  EXPECT_FALSE(Run("max-fill", {"banner"}, &error));
  EXPECT_EQ(error, "the simulated MAX SDK is not running");
  EXPECT_FALSE(Run("firebase-status", {"Available"}, &error));
  EXPECT_EQ(error, "the simulated Firebase Analytics SDK is not running");
  EXPECT_FALSE(Run("max-close", {}, &error));
  EXPECT_EQ(error, "no ad stage is running");
}

}  // namespace
