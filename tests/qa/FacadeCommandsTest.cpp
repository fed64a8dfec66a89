// The facade and rewarded-interstitial commands: refused at parse time when the operation or
// its arguments are wrong; queries printed or compared; ShowInterstitial with showAdaptive and a
// second RequestRewardedInterstitial reach the facade as game code would make them; the
// countdown panel read, skipped and claimed as the player does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ads/Kova_AdsManager.h"
#include "platform/engine/Ui.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "qa/Script.h"
#include "tests/ads/AdmobTestFixture.h"
#include "tests/ads/MaxTestFixture.h"

namespace {

using ::testing::HasSubstr;

// Runs one command; its error text, or "" when it succeeded.
std::string RunCommand(engine::Engine& e, const std::string& name, const qa::CommandArgs& args) {
  // Registering on each call means a test can run alone or in any order and still find its command
  // in the shared table, so repeated registration has to stay harmless.
  qa::RegisterAllCommands();
  const qa::ScriptCommand* c = qa::CommandTable::Instance().Find(name);
  // EXPECT and not ASSERT, since ASSERT macros need a function that returns void. The test below
  // therefore checks the pointer again before it calls through it.
  EXPECT_TRUE(c && c->run) << name;
  std::string error;
  if (c && c->run && c->run(e, args, error)) return "";
  // A command that returns false with no text still yields a non-empty string here, so "" keeps
  // one meaning for the callers: the command succeeded.
  return error.empty() ? "failed without an error" : error;
}

// One row of the parse table: a script line and what ParseScript has to say about it.
struct Line {
  const char* text;
  const char* error;  // part of the parse error; empty: the line parses
};
// GoogleTest finds this function by argument-dependent lookup and prints the script line when a
// row fails, in place of the raw bytes of the struct.
void PrintTo(const Line& line, std::ostream* os) { *os << '"' << line.text << '"'; }

class FacadeParseTest : public ::testing::TestWithParam<Line> {
 protected:
  // These rows go straight to ParseScript and never through RunCommand, which does the
  // registration for the other tests here.
  void SetUp() override { qa::RegisterAllCommands(); }
};

// Nothing is run, so a row with an empty error proves that the syntax is accepted and no more:
// `ads-claim` parses here, though it fails when run while its panel is not shown.
TEST_P(FacadeParseTest, BadOperationsAndArgumentsAreRefusedWithTheLine) {
  qa::Script s;
  std::string error;
  bool ok = qa::ParseScript(std::string("wait 1\n") + GetParam().text + "\n", "t.nhs", s, error);
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(ok) << error;
  } else {
    EXPECT_FALSE(ok);
    EXPECT_THAT(error, HasSubstr(std::string("t.nhs:2: ") + GetParam().error));
  }
}

// Errors are matched as a part, so a row may quote just the start of a longer message. The number
// of words is checked before the operation: `facade` with none or four after it gives the usage
// text, while `facade ShowAppOpen now` gets as far as the operation's own complaint. Names are
// case-sensitive, and `1` does not pass for `true`. The tests are named by position because script
// lines hold spaces, which test names may not; a row inserted in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Lines, FacadeParseTest,
    ::testing::Values(
        Line{"facade ShowAdaptiveBanner", ""}, Line{"facade ShowAppOpen", ""},
        Line{"facade RequestRewardedInterstitial", ""}, Line{"facade IsAppOpenReady", ""},
        Line{"facade IsAppOpenReady expect true", ""},
        Line{"facade ShowInterstitial useGameplayInterstitial true", ""},
        Line{"facade", "usage: facade OPERATION [ARGS]"},
        Line{"facade ShowAppOpen now please later", "usage: facade OPERATION [ARGS]"},
        Line{"facade showAppOpen", "facade: unknown facade operation \"showAppOpen\""},
        Line{"facade ShowAppOpen now", "facade: ShowAppOpen takes no arguments"},
        Line{"facade IsAppOpenReady true", "facade: IsAppOpenReady takes nothing"},
        Line{"facade IsAppOpenReady expect yes", "facade: IsAppOpenReady takes nothing"},
        Line{"facade ShowInterstitial useGameplayInterstitial",
             "facade: ShowInterstitial takes a placement switch and true|false"},
        Line{"facade ShowInterstitial useGameplayInterstitial 1",
             "facade: ShowInterstitial takes a placement switch and true|false"},
        Line{"facade ShowInterstitial usePauseInterstitial true",
             "facade: unknown placement switch \"usePauseInterstitial\""},
        Line{"ads-show rewardedInterstitial", ""},
        Line{"ads-show rewardedinterstitial", "ads-show: expected rewarded, rewardedInterstitial"},
        Line{"ads-show interstitial nothing", "ads-show: unknown placement switch \"nothing\""},
        Line{"ads-skip", ""}, Line{"ads-skip now", "usage: ads-skip"}, Line{"ads-claim", ""},
        Line{"expect-countdown none", ""}, Line{"expect-countdown 3", ""},
        Line{"expect-countdown 6", "expect-countdown: expected a number from 0 to 5, or none"},
        Line{"expect-countdown", "usage: expect-countdown N|none"}),
    [](const ::testing::TestParamInfo<Line>& info) { return "Line" + std::to_string(info.index); });

// ---- Queries and operations, with AdMob's rewarded interstitial and its panels ----

class FacadeAdmobTest : public admobtest::AdmobTest {
 protected:
  // Both panels start inactive, which is what lets the countdown test see "not shown" before its
  // first show. The paths in the manager's fields must match the object names in the last
  // argument.
  void StartWithPanels() {
    Start(admobtest::Scene(
        R"("useRewardedInterstitialAd": true,
           "timerPanel": "/TimerPanel", "timerTxt": "/TimerPanel/TimerText",
           "skipRewardedInterBtn": "/TimerPanel/SkipBtn",
           "rewardedGrantedPanel": "/GrantedPanel", "claimRewardBtn": "/GrantedPanel/ClaimBtn")",
        "",
        R"({"name": "TimerPanel", "active": false, "children": [
             {"name": "TimerText", "components": [{"type": "Text"}]},
             {"name": "SkipBtn", "components": [{"type": "Button"}]}]},
           {"name": "GrantedPanel", "active": false, "children": [
             {"name": "ClaimBtn", "components": [{"type": "Button"}]}]})"));
    // The app-open and banner switches go off between Start and Initialise, so they are already in
    // force when the ads initialise.
    SetSwitch(admobtest::P::useAdmobAppOpen, false);
    SetSwitch(admobtest::P::canShowBanner, false);
    Initialise();
    world.Frames(1);
  }
  std::string Cmd(const std::string& name, const qa::CommandArgs& args) {
    return RunCommand(world.engine(), name, args);
  }
};

TEST_F(FacadeAdmobTest, QueriesPrintTheirAnswerOrCompareIt) {
  StartWithPanels();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Cmd("facade", {"IsAppOpenReady"}), "");
  EXPECT_EQ(Cmd("facade", {"IsInternetAvailable"}), "");
  // Without `expect` a query prints its name and answer to standard output and succeeds whatever
  // the answer is. The whole capture is compared, so anything else printed meanwhile would fail
  // the test.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "facade IsAppOpenReady false\nfacade IsInternetAvailable true\n");
  // The facade answers false for the app-open ad even with AdMob's Start ad loaded.
  ASSERT_TRUE(Admob()->startAppOpenAd);
  EXPECT_EQ(Cmd("facade", {"IsAppOpenReady", "expect", "false"}), "");
  EXPECT_EQ(Cmd("facade", {"IsAppOpenReady", "expect", "true"}),
            "IsAppOpenReady answered false, expected true");
  EXPECT_EQ(Cmd("facade", {"IsRewardedInterstitialAvailable", "expect", "false"}), "");
  // A static member, not part of this world, so the tests that request an ad set it first and do
  // not lean on what another test left behind.
  Kova_AdsManager::AdLoadPreference = 2;
  EXPECT_EQ(Cmd("facade", {"RequestRewardedInterstitial"}), "");
  // The request returns before the ad is there; a frame has to pass before the query can answer
  // true.
  world.Frames(1);
  EXPECT_EQ(Cmd("facade", {"IsRewardedInterstitialAvailable", "expect", "true"}), "");
  // The same query was true a moment ago and the test has not shown the ad, so its answer depends
  // on the connection as well as on the load.
  Offline();
  EXPECT_EQ(Cmd("facade", {"IsRewardedInterstitialAvailable", "expect", "true"}),
            "IsRewardedInterstitialAvailable answered false, expected true");
  // Calling the command directly skips the parser, so this reaches the check for unknown
  // operations made at run time. `rfind(text, 0) == 0` tests for a prefix, leaving the rest of the
  // message free.
  EXPECT_EQ(Cmd("facade", {"Nope"}).rfind("unknown facade operation \"Nope\"", 0), 0u);
}

// RequestRewardedInterstitial with its switch off: the first call moves the ladder to 3 and asks
// MAX for a rewarded video; the second, which the game never makes, asks AdMob.
TEST_F(FacadeAdmobTest, ASecondRewardedInterstitialRequestAsksAdmob) {
  StartWithPanels();
  SetSwitch(admobtest::P::canShowRewardedInterstitial, false);
  Kova_AdsManager::AdLoadPreference = 1;
  world.ClearLog();
  EXPECT_EQ(Cmd("facade", {"RequestRewardedInterstitial"}), "");
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 3);
  EXPECT_TRUE(world.Logged("LoadRWD_By_RInter_Not_to_Show_Rwd"));
  EXPECT_EQ(CountLoads(services::AdFormat::RewardedInterstitial), 0u);
  // Cleared so that the absence checked after the second request speaks of that request alone; the
  // first one has already logged this very line.
  world.ClearLog();
  EXPECT_EQ(Cmd("facade", {"RequestRewardedInterstitial"}), "");
  EXPECT_FALSE(world.Logged("LoadRWD_By_RInter_Not_to_Show_Rwd"));
  // No frame has run since the request, so the check asks for any state but Idle and does not wait
  // for IsLoaded.
  EXPECT_NE(Admob()->rewardedInterstitialViewState, AdsViewState::Idle);  // AdMob was asked
}

TEST_F(FacadeAdmobTest, CountdownIsReadSkippedAndClaimedAsThePlayerDoes) {
  StartWithPanels();
  Kova_AdsManager::AdLoadPreference = 2;
  Admob()->RequestAdmobRewardedInterstitial();
  world.Frames(1);
  // ASSERT, because the rest of the test shows this ad and would say nothing useful without it.
  ASSERT_EQ(Admob()->rewardedInterstitialViewState, AdsViewState::IsLoaded);
  EXPECT_EQ(Cmd("expect-countdown", {"none"}), "");
  EXPECT_EQ(Cmd("ads-skip", {}), "the countdown panel is not shown");
  EXPECT_EQ(Cmd("ads-claim", {}), "the reward-granted panel is not shown");

  // Skip: the skip callback runs, the panel goes, no ad is shown.
  world.ClearLog();
  EXPECT_EQ(Cmd("ads-show", {"rewardedInterstitial"}), "");
  EXPECT_EQ(Cmd("expect-countdown", {"5"}), "");
  EXPECT_EQ(Cmd("expect-countdown", {"3"}), "the countdown shows 5, expected 3");
  // One second takes the display from 5 to 3, not to 4, so an expected value cannot be worked out
  // as 5 minus the seconds passed.
  world.Seconds(1.0);
  EXPECT_EQ(Cmd("expect-countdown", {"3"}), "");
  EXPECT_EQ(Cmd("ads-skip", {}), "");
  EXPECT_EQ(world.Count("script: reward skipped"), 1);
  EXPECT_EQ(Cmd("expect-countdown", {"none"}), "");
  // Five seconds is longer than the 4.1 in which a full countdown ends below. Had the skip left
  // the countdown running, the ad or a second callback would have turned up by now.
  world.Seconds(5);
  EXPECT_FALSE(stage.FullScreen());
  EXPECT_EQ(world.Count("script: reward skipped"), 1);

  // To the end: the ad shows; its reward, then the claim button.
  EXPECT_EQ(Cmd("ads-show", {"rewardedInterstitial"}), "");
  // Long enough for the countdown to run out: the panel is gone and the ad has taken the screen
  // without any command.
  world.Seconds(4.1);
  EXPECT_EQ(Cmd("expect-countdown", {"none"}), "");
  ASSERT_TRUE(AdmobFullScreenUp(services::AdFormat::RewardedInterstitial));
  ASSERT_TRUE(stage.EarnRewardAndClose());
  world.Seconds(1);
  EXPECT_EQ(world.Count("script: reward earned"), 1);
  // The log was last cleared before the first show, so this 1 is the earlier skip. A 2 would mean
  // that a countdown which ran to its end also called the skip callback.
  EXPECT_EQ(world.Count("script: reward skipped"), 1);
  ASSERT_TRUE(world.FindAny("GrantedPanel")->ActiveSelf());
  EXPECT_EQ(Cmd("ads-claim", {}), "");
  EXPECT_EQ(world.Count("script: reward claimed"), 1);
  EXPECT_FALSE(world.FindAny("GrantedPanel")->ActiveSelf());
  // Claiming closed the panel, so a second claim is refused and the claim callback cannot be run
  // twice through this command.
  EXPECT_EQ(Cmd("ads-claim", {}), "the reward-granted panel is not shown");
}

// StartWithPanels is left out on purpose: with no manager even `expect-countdown none` fails, so a
// missing manager is never taken for a hidden panel.
TEST_F(FacadeAdmobTest, CountdownCommandsNeedTheAdmobManager) {
  EXPECT_EQ(Cmd("expect-countdown", {"none"}), "no AdmobAdsManager");
  EXPECT_EQ(Cmd("ads-skip", {}), "no AdmobAdsManager");
  EXPECT_EQ(Cmd("ads-claim", {}), "no AdmobAdsManager");
}

// ---- ShowInterstitial with showAdaptive, which the game always passes as false ----

class FacadeMaxTest : public maxtest::MaxFixture {};

TEST_F(FacadeMaxTest, ShowInterstitialPassesShowAdaptiveToTheShownMaxInterstitial) {
  LoadReady();
  Kova_AdsManager::AdLoadPreference = 1;
  Manager()->RequestInterstitial();
  Frame();
  ASSERT_TRUE(Manager()->IsInterstitialLoaded());
  // Set to true beforehand so that the false checked after the command proves the call cleared it,
  // and is not just a starting value.
  Kova_AdsManager::forceStopAdaptive = true;
  EXPECT_EQ(
      RunCommand(world.engine(), "facade", {"ShowInterstitial", "useGameplayInterstitial", "true"}),
      "");
  EXPECT_TRUE(Kova_AdsManager::ShowAdaptiveAfterInter);
  EXPECT_FALSE(Kova_AdsManager::forceStopAdaptive);
  // The flags change during the call itself, while the ad is looked for on the stage after one
  // more frame.
  Frame();
  ASSERT_TRUE(stage.FullScreen());
  EXPECT_EQ(stage.FullScreen()->network, "max");
  EXPECT_EQ(stage.FullScreen()->format, services::AdFormat::Interstitial);
}

}  // namespace
