// The analytics services' session-script commands against the game's wrappers and the
// simulated SDKs: the Firebase dependency check held and released ("not ready yet" staged), events
// with none, one or several parameters through the wrapper, SolarEngine's init code and its
// attribution staged or delivered; bad words and late staging fail with an error naming them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "qa/Script.h"
#include "tests/analytics/AnalyticsTestFixture.h"

namespace {

using analyticstest::AnalyticsFixture;

// Tests build the wrappers themselves through Wrappers(), since much of what is checked is whether
// a command comes before or after they exist.
class ServiceCommandsTest : public AnalyticsFixture {
 protected:
  void SetUp() override { qa::RegisterAllCommands(); }
  // Runs one script line through the parser and the runner: "" when it passed, otherwise the
  // text after "t.nhs:1: " (a parse error or the command's error).
  std::string Line(const std::string& text) {
    qa::Script script;
    std::string error;
    // The prefix "t.nhs:1: " is 9 characters long and is cut off here, as it is for run-time
    // errors below, so a test need not care at which stage a line was refused. The line number is
    // fixed, so `text` has to be a single line.
    if (!qa::ParseScript(text + "\n", "t.nhs", script, error)) return error.substr(9);
    // The console outlives each call; lines before this mark may hold errors of earlier calls with
    // the same prefix.
    size_t from = engine::Console::TotalLines();
    qa::ScriptRunner runner(world.engine(), script, [this](double dt) { world.Frames(1, dt); });
    if (runner.Run() == 0) return "";
    const auto& lines = engine::Console::Lines();
    for (size_t i = from - engine::Console::FirstIndex(); i < lines.size(); ++i)
      if (auto at = lines[i].text.find("t.nhs:1: "); at != std::string::npos)
        return lines[i].text.substr(at + 9);
    // Keeps a failure without a message apart from "", which means success.
    return "failed without an error line";
  }
  // Loads both wrappers at once, so whatever a test wants staged for their start has to be sent
  // before this call.
  void Wrappers() {
    LoadComponents(
        "{\"type\": \"FirebaseAnalytics\"}, {\"type\": \"SolarEngineManager\", "
        "\"appId\": \"simulated-app-key\"}");
  }
  // Frames without time while a released check's worker finishes.
  void Settle() {
    // The check finishes on a real thread, so real time must pass while game time stands still.
    // The loop gives up after 100 rounds of 5 ms, about half a second. A check that fails never
    // sets isReady, so it uses up all the rounds.
    for (int i = 0; i < 100 && !FirebaseAnalytics::isReady; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      world.Frames(1, 0);
    }
    world.Frames(2, 0);
  }
};

TEST_F(ServiceCommandsTest, HeldDependencyCheckStagesNotReadyYetUntilReleased) {
  EXPECT_EQ(Line("firebase-release"), "the dependency check is not held (firebase-hold)");
  EXPECT_EQ(Line("firebase-hold"), "");
  EXPECT_EQ(Line("firebase-hold"), "the dependency check is held already");
  Wrappers();
  world.Frames(1, 0.05);
  // The worker would run in real time and the wrappers in game time, so both are let pass: this
  // sleep for the first, Run(2) for the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a worker would have run by now
  Run(2);
  EXPECT_FALSE(FirebaseAnalytics::isReady);
  EXPECT_FALSE(FirebaseAnalytics::resolutionFailed);
  // Success means that the wrapper was called, not that anything was recorded; the file counts
  // below show that both calls left nothing.
  EXPECT_EQ(Line("firebase-event early k v"), "");  // not ready: dropped by the wrapper
  EXPECT_EQ(Line("firebase-user-property tier gold"), "");
  Run(1);
  EXPECT_EQ(FileCount("\"early\""), 0);
  EXPECT_EQ(FileCount("\"tier\""), 0);
  EXPECT_EQ(world.Count("Firebase Initialized"), 0);
  // Released with the status then in force.
  EXPECT_EQ(Line("firebase-status UnavailableOther"), "");
  EXPECT_EQ(Line("firebase-release"), "");
  Settle();
  EXPECT_TRUE(FirebaseAnalytics::resolutionFailed);
  EXPECT_EQ(world.Count("Could not resolve all Firebase dependencies: UnavailableOther"), 1);
}

// The 0.5 second delay starts first, the hold comes about 0.05 seconds in, and Run(2) carries the
// clock well past the end. Settle's frames have no length, so becoming ready there shows that the
// delay was already spent and the hold alone kept the check back.
TEST_F(ServiceCommandsTest, CheckWhoseDelayEndsDuringTheHoldWaitsForTheRelease) {
  firebase->SetCheckLatencySeconds(0.5);
  firebase->CountDelayOn(&world.engine().Queue());  // headless: the delay on the frame clock
  Wrappers();
  world.Frames(1, 0.05);
  EXPECT_EQ(Line("firebase-hold"), "");
  Run(2);
  EXPECT_FALSE(FirebaseAnalytics::isReady);
  EXPECT_EQ(Line("firebase-release"), "");
  Settle();
  EXPECT_TRUE(FirebaseAnalytics::isReady);
  EXPECT_EQ(world.Count("Firebase Initialized"), 1);
  EXPECT_EQ(Line("firebase-event after k v"), "");
  Run(0.7);
  EXPECT_EQ(FileCount("\"after\""), 1);
}

TEST_F(ServiceCommandsTest, EventsCarryNoneOneOrSeveralParametersInOrder) {
  // Comes before Wrappers(), because this error needs a world without the FirebaseAnalytics
  // object.
  EXPECT_EQ(Line("firebase-event x k v"), "no FirebaseAnalytics object is running");
  Wrappers();
  world.Frames(1, 0.05);
  Settle();
  ASSERT_TRUE(FirebaseAnalytics::isReady);
  EXPECT_EQ(Line("firebase-hold"),
            "Firebase is ready already; hold its dependency check before it completes");
  // The quotes keep "3 gold" together as one value. Without them the words would no longer pair
  // up, as the `shop item` line further down shows with its missing VALUE.
  EXPECT_EQ(Line("firebase-event shop item sword price \"3 gold\""), "");
  EXPECT_EQ(Line("firebase-event level_start level 1"), "");
  EXPECT_EQ(Line("firebase-event tutorial_done"), "");
  EXPECT_EQ(Line("firebase-event shop item"),
            "\"item\" has no VALUE: usage: firebase-event NAME [PARAM VALUE]...");
  // Here the words after the name are joined, so `gold member` needs no quotes, unlike a value of
  // firebase-event.
  EXPECT_EQ(Line("firebase-user-property tier gold member"), "");
  Run(0.7);
  // The text is matched with its braces, which fixes both the order of the parameters and that
  // there are no others.
  EXPECT_EQ(FileCount("\"name\":\"shop\",\"parameters\":{\"item\":\"sword\",\"price\":\"3 gold\"}"),
            1);
  EXPECT_EQ(FileCount("\"name\":\"level_start\",\"parameters\":{\"level\":\"1\"}"), 1);
  EXPECT_EQ(FileCount("\"name\":\"tutorial_done\",\"parameters\":{}"), 1);
  EXPECT_EQ(FileCount("\"name\":\"tier\",\"parameters\":{\"value\":\"gold member\"}"), 1);
  EXPECT_EQ(firebase->Violations(), 0u);
}

// The code has to be staged before Wrappers() starts the SDK; once that has answered, the command
// refuses and names the code that was used.
TEST_F(ServiceCommandsTest, SolarInitCodeIsStagedBeforeTheInitialisationOnly) {
  EXPECT_EQ(Line("solar-init-code 1e3"), "\"1e3\" is not a 32-bit whole number");
  // 4294967296 is 2 to the power of 32, one more than 32 bits can hold, so it has to be refused
  // and not wrapped to 0, which would pass for another code.
  EXPECT_EQ(Line("solar-init-code 4294967296"), "\"4294967296\" is not a 32-bit whole number");
  EXPECT_EQ(Line("solar-init-code 102"), "");
  Wrappers();
  world.Frames(2, 0.05);
  EXPECT_EQ(world.Count("Solar Engine initialization failed, due to illegal AppId"), 1);
  EXPECT_EQ(Line("solar-init-code 0"),
            "SolarEngine was initialised already (code 102); stage the code before the start "
            "scene's SDK start");
  // No attribution follows a failed initialisation, staged or not.
  Run(2);
  EXPECT_EQ(world.CountContaining("SEVeldt"), 0);
  EXPECT_EQ(Line("solar-attribution 0"),
            "SolarEngine's initialisation answered 102: no attribution follows it");
}

TEST_F(ServiceCommandsTest, SolarAttributionIsStagedThenDeliveredAgain) {
  // The record is taken from the line as written: its inner quotes and the two spaces in "spring
  // sale" survive, so it is not put together again from split words.
  EXPECT_EQ(Line("solar-attribution 7 {\"channel\": \"paid\", \"campaign\": \"spring  sale\", "
                 "\"clicks\": 3, \"cost\": 0.5, \"retargeted\": false}"),
            "");
  Wrappers();
  world.Frames(3, 0.05);
  EXPECT_EQ(world.Count("Solar Engine is initialized successfully"), 1);
  EXPECT_EQ(world.Count("SEVeldt: errorCode : 7"), 1);
  // The keys come out with campaign ahead of channel, though the script gave channel first, so the
  // expected text must follow the output order and not the script's.
  EXPECT_EQ(world.Count("SEVeldt: attribution : {\"campaign\":\"spring  sale\",\"channel\":"
                        "\"paid\",\"clicks\":3,\"cost\":0.5,\"retargeted\":false}"),
            1);
  EXPECT_EQ(world.Count("Solar Engine attribution failed"), 1);
  // Once delivered, the next one arrives at the next frame, without a record here.
  EXPECT_EQ(Line("solar-attribution -1"), "");
  world.Frames(1, 0.05);
  EXPECT_EQ(world.Count("SEVeldt: errorCode : -1"), 1);
  // With no record the line ends after the colon. The earlier line, which carries a record, is not
  // counted here, so the 1 belongs to the second delivery.
  EXPECT_EQ(world.Count("SEVeldt: attribution : "), 1);
  EXPECT_EQ(FileCount("\"kind\":\"attribution\""), 2);
  EXPECT_EQ(FileCount("\"code\":-1,\"record\":null"), 1);
}

TEST_F(ServiceCommandsTest, SolarAttributionRefusesBadWordsAtTheirLine) {
  struct Case {
    const char* line;
    const char* error;
  };
  // One world serves all the rows, because each line is refused and so leaves nothing staged for
  // the next. Word counts, numbers and the JSON record are covered, including nested and null
  // values, which a record may not hold.
  for (const Case& c : {
           Case{"solar-attribution", "usage: solar-attribution CODE [RECORD]"},
           Case{"solar-attribution zero", "\"zero\" is not a 32-bit whole number"},
           Case{"solar-attribution 0 [1, 2]",
                "the attribution record is not a JSON object: [1, 2]"},
           Case{"solar-attribution 0 {\"channel\":",
                "the attribution record is not a JSON "
                "object: {\"channel\":"},
           Case{"solar-attribution 0 {\"channel\": null}",
                "attribution record value \"channel\" is not a text, number or bool"},
           Case{"solar-attribution 0 {\"a\": {\"b\": 1}}",
                "attribution record value \"a\" is not a text, number or bool"},
           Case{"solar-init-code", "usage: solar-init-code N"},
           Case{"solar-init-code 1 2", "usage: solar-init-code N"},
           Case{"firebase-hold now", "usage: firebase-hold"},
           Case{"firebase-release 1", "usage: firebase-release"},
       }) {
    EXPECT_EQ(Line(c.line), c.error) << c.line;
  }
}

TEST_F(ServiceCommandsTest, CommandsNeedTheirSimulation) {
  // Removes the simulated SDKs from the engine while the commands stay registered, so the refusal
  // has to come from the lookup made when a command runs.
  world.engine().Services().Clear();
  EXPECT_EQ(Line("firebase-hold"), "the simulated Firebase Analytics SDK is not running");
  EXPECT_EQ(Line("solar-init-code 0"), "the simulated SolarEngine SDK is not running");
  EXPECT_EQ(Line("solar-attribution 0"), "the simulated SolarEngine SDK is not running");
}

}  // namespace
