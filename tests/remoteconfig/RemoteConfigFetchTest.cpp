// The fetch routine and the apply step against the simulated remote configuration service in
// scripted mode: values copied and stored, the version rule and its log lines, accumulating
// subscriptions, offline start and the failure paths, and the session-script commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "ads/Kova_AdsManager.h"
#include "game/GameStatics.h"
#include "platform/engine/Application.h"
#include "platform/engine/Prefs.h"
#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"
#include "qa/CommandTable.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "tests/remoteconfig/RemoteConfigFixtures.h"
#include "tests/support/TestWorld.h"

using namespace rcfixtures;
using P = AD_Placeholders;
using services::remoteconfig::RemoteConfigService;
using services::remoteconfig::SimulatedRemoteConfig;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Holds one test world and one scripted service, and carries a case through its usual course: set
// the payload or failure, load the scene with Start(), then run frames until the apply passes have
// been logged. The service is built from the world's queue and data folder, so the two are created
// and dropped in a fixed order. Fetches finish over later frames, so a check made straight after
// Start() sees the scene or stored values, not the remote ones.
class RemoteConfigFetchTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    // The service goes first, while the world whose queue it was built from still exists.
    service.reset();
    worldPtr.reset();
    GameStatics::ResetAll();
  }

  // A new world (the managers of the last one are kept across scene loads, so a case that
  // needs a first launch starts over) with a scripted service registered, at version 1.2.
  void Fresh() {
    service.reset();
    worldPtr.reset();
    // Statics are cleared between the two worlds, so the new scene load does not meet the manager
    // of the old one.
    GameStatics::ResetAll();
    worldPtr = std::make_unique<testsupport::TestWorld>();
    services::ServiceSettings settings;
    settings.scripted = true;
    service = std::make_unique<SimulatedRemoteConfig>(world().engine().Queue(),
                                                      world().DataDir().string(), settings);
    // The registry is handed a plain pointer while the fixture's unique_ptr keeps ownership. A
    // test that replaces the service has to register the new one as well.
    world().engine().Services().Set<RemoteConfigService>(service.get());
    // This equals the ads_disable_version of 1.2 that several payloads carry, so the version rule
    // matches unless a case sets another version afterwards.
    world().engine().App().SetVersion("1.2");
  }
  testsupport::TestWorld& world() { return *worldPtr; }

  // Loads the full table (the given switches on) and returns its manager; no frame has run.
  RemoteConfigManager& Start(const std::vector<P>& on = {P::canShowBanner}) {
    std::string error;
    // An EXPECT is needed here because ASSERT macros can be used only in functions returning void.
    EXPECT_TRUE(world().Load(FullTable(on), &error)) << error;
    return *RemoteConfigManager::Instance;
  }
  // Runs frames until `done` holds (the fetch's worker thread needs a moment of wall time).
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 2000) {
    // The condition is tested before each frame, so one that already holds runs no frame. With the
    // default 2000 frames and a sleep of at least 1 ms each, the wait lasts two seconds or more
    // before giving up.
    for (int k = 0; k < maxFrames; ++k) {
      if (done()) return true;
      world().Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // The apply step logs this line once per pass, so counting it counts passes. The log is not
  // cleared between fetches, which makes this a running total for the current world.
  int Applies() { return world().Count("RemoteConfigInIt"); }
  // Runs until `applies` apply passes have been logged, then a few frames more so that any
  // extra pass would show.
  void RunUntilApplies(int applies) {
    // A failed ASSERT leaves this helper but not the test that called it. The argument is the
    // total since the world was made: after one pass, two more are awaited with 3, not 2.
    ASSERT_TRUE(RunUntil([&] { return Applies() >= applies; })) << "no fetch was applied";
    for (int k = 0; k < 20; ++k) {
      world().Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Applies(), applies);
  }
  engine::Prefs& prefs() { return world().engine().GetPrefs(); }

  // Declared ahead of the service, because members are destroyed in reverse order and the service
  // must not outlive its world.
  std::unique_ptr<testsupport::TestWorld> worldPtr;
  std::unique_ptr<SimulatedRemoteConfig> service;
};

// One row of the version test. The expected lines must match the log exactly and in order, and
// hideAllAds is checked both in the switch table and as the stored 1 or 0.
struct VersionCase {
  const char* name;
  const char* payload;
  const char* appVersion;
  std::vector<std::string> lines;  // console lines from the apply pass on
  bool hideAllAds;
};

// Each row gets a fresh world, because subscriptions and stored values from the row before would
// change the number of passes and the log. All payloads send HideAllAds as false, so a true result
// can come only from the version rule.
TEST_F(RemoteConfigFetchTest, VersionRuleForcesHideAllAdsOnlyOnTheMatchingVersion) {
  // These four lines follow the version lines when the rule forces the switch; rows where it does
  // not apply end at the Hide Flag line.
  const std::vector<std::string> forced = {"ValueHideAllAds1", "Checkkkkkkkkkkkk", "Checkk",
                                           "NO Banner Ads to Hide Or Instance Found"};
  // The first list is taken by value, so appending to it leaves the caller's list and the shared
  // forced lines unchanged.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Versions are compared as numbers: application version "2.0" matches the remote 2, and both are
  // logged as 2. The flag and the match are both required, so 1.2 against 1.3 with the flag on, or
  // 1.2 against 1.2 with it off, leaves the ads alone.
  const std::vector<VersionCase> cases = {
      {"same version, flag on",
       R"({"canShowBanner": true, "HideAllAds": false, "ads_disable_version": 1.2,
           "hideAllAdsInNewVersion": true})",
       "1.2",
       with({"RemoteConfigInIt", "Remote Version: 1.2", "Current Version: 1.2", "Hide Flag: True"},
            forced),
       true},
      {"other version",
       R"({"canShowBanner": true, "HideAllAds": false, "ads_disable_version": 1.2,
           "hideAllAdsInNewVersion": true})",
       "1.3",
       {"RemoteConfigInIt", "Remote Version: 1.2", "Current Version: 1.3", "Hide Flag: True"},
       false},
      {"flag off",
       R"({"canShowBanner": true, "HideAllAds": false, "ads_disable_version": 1.2,
           "hideAllAdsInNewVersion": false})",
       "1.2",
       {"RemoteConfigInIt", "Remote Version: 1.2", "Current Version: 1.2", "Hide Flag: False"},
       false},
      {"whole numbers in shortest form",
       R"({"canShowBanner": true, "HideAllAds": false, "ads_disable_version": 2,
           "hideAllAdsInNewVersion": true})",
       "2.0",
       with({"RemoteConfigInIt", "Remote Version: 2", "Current Version: 2", "Hide Flag: True"},
            forced),
       true},
      {"large numbers in decimal form, without an exponent",
       R"({"canShowBanner": true, "HideAllAds": false, "ads_disable_version": 100000,
           "hideAllAdsInNewVersion": true})",
       "100000",
       with({"RemoteConfigInIt", "Remote Version: 100000", "Current Version: 100000",
             "Hide Flag: True"},
            forced),
       true},
      {"small numbers in decimal form, without an exponent",
       R"({"canShowBanner": true, "HideAllAds": false, "ads_disable_version": 0.0001,
           "hideAllAdsInNewVersion": false})",
       "0.0001",
       {"RemoteConfigInIt", "Remote Version: 0.0001", "Current Version: 0.0001",
        "Hide Flag: False"},
       false},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Set after Fresh(), which would put 1.2 back, and before any frame can run the apply step.
    world().engine().App().SetVersion(c.appVersion);
    service->ServePayload(c.payload);
    auto& rc = Start();
    size_t mark = Mark();
    RunUntilApplies(1);
    std::vector<std::string> texts;
    // Drops this text only while nothing else has been collected. The reload of the stored copy
    // logs it before the apply pass, but the forced lines contain it too, so a filter over the
    // whole log would lose an expected line. A log of Checkkkkkkkkkkkk, RemoteConfigInIt and so on
    // is thus compared from RemoteConfigInIt onwards.
    for (const Line& line : LinesSince(mark))
      if (line.text != "Checkkkkkkkkkkkk" || !texts.empty()) texts.push_back(line.text);
    EXPECT_THAT(texts, ElementsAreArray(c.lines));
    EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), c.hideAllAds);
    // The fallback of -1 tells a key that was never stored from one stored as 0.
    EXPECT_EQ(prefs().GetInt("HideAllAds", -1), c.hideAllAds ? 1 : 0);
    EXPECT_TRUE(rc.isInitialized);
  }
}

// The first payload names the running version 1.2 and forces the switch to true. The second names
// 1.3, so its own HideAllAds of false is what remains, in the table and in the store.
TEST_F(RemoteConfigFetchTest, ForcedHideAllAdsLastsUntilAFetchWithoutTheRule) {
  service->ServePayload(R"({"HideAllAds": false, "ads_disable_version": 1.2,
                            "hideAllAdsInNewVersion": true})");
  auto& rc = Start();
  RunUntilApplies(1);
  ASSERT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), true);
  service->ServePayload(R"({"HideAllAds": false, "ads_disable_version": 1.3,
                            "hideAllAdsInNewVersion": true})");
  rc.StartFetchRoutine();
  // Waits for the new version's log line rather than a pass count, since the restarted routine has
  // added a second subscription. The five frames after it let the remaining work settle before the
  // values are read.
  RunUntil([&] { return world().Count("Remote Version: 1.3") >= 1; });
  for (int k = 0; k < 5; ++k) world().Frames(1);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), false);
  EXPECT_EQ(prefs().GetInt("HideAllAds", -1), 0);
}

// Both switches named in Start() begin as true and are missing from the payload, so false shows
// that the apply step overwrites absent keys instead of keeping the scene's value.
TEST_F(RemoteConfigFetchTest, KeysAbsentFromThePayloadResetToTheirTypesEmptyValue) {
  service->ServePayload(R"({"useAdomobBanner": true, "interstitialCapTime": 12.5})");
  auto& rc = Start({P::canShowBanner, P::canShowInterstitial});
  // Row 12 is interstitialCapTime, a float switch. Its unused integer field is given 30 after the
  // load and before the first frame, so that the apply step would be caught if it wrote there.
  rc.remoteConfigVariables[12].integerValue = 30;
  RunUntilApplies(1);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::canShowBanner), false);
  EXPECT_EQ(prefs().GetInt("canShowBanner", -1), 0);
  EXPECT_TRUE(prefs().HasKey("canShowInterstitial"));
  EXPECT_EQ(prefs().GetInt("canShowInterstitial", -1), 0);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::useAdomobBanner), true);
  EXPECT_EQ(prefs().GetInt("useAdomobBanner", -1), 1);
  // Only the declared field follows the remote value.
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::interstitialCapTime), 12.5f);
  EXPECT_EQ(prefs().GetFloat("interstitialCapTime", -1), 12.5f);
  EXPECT_EQ(rc.GetRemoteConfigIntegerValue(P::interstitialCapTime), 30);
}

// Text is not converted: the string "1.2" gives 0 for a float switch, not 1.2, and "yes" gives
// false although the scene had the banner on.
TEST_F(RemoteConfigFetchTest, WrongTypedValueAnswersTheDefault) {
  service->ServePayload(R"({"canShowBanner": "yes", "ads_disable_version": "1.2"})");
  auto& rc = Start();
  RunUntilApplies(1);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::canShowBanner), false);
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::ads_disable_version), 0.0f);
  EXPECT_TRUE(world().Logged("Remote Version: 0"));
}

// Three kinds of refusal: 1e300 exceeds what a float holds, 1e20 exceeds an int, and 2.5 is in
// range but not whole. The refused rows start at 30, 4 and 5, so a result of 0 proves the value
// was replaced and not merely left alone.
TEST_F(RemoteConfigFetchTest, OutOfRangeNumbersAnswerTheDefaultWithAConsoleWarning) {
  service->ServePayload(
      R"({"interstitialCapTime": 1e300, "canShowBanner": 1e20, "canShowInterstitial": 2.5,
          "ads_disable_version": 3, "useAdomobBanner": 7})");
  std::string error;
  ASSERT_TRUE(
      world().Load(SceneWithRows({Row("interstitialCapTime", "FloatType", false, 0, 30.0f, ""),
                                  Row("canShowBanner", "IntegerType", false, 4, 0.0f, ""),
                                  Row("canShowInterstitial", "IntegerType", false, 5, 0.0f, ""),
                                  Row("ads_disable_version", "FloatType", false, 0, 1.0f, ""),
                                  Row("useAdomobBanner", "IntegerType", false, 1, 0.0f, "")}),
                   &error))
      << error;
  auto& rc = *RemoteConfigManager::Instance;
  RunUntilApplies(1);
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::interstitialCapTime), 0.0f);
  EXPECT_EQ(rc.GetRemoteConfigIntegerValue(P::canShowBanner), 0);
  EXPECT_EQ(rc.GetRemoteConfigIntegerValue(P::canShowInterstitial), 0);
  EXPECT_EQ(prefs().GetFloat("interstitialCapTime", -1), 0.0f);
  EXPECT_EQ(prefs().GetInt("canShowBanner", -1), 0);
  EXPECT_TRUE(
      world().Logged("RemoteConfigManager: \"interstitialCapTime\" = 1e+300 is out of range for a "
                     "float switch; the default is used"));
  EXPECT_TRUE(
      world().Logged("RemoteConfigManager: \"canShowBanner\" = 1e+20 is out of range for a "
                     "whole-number switch; the default is used"));
  EXPECT_TRUE(
      world().Logged("RemoteConfigManager: \"canShowInterstitial\" = 2.5 is out of range for a "
                     "whole-number switch; the default is used"));
  // Numbers in range are taken as before.
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::ads_disable_version), 3.0f);
  EXPECT_EQ(rc.GetRemoteConfigIntegerValue(P::useAdomobBanner), 7);
}

TEST_F(RemoteConfigFetchTest, OfflineFirstLaunchKeepsTheSceneValues) {
  service->SetReachable(false);
  auto& rc = Start({P::canShowBanner, P::useAdmobAppOpen});
  // Nothing is expected to happen, so there is no condition to wait for; a fixed number of frames
  // gives a wrong apply pass time to show.
  world().Frames(30);
  EXPECT_EQ(Applies(), 0);
  EXPECT_FALSE(rc.isInitialized);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::canShowBanner), true);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::useAdmobAppOpen), true);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), false);
  // An empty store shows that a failed fetch does not save the scene's values either.
  EXPECT_EQ(prefs().Size(), 0u);
  EXPECT_FALSE(service->IsSignedIn());  // the routine skipped start-up and sign-in
  // The game logged only the reload of the (empty) stored copy; the service warned once.
  EXPECT_EQ(world().Lines(),
            (std::vector<std::string>{"Checkkkkkkkkkkkk",
                                      "Remote configuration fetch failed: offline and no cached "
                                      "configuration"}));
}

TEST_F(RemoteConfigFetchTest, OfflineLaunchAppliesTheCachedPayload) {
  {
    std::ofstream cache(service->CachePath());
    cache << R"({"canShowBanner": false, "HideAllAds": true, "ads_disable_version": 0})";
  }
  service->SetReachable(false);
  auto& rc = Start({P::canShowBanner});
  RunUntilApplies(1);
  EXPECT_EQ(service->Origin(), services::remoteconfig::ConfigOrigin::Cached);
  // This true comes from the cached payload itself: its version 0 does not match 1.2, and it has
  // no hideAllAdsInNewVersion flag.
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), true);
  EXPECT_EQ(prefs().GetInt("canShowBanner", -1), 0);
}

TEST_F(RemoteConfigFetchTest, EveryRunOfTheRoutineAddsOneApplyPass) {
  service->ServePayload(R"({"canShowBanner": true})");
  auto& rc = Start();
  RunUntilApplies(1);
  rc.StartFetchRoutine();  // as the reachability routine does while not yet initialised
  // Subscriptions are not removed after a fetch, so the total goes from 1 to 1 + 2 = 3.
  RunUntilApplies(3);      // the second fetch runs both subscriptions
}

// Two runs in flight at once (the first-frame one and a restart before its fetch has
// completed): both subscribe, so the first completed fetch already runs the apply step twice.
// Offline with a cached payload, each fetch completes at the start of the next frame.
TEST_F(RemoteConfigFetchTest, TwoRunsInFlightApplyTheFirstFetchTwice) {
  {
    std::ofstream cache(service->CachePath());
    cache << R"({"canShowBanner": false, "HideAllAds": true, "ads_disable_version": 0})";
  }
  service->SetReachable(false);
  auto& rc = Start({P::canShowBanner});
  world().Frames(1);  // the first-frame run has subscribed and asked for the fetch
  ASSERT_EQ(Applies(), 0);
  // Restarting between the two frames puts the second subscription in place before the first fetch
  // completes. Both fetches then meet two subscriptions, giving 2 x 2 = 4 passes; had the runs
  // followed one another, the total would be 1 + 2 = 3.
  rc.StartFetchRoutine();
  world().Frames(1);
  EXPECT_EQ(Applies(), 4);  // each of the two fetches ran both subscriptions
  EXPECT_EQ(world().Count("Remote Version: 0"), 4);
  // Further frames show that no late pass follows the four.
  world().Frames(10);
  EXPECT_EQ(Applies(), 4);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), true);
  EXPECT_EQ(prefs().GetInt("canShowBanner", -1), 0);
}

// "1.0.3" has two points and cannot be read as a decimal number. The apply step still copies and
// saves the switches and marks the manager initialised, but leaves out the version rule, so
// HideAllAds stays false despite the flag.
TEST_F(RemoteConfigFetchTest, UnparsableApplicationVersionStopsAfterSaving) {
  world().engine().App().SetVersion("1.0.3");
  service->ServePayload(R"({"canShowBanner": false, "HideAllAds": false,
                            "ads_disable_version": 1.0, "hideAllAdsInNewVersion": true})");
  auto& rc = Start();
  size_t mark = Mark();
  RunUntilApplies(1);
  std::vector<Line> lines = LinesSince(mark);
  // Stops the test before size() - 2 is used as an index; the size is unsigned, so a shorter list
  // would wrap round to a huge number.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], L("RemoteConfigInIt"));
  EXPECT_EQ(lines.back(), E("RemoteConfigManager: the application version \"1.0.3\" is not a "
                            "decimal number; the ads version rule is not applied"));
  // Neither the remote nor the current version is logged, which shows that the parse comes before
  // both lines.
  EXPECT_EQ(world().CountContaining("Version: "), 0);
  EXPECT_TRUE(rc.isInitialized);
  EXPECT_EQ(prefs().GetInt("canShowBanner", -1), 0);  // steps before the parse stay applied
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), false);
}

// A failing step ends the routine silently; the stored copy stays in force and a later run
// (while not initialised) tries again.
TEST_F(RemoteConfigFetchTest, FailedStartSignInOrFetchKeepsTheStoredCopy) {
  // The failure is injected through a function because some rows arm a one-time failure and others
  // replace the payload itself.
  struct Case {
    const char* name;
    std::function<void(SimulatedRemoteConfig&)> fail;
    const char* warning;  // the service's one console warning of a failed fetch, if any
  };
  const std::vector<Case> cases = {
      {"initialise", [](SimulatedRemoteConfig& s) { s.FailNextInitialize("down"); }, nullptr},
      {"sign-in", [](SimulatedRemoteConfig& s) { s.FailNextSignIn("refused"); }, nullptr},
      {"fetch", [](SimulatedRemoteConfig& s) { s.FailNextFetch("timeout"); },
       "Remote configuration fetch failed: timeout"},
      {"malformed payload", [](SimulatedRemoteConfig& s) { s.ServePayload("{not json"); },
       "Remote configuration fetch failed: payload is not valid JSON"},
      {"payload not an object", [](SimulatedRemoteConfig& s) { s.ServePayload("[1, 2]"); },
       "Remote configuration fetch failed: payload is not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // The stored values are the opposite of both the scene's and the good payload's, so each
    // result shows which source won. They have to be set before Start(), as the load reads them.
    prefs().SetInt("HideAllAds", 1);
    prefs().SetInt("canShowBanner", 0);
    service->ServePayload(R"({"HideAllAds": false, "canShowBanner": true})");
    // Runs after the good payload has been served, because the two payload rows work by
    // overwriting it.
    c.fail(*service);
    auto& rc = Start({P::canShowBanner});
    world().Frames(60);
    EXPECT_FALSE(rc.isInitialized);
    EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), true);
    EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::canShowBanner), false);
    // The game logged only the reload of the stored copy.
    std::vector<std::string> expected{"Checkkkkkkkkkkkk"};
    if (c.warning) expected.push_back(c.warning);
    EXPECT_EQ(world().Lines(), expected);
    EXPECT_EQ(prefs().GetInt("HideAllAds", -1), 1);

    // Puts the good payload back for the rows that replaced it. The armed failures apply to one
    // call only, so the second run can succeed without further set-up.
    service->ServePayload(R"({"HideAllAds": false, "canShowBanner": true})");
    rc.StartFetchRoutine();
    RunUntil([&] { return rc.isInitialized; });
    EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), false);
    EXPECT_EQ(prefs().GetInt("canShowBanner", -1), 1);
  }
}

TEST_F(RemoteConfigFetchTest, WithoutAServiceTheStoredCopyStaysInForce) {
  // The service object still exists, but the game looks it up in the registry and finds none. The
  // log shows just the reload of the stored copy, with no warning.
  world().engine().Services().Clear();
  prefs().SetInt("HideAllAds", 1);
  auto& rc = Start();
  world().Frames(10);
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), true);
  EXPECT_FALSE(rc.isInitialized);
  EXPECT_EQ(world().Lines(), std::vector<std::string>{"Checkkkkkkkkkkkk"});
}

// ---- Session-script commands ----

class RemoteConfigCommandTest : public RemoteConfigFetchTest {
 protected:
  // Calls the command's function straight from the table, without going through the script parser.
  // An unknown name is reported as a test failure and returns false, so the null pointer is not
  // used.
  bool Run(const std::string& name, const std::vector<std::string>& args, std::string& error) {
    const qa::ScriptCommand* command = qa::CommandTable::Instance().Find(name);
    EXPECT_NE(command, nullptr) << name;
    return command && command->run(world().engine(), args, error);
  }
};

TEST_F(RemoteConfigCommandTest, RemoteServesTheFileAndExpectSwitchReadsTheTable) {
  std::string file = (world().DataDir() / "payload.json").string();
  {
    std::ofstream out(file);
    out << R"({"HideAllAds": false, "ads_disable_version": 1.2, "hideAllAdsInNewVersion": true,
              "interstitialCapTime": 7.5})";
  }
  std::string error;
  // The file has to be served before the first frames run, or the first fetch would not see it.
  ASSERT_TRUE(Run("remote", {file}, error)) << error;
  Start();
  RunUntilApplies(1);
  // The file says false, but its version 1.2 matches the application's, so the rule has made the
  // switch true. A bool switch may be given as true or 1, while the store holds it as the number
  // 1.
  EXPECT_TRUE(Run("expect-switch", {"HideAllAds", "true"}, error)) << error;
  EXPECT_TRUE(Run("expect-switch", {"HideAllAds", "1"}, error)) << error;
  EXPECT_TRUE(Run("expect-switch", {"interstitialCapTime", "7.5"}, error)) << error;
  EXPECT_TRUE(Run("expect-stored", {"HideAllAds", "1"}, error)) << error;
  EXPECT_TRUE(Run("expect-stored", {"interstitialCapTime", "7.5"}, error)) << error;

  EXPECT_FALSE(Run("expect-switch", {"HideAllAds", "0"}, error));
  // The message shows the table's value as a word and repeats the expected text as it was given;
  // the stored value below appears as a number.
  EXPECT_EQ(error, "HideAllAds is true, expected 0");
  EXPECT_FALSE(Run("expect-stored", {"HideAllAds", "0"}, error));
  EXPECT_EQ(error, "stored HideAllAds is 1, expected 0");
}

// Within the minimum interval the game's fetches are answered from the cache; the QA command
// makes the next one read the source again, and remote-stats reports the counters.
TEST_F(RemoteConfigCommandTest, RemoteForceFetchAsksTheSourceWithinTheInterval) {
  const std::string file = (world().DataDir() / "live.json").string();
  // The unnamed stream is destroyed at the end of the statement, which closes the file before
  // anything reads it.
  std::ofstream(file) << R"({"canShowBanner": true, "interstitialCapTime": 12})";
  services::ServiceSettings settings;
  settings.scripted = true;
  settings.remoteConfig.url = "file://" + file;
  settings.remoteConfig.minimumFetchIntervalSeconds = 12 * 3600;
  // The fixture's service has no source URL, so one with a URL and a 12-hour interval takes its
  // place. Assigning it destroys the old service, whose pointer the registry still holds until the
  // next statement, so no frame may run in between.
  service = std::make_unique<SimulatedRemoteConfig>(world().engine().Queue(),
                                                    world().DataDir().string(), settings);
  world().engine().Services().Set<RemoteConfigService>(service.get());
  auto& rc = Start();
  RunUntilApplies(1);
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::interstitialCapTime), 12.f);
  std::ofstream(file) << R"({"canShowBanner": true, "interstitialCapTime": 30})";
  rc.StartFetchRoutine();
  // The file now says 30, yet 12 remains, because the interval has not passed. The total of 3 is
  // the first pass plus one for each of two subscriptions.
  RunUntilApplies(3);  // two subscriptions now, answered from the cache
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::interstitialCapTime), 12.f);
  EXPECT_EQ(service->Stats().requests, 1);
  EXPECT_EQ(service->Stats().cacheHits, 1);
  std::string error;
  ASSERT_TRUE(Run("remote-force-fetch", {}, error)) << error;
  rc.StartFetchRoutine();
  // The third run adds a third subscription, so 3 + 3 = 6.
  RunUntilApplies(6);
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::interstitialCapTime), 30.f);
  EXPECT_EQ(service->Stats().requests, 2);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(Run("remote-stats", {}, error)) << error;
  // The counters add up: of three fetches, two went to the source and one was answered from the
  // cache. The command prints to standard output, not to the game's console, hence the capture.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "remote-stats fetches 3 requests 2 notModified 0 cacheHits 1 joined 0 failed 0 "
            "conditions -\n");
}

TEST_F(RemoteConfigCommandTest, RemoteFailMakesTheNextFetchFail) {
  std::string error;
  // Without an argument the command still arms a failure, and it must do so before the first frame
  // starts the fetch.
  ASSERT_TRUE(Run("remote-fail", {}, error)) << error;
  auto& rc = Start();
  world().Frames(60);
  EXPECT_FALSE(rc.isInitialized);
  EXPECT_EQ(Applies(), 0);
}

TEST_F(RemoteConfigCommandTest, BadUseIsReportedWithAReason) {
  // The scene is loaded so that the manager exists and the switch rows fail for their own reasons.
  // No frame runs, so nothing has been saved yet, which the expect-stored row depends on.
  Start();
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"remote", {}, "expected one file"},
      {"remote", {"/nonexistent/payload.json"}, "cannot read \"/nonexistent/payload.json\""},
      {"remote-fail", {"now"}, "failure points: start, signin, fetch"},
      {"expect-switch", {"HideAllAds"}, "expected a switch name and a value"},
      {"expect-switch", {"hideallads", "true"}, "unknown switch \"hideallads\""},
      {"expect-switch", {"HideAllAds", "yes"}, "\"yes\" is not a bool (true, false, 1 or 0)"},
      {"expect-switch", {"ads_disable_version", "x"}, "\"x\" is not a number"},
      {"expect-stored", {"HideAllAds", "1"}, "nothing is stored under \"HideAllAds\""},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Run(c.command, c.args, error)) << c.command;
    EXPECT_EQ(error, c.error) << c.command;
  }
}

// No scene is loaded here, so there is no manager either; the two commands each name the thing
// they miss.
TEST_F(RemoteConfigCommandTest, CommandsNeedTheirService) {
  world().engine().Services().Clear();
  std::string error;
  EXPECT_FALSE(Run("remote-fail", {}, error));
  EXPECT_EQ(error, "no simulated remote configuration service is running");
  EXPECT_FALSE(Run("expect-switch", {"HideAllAds", "true"}, error));
  EXPECT_EQ(error, "no RemoteConfigManager is running");
}

}  // namespace
