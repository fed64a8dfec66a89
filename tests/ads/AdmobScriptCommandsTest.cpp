// Session-script commands of the AdMob side, run through the engine's command table against
// the manager on its scene object.
#include "qa/CommandTable.h"
#include "tests/ads/AdmobTestFixture.h"

namespace admobtest {
namespace {

// Commands are found by name in the engine's table and run on the world's engine. Some queue an
// outcome for the SDK's next load or show, others act on the ad already on screen; the tests then
// check the manager's log and state.
class AdmobCommandsTest : public AdmobTest {
 protected:
  // Runs a command line; answers the error text ("" when it succeeded).
  std::string Run(const std::string& name, const std::vector<std::string>& args) {
    const qa::ScriptCommand* cmd = qa::CommandTable::Instance().Find(name);
    if (!cmd) return "no command " + name;
    std::string error;
    bool ok = cmd->run(world.engine(), args, error);
    if (ok) return "";
    // A command that fails without an error text was called wrongly and gets its usage line, so a
    // failure does not come back as the empty string that means success.
    return error.empty() ? "usage: " + cmd->usage : error;
  }
  void StartReady() {
    Start(Scene(R"("useRewardedInterstitialAd": true)"));
    SetSwitch(P::useAdmobAppOpen, false);
  }
};

TEST_F(AdmobCommandsTest, ForcedOutcomesReachTheManager) {
  StartReady();
  // Both commands run before Initialise because initialisation starts the loads they target. The
  // words after the format are joined with spaces to "Request timed out.".
  EXPECT_EQ(Run("admob-nofill", {"interstitial", "Request", "timed", "out."}), "");
  EXPECT_EQ(Run("admob-fill", {"appOpen", "1.5"}), "");
  Initialise();
  world.Frames(1);
  EXPECT_TRUE(world.Logged(
      "Interstitial failed to load : Code 3, Domain services.admob, Message: Request timed out."));
  EXPECT_FALSE(Admob()->startAppOpenAd);  // the forced latency holds the fill back
  world.Seconds(1.6);
  EXPECT_TRUE(Admob()->startAppOpenAd);
  // The interstitial retries 2 s after its failure; 1.6 s and 1 s make 2.6 s, enough for the new
  // one to load.
  world.Seconds(1);
  ASSERT_TRUE(Admob()->IsInterstitialReady());

  EXPECT_EQ(Run("admob-showfail", {"interstitial"}), "");
  Admob()->ShowAdmobInterstitialAd();
  world.Frames(1);
  EXPECT_EQ(world.Count("Interstitial failed to show : Code 7, Domain services.admob, Message: "
                        "Simulated display failure."),
            1)
      << "lines: " << world.Lines().back();
}

TEST_F(AdmobCommandsTest, FinishingAndPaidCommandsActOnTheShownAdmobAd) {
  StartReady();
  Initialise();
  world.Frames(1);
  EXPECT_EQ(Run("admob-close", {}), "no AdMob full-screen ad is on screen");
  Admob()->ShowAdmobInterstitialAd();
  world.Frames(1);
  EXPECT_EQ(Run("admob-paid", {"2500"}), "");
  world.Frames(1);
  EXPECT_TRUE(world.Logged("Interstitial Paid 2500"));
  EXPECT_EQ(Run("admob-close", {}), "");
  world.Frames(1);
  EXPECT_TRUE(world.Logged("Interstitial Closed"));

  // Raised by hand, as a rewarded interstitial request does nothing below 2.
  Kova_AdsManager::AdLoadPreference = 3;
  Admob()->RequestAdmobRewardedInterstitial();
  world.Frames(1);
  int rewards = 0, skips = 0;
  Admob()->ShowRewardedInterstitialAd([&] { ++rewards; }, [&] { ++skips; }, nullptr);
  world.Frames(1);
  // One command reports the reward and closes the ad. The second that follows covers both the 0.1
  // s reward step and the 0.2 s skip step.
  EXPECT_EQ(Run("admob-reward-close", {}), "");
  world.Seconds(1);
  EXPECT_EQ(rewards, 1);
  EXPECT_EQ(skips, 0);
}

TEST_F(AdmobCommandsTest, BadUseIsAnErrorAndChangesNothing) {
  StartReady();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"admob-fill",
            {"mrec"},
            "unknown AdMob format \"mrec\" (banner, interstitial, rewardedInterstitial, appOpen)"},
           {"admob-fill", {}, "usage: admob-fill FORMAT [LATENCY_SECONDS]"},
           {"admob-fill", {"banner", "-1"}, "\"-1\" is not a number of 0 or more"},
           {"admob-showfail", {"banner"}, "banners have no show to fail"},
           {"admob-paid", {"lots"}, "\"lots\" is not a number of 0 or more"},
           {"admob-reward-close", {}, "no AdMob full-screen ad is on screen"},
           {"admob-banner-paid", {"ca-app-pub-3940256099942544/6300978111"}, ""},
       }) {
    SCOPED_TRACE(c.name);
    std::string error = Run(c.name, c.args);
    // An empty expected text accepts whatever error comes, as long as there is one; the other
    // cases fix the exact wording.
    if (*c.error)
      EXPECT_EQ(error, c.error);
    else
      EXPECT_FALSE(error.empty());  // no banner of that unit is visible
  }
  Initialise();
  world.Frames(1);
  EXPECT_TRUE(Admob()->IsInterstitialReady());  // nothing was forced by the failed commands

  // Takes the simulated SDK away from the engine, so this step comes last, after the checks that
  // need ads to load.
  world.engine().Services().Clear();
  EXPECT_EQ(Run("admob-fill", {"banner"}), "the simulated AdMob SDK is not running");
}

}  // namespace
}  // namespace admobtest
