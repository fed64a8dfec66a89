// The timed ad break: cycle timing (real time, also at time scale 0), the countdown, StartLoop /
// StopLoop, the two show operations with and without HideAllAds, and the 100-coin reward.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ads/AdLoopController.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "game/GameStatics.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/Ui.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "tests/support/TestWorld.h"

namespace {

// Seconds per frame. Events are seen only at the end of a frame, so the timing checks allow at
// least this much slack.
constexpr double kDt = 0.05;

struct SceneOptions {
  std::optional<float> capTime;  // a RemoteConfigManager with this interstitialCapTime
  // Takes effect only together with capTime, because the flag is a row of the RemoteConfigManager
  // that capTime brings in.
  bool hideAllAds = false;
  std::string controllerFields;  // extra AdLoopController fields
  bool max = false;              // a MaxMediationManager (reward slot)
};

// Builds one JSON row for each name in kAD_PlaceholdersNames, in that order. capTime must be set,
// since the optional is dereferenced; Scene() calls this only when it is.
std::string Rows(const SceneOptions& o) {
  std::string rows;
  for (size_t i = 0; i < kAD_PlaceholdersNames.size(); ++i) {
    std::string name = kAD_PlaceholdersNames[i];
    std::string row = R"({"placeholderName": ")" + name + "\", ";
    if (name == "interstitialCapTime")
      row += R"("variableType": "FloatType", "floatValue": )" + std::to_string(*o.capTime) + "}";
    else if (name == "ads_disable_version")
      row += R"("variableType": "FloatType", "floatValue": 0})";
    else {
      // Switches not named here are on, so ads are allowed unless the test sets hideAllAds.
      bool on = name == "HideAllAds"
                    ? o.hideAllAds
                    : name != "hideAllAdsInNewVersion" && name != "useNoInternetPanel";
      row += std::string(R"("boolValue": )") + (on ? "true" : "false") + "}";
    }
    rows += (i ? "," : "") + row;
  }
  return rows;
}

// The optional managers come before Break and each ends in a comma, which is valid JSON because
// Break always follows. controllerFields is spliced in as raw JSON members without a leading
// comma, such as "adDelay": 2.5.
std::string Scene(const SceneOptions& o) {
  std::string s = R"({"name": "GamePlay", "objects": [)";
  if (o.capTime)
    s +=
        R"({"name": "RC", "components": [{"type": "RemoteConfigManager", "remoteConfigVariables": [)" +
        Rows(o) + "]}]},";
  if (o.max) s += R"({"name": "Ads", "components": [{"type": "MaxMediationManager"}]},)";
  s +=
      R"({"name": "Break", "components": [{"type": "AdLoopController", "coffeebreakpanel": "/Break/Panel",
       "countertext": "/Break/Panel/Counter", "adspanel": "/Break/AdsPanel", "coinsText": "/Break/Coins")" +
      (o.controllerFields.empty() ? "" : ", " + o.controllerFields) +
      R"(}], "children": [
         {"name": "Panel", "children": [{"name": "Counter", "components": [{"type": "Text", "text": "-"}]}]},
         {"name": "AdsPanel"},
         {"name": "Coins", "components": [{"type": "Text"}]}]}]})";
  return s;
}

class AdLoopControllerTest : public ::testing::Test {
 protected:
  testsupport::TestWorld world;

  void SetUp() override { world.ResetStatics(); }
  void TearDown() override { world.ResetStatics(); }

  void Load(const SceneOptions& o) {
    std::string error;
    ASSERT_TRUE(world.Load(Scene(o), &error)) << error;
  }
  // Looked up on each call, so it gives null once the Break object has been destroyed.
  AdLoopController* Loop() { return world.engine().FindFirst<AdLoopController>(true); }
  engine::SceneObject* Panel() { return world.FindAny("Panel"); }
  engine::SceneObject* AdsPanel() { return world.FindAny("AdsPanel"); }
  std::string Counter() { return world.FindAny("Counter")->GetComponent<engine::Text>()->text; }
  std::string CoinsLabel() { return world.FindAny("Coins")->GetComponent<engine::Text>()->text; }
  int Coins() { return world.engine().GetPrefs().GetInt("Coins", 0); }
};

// What one run shows: when the panel first came up, when each countdown started (text "3" or
// "2"... after another value), every counter value in order, and the "Loop Resetting..." times.
struct Trace {
  double panelShown = -1;
  std::vector<double> countdownStarts;
  std::vector<std::string> counterValues;
  std::vector<double> resets;
};

// One scene setup and the times expected from it, in real seconds. firstPanel counts from the
// load, resetAfterPanel from the moment the panel appears.
struct TimingCase {
  const char* name;
  std::optional<float> capTime;
  std::string fields;
  float timeScale;
  double firstPanel;
  double period;  // between the starts of two countdowns
  std::vector<std::string> firstCountdown;
  double resetAfterPanel;
};
// Test listings show the case by its name.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class AdLoopTiming : public AdLoopControllerTest,
                     public ::testing::WithParamInterface<TimingCase> {};

// Steps frame by frame through two countdowns, noting when the panel, the counter text and the
// reset log line change, and checks the notes only after the run.
TEST_P(AdLoopTiming, ShowsThePanelCountsDownAndRepeats) {
  const TimingCase& c = GetParam();
  SceneOptions o;
  o.capTime = c.capTime;
  o.controllerFields = c.fields;
  Load(o);
  world.engine().SetTimeScale(c.timeScale);
  Trace t;
  std::string last = Counter();
  // Real time keeps advancing at time scale 0, so the same loop and the same expected times serve
  // the case where the game is paused.
  const double start = world.engine().RealTime();
  // One second past the second countdown: 5 + 38 + 1 = 44 s for the defaults. A third would start
  // at 81 s, so exactly two starts are expected.
  const double horizon = c.firstPanel + c.period + 1;
  int resetsSeen = 0;
  while (world.engine().RealTime() - start < horizon) {
    world.Frames(1, kDt);
    double now = world.engine().RealTime() - start;
    if (t.panelShown < 0 && Panel()->ActiveSelf()) t.panelShown = now;
    std::string value = Counter();
    if (value != last) {
      // A countdown starts at the first change seen, or when the text returns to the first value
      // recorded: after "3", "2", "1", "0", the next "3" marks the second start. The empty() test
      // must come first, as front() is invalid on an empty vector.
      if (t.countdownStarts.empty() || value == t.counterValues.front())
        t.countdownStarts.push_back(now);
      t.counterValues.push_back(value);
      last = value;
    }
    // The log keeps earlier lines, so a rise in the count marks a new reset, not the mere presence
    // of the line.
    int resets = world.Count("Loop Resetting...");
    if (resets > resetsSeen) {
      t.resets.push_back(now);
      resetsSeen = resets;
    }
  }
  EXPECT_NEAR(t.panelShown, c.firstPanel, kDt + 1e-6);
  ASSERT_EQ(t.countdownStarts.size(), 2u);
  EXPECT_NEAR(t.countdownStarts[0], c.firstPanel, kDt + 1e-6);
  // Either end of the gap can be off by a frame, hence twice the slack of a single event.
  EXPECT_NEAR(t.countdownStarts[1] - t.countdownStarts[0], c.period, 2 * kDt + 1e-6);
  // Capped at the number of values seen, so a run with too few fails the comparison below instead
  // of reading past the end.
  std::vector<std::string> first(
      t.counterValues.begin(),
      t.counterValues.begin() + std::min(t.counterValues.size(), c.firstCountdown.size()));
  EXPECT_EQ(first, c.firstCountdown);
  ASSERT_GE(t.resets.size(), 1u);
  EXPECT_NEAR(t.resets[0] - t.panelShown, c.resetAfterPanel, kDt + 1e-6);
}

// With adDelay at 2.5 the reset comes half a second sooner (3 to 2.5) and the period shrinks by
// the same amount (38 to 37.5), yet the counter still begins at "3" and passes through all four
// values.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdLoopTiming,
    ::testing::Values(
        TimingCase{
            "DefaultsWithoutRemoteConfig", std::nullopt, "", 1, 5, 38, {"3", "2", "1", "0"}, 3},
        TimingCase{"CapTime20", 20.0f, "", 1, 20, 43, {"3", "2", "1", "0"}, 3},
        TimingCase{"AdDelay2_5CountsFromThree",
                   std::nullopt,
                   R"("adDelay": 2.5)",
                   1,
                   5,
                   37.5,
                   {"3", "2", "1", "0"},
                   2.5},
        TimingCase{"RunsInRealTimeAtTimeScaleZero", 20.0f, "", 0, 20, 43, {"3", "2", "1", "0"}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdLoopControllerTest, CounterReachesZeroThreeSecondsAfterThePanel) {
  Load({});
  world.Seconds(5 + kDt, kDt);
  ASSERT_TRUE(Panel()->ActiveSelf());
  EXPECT_EQ(Counter(), "3");
  // The clock goes from 5.05 s to 7.95 s, just short of 3 s after the panel appeared; the next 0.2
  // s crosses that mark and brings the "0".
  world.Seconds(2.9, kDt);
  EXPECT_EQ(Counter(), "1");
  world.Seconds(0.2, kDt);
  EXPECT_EQ(Counter(), "0");
  EXPECT_TRUE(Panel()->ActiveSelf()) << "the cycle itself never hides the panel";
}

TEST_F(AdLoopControllerTest, FirstFrameHidesBothPanelsAndShowsTheBalance) {
  // Set before the load, so that the first frame already finds 250 to show.
  world.engine().GetPrefs().SetInt("Coins", 250);
  Load({});
  world.Frames(1, kDt);
  EXPECT_FALSE(Panel()->ActiveSelf());
  EXPECT_FALSE(AdsPanel()->ActiveSelf());
  EXPECT_EQ(CoinsLabel(), "Coins: 250");
  EXPECT_TRUE(Loop()->isRunning);
}

TEST_F(AdLoopControllerTest, StartLoopTwiceRunsOneCycle) {
  Load({});
  world.Frames(1, kDt);
  // The routine is already running after one frame; an unchanged handle shows that the further
  // StartLoop() calls did not replace it.
  auto routine = Loop()->LoopRoutine();
  Loop()->StartLoop();
  Loop()->StartLoop();
  EXPECT_EQ(Loop()->LoopRoutine(), routine);
  // Long enough for the first reset at 5 + 3 = 8 s, but far from the second; another cycle running
  // alongside would log a line of its own.
  world.Seconds(9, kDt);
  EXPECT_EQ(world.Count("Loop Resetting..."), 1);
}

TEST_F(AdLoopControllerTest, StopLoopHidesThePanelAndEndsBothRoutines) {
  Load({});
  world.Seconds(6, kDt);  // panel up, countdown at "2"
  ASSERT_TRUE(Panel()->ActiveSelf());
  Loop()->StopLoop();
  EXPECT_FALSE(Loop()->isRunning);
  EXPECT_FALSE(Panel()->ActiveSelf());
  EXPECT_FALSE(Loop()->LoopRoutine());
  EXPECT_FALSE(Loop()->CountdownRoutine());
  std::string frozen = Counter();
  // Longer than a whole 38 s period, so a routine that survived StopLoop() would have moved the
  // counter, logged a reset or raised the panel by now.
  world.Seconds(60, kDt);
  EXPECT_EQ(Counter(), frozen);
  EXPECT_FALSE(world.Logged("Loop Resetting..."));
  EXPECT_FALSE(Panel()->ActiveSelf());

  // Started again, the cycle begins from the start.
  Loop()->StartLoop();
  // The two checks fall either side of the 5 s delay counted from StartLoop(), so the time spent
  // before the stop is not credited.
  world.Seconds(4.9, kDt);
  EXPECT_FALSE(Panel()->ActiveSelf());
  world.Seconds(0.2, kDt);
  EXPECT_TRUE(Panel()->ActiveSelf());
  EXPECT_EQ(Counter(), "3");
}

struct ShowCase {
  const char* name;
  bool hideAllAds;
  bool rewarded;
  // Compared with the whole log, so an empty list means the call must print nothing.
  std::vector<std::string> expectedLines;  // in order, after the call
};
// Test listings show the case by its name.
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }

class AdLoopShow : public AdLoopControllerTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(AdLoopShow, AsksTheFacadeUnlessAdsAreHiddenAndAlwaysRestoresTime) {
  const ShowCase& c = GetParam();
  SceneOptions o;
  o.capTime = 30.0f;
  o.hideAllAds = c.hideAllAds;
  Load(o);
  world.Frames(1, kDt);
  // Puts up the ads panel and stops time, so the checks at the end show that the call itself
  // undoes both, even when HideAllAds keeps it from asking for an ad.
  AdsPanel()->SetActive(true);
  world.engine().SetTimeScale(0);
  world.ClearLog();
  if (c.rewarded)
    Loop()->showrewarded();
  else
    Loop()->showinterstitial();
  EXPECT_EQ(world.Lines(), c.expectedLines);
  EXPECT_FALSE(AdsPanel()->ActiveSelf());
  EXPECT_EQ(world.engine().TimeScale(), 1.0f);
}

// These scenes hold no MaxMediationManager, so an allowed request ends in a "Not Found" line. With
// HideAllAds the call stops before its first log line. The rewarded path logs "Show Interstitial"
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdLoopShow,
    ::testing::Values(
        ShowCase{
            "Interstitial",
            false,
            false,
            {"Show Interstitial",
             "Ads Instance Not Found! Interstitial Not Available max so call admob interstitial"}},
        ShowCase{"InterstitialHideAllAds", true, false, {}},
        ShowCase{"Rewarded", false, true, {"Show Interstitial", "Ads Instance Not Found!"}},
        ShowCase{"RewardedHideAllAds", true, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdLoopControllerTest, WithoutRemoteConfigAdsAreNotDisabled) {
  Load({});
  world.Frames(1, kDt);
  EXPECT_FALSE(Loop()->IsAdsDisabled());
  world.ClearLog();
  Loop()->showinterstitial();
  // The facade stops silently without the remote configuration.
  EXPECT_EQ(world.Lines(), std::vector<std::string>{"Show Interstitial"});
}

TEST_F(AdLoopControllerTest, EachCompletedRewardedVideoAddsExactlyOneHundredCoins) {
  world.engine().GetPrefs().SetInt("Coins", 50);
  SceneOptions o;
  o.capTime = 30.0f;
  o.max = true;
  Load(o);
  world.Frames(1, kDt);
  // The balance starts at 50, so two videos give 150 and then 250; a reward paid twice or not at
  // all would miss these figures.
  for (int expected : {150, 250}) {
    Loop()->showrewarded();
    ASSERT_TRUE(MaxMediationManager::onRewardedVideoAdsCompleteAction)
        << "the reward callback was not handed to MAX";
    // The callback is moved out and the static slot set to null, because a moved-from callable
    // need not test as empty. The ASSERT_TRUE of the second pass then proves that showrewarded()
    // handed over a new one.
    auto reward = std::move(MaxMediationManager::onRewardedVideoAdsCompleteAction);
    MaxMediationManager::onRewardedVideoAdsCompleteAction = nullptr;
    reward();
    EXPECT_EQ(Coins(), expected);
    EXPECT_EQ(CoinsLabel(), "Coins: " + std::to_string(expected));
  }
}

TEST_F(AdLoopControllerTest, RewardArrivingAfterTheSceneWasLeftStillPays) {
  SceneOptions o;
  o.capTime = 30.0f;
  o.max = true;
  Load(o);
  world.Frames(1, kDt);
  Loop()->showrewarded();
  // Taken out before the object is destroyed, so the test can still fire it afterwards, like a
  // video that finishes late.
  auto reward = std::move(MaxMediationManager::onRewardedVideoAdsCompleteAction);
  ASSERT_TRUE(reward);
  world.engine().Destroy(world.FindAny("Break"));
  // Lets the destruction take effect, which the null Loop() confirms. The reward then runs without
  // its controller or label and must still bring the stored coins from 0 to 100.
  world.Frames(1, kDt);
  ASSERT_EQ(Loop(), nullptr);
  reward();
  EXPECT_EQ(Coins(), 100);
}

}  // namespace
