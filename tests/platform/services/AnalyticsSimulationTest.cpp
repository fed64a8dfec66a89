/*
 * Checks what the simulated Firebase and SolarEngine services write to the analytics file and when
 * their callbacks run. Firebase's dependency check completes on a worker thread, or on the
 * draining thread once its delay is counted on the engine's queue; SolarEngine's callbacks wait
 * for the frame queue. Records go to the file as JSON lines during the call, so tests read it back
 * directly. The last tests hold names, parameters and user properties to the service limits, first
 * one step beyond them and then exactly on them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/services/firebase/SimulatedFirebaseAnalytics.h"
#include "platform/services/solarengine/SimulatedSolarEngine.h"
#include "tests/platform/services/TestSupport.h"

using namespace services;

namespace {

// The ordered JSON type keeps keys as they stand in the file, which the tests on parameter order
// depend on. A line that is not complete JSON makes parse throw and fails the test, so counting
// the lines also proves them whole. A file that cannot be opened gives an empty list.
std::vector<nlohmann::ordered_json> ReadLines(const std::string& path) {
  std::vector<nlohmann::ordered_json> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) out.push_back(nlohmann::ordered_json::parse(line));
  return out;
}

// Without a queue to count on, the check runs on its own thread. The second part covers a check
// that cannot start: the call answers with an error and the callback is not run.
TEST(FirebaseSimulation, DependencyCheckCompletesOnAWorkerThread) {
  testsupport::TempDir dir;
  auto settings = testsupport::Scripted();
  for (auto status :
       {firebase::DependencyStatus::Available, firebase::DependencyStatus::UnavailableOther}) {
    firebase::SimulatedFirebaseAnalytics sdk(dir.File("analytics.jsonl"), settings);
    sdk.SetDependencyStatus(status);
    // Carries the thread id and the status across threads. get() blocks until the callback has
    // run, so the comparison needs no sleep or polling, but a lost callback would hang the test
    // here.
    std::promise<std::pair<std::thread::id, firebase::DependencyStatus>> result;
    ASSERT_TRUE(sdk.CheckAndFixDependenciesAsync([&](firebase::DependencyStatus s) {
      result.set_value({std::this_thread::get_id(), s});
    }));
    auto [thread, got] = result.get_future().get();
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(got, status);
  }
  firebase::SimulatedFirebaseAnalytics sdk(dir.File("analytics.jsonl"), settings);
  sdk.FailNextCheckStart("play services missing");
  bool ran = false;
  EXPECT_FALSE(sdk.CheckAndFixDependenciesAsync([&](firebase::DependencyStatus) { ran = true; }));
  EXPECT_FALSE(ran);
}

// Headless runs count the check's delay on the engine's (simulated) real clock: nothing runs
// before the queue reaches the delay, however long the wall clock waits, and once it does
// the completion runs within that drain, on the draining (frame) thread, with no worker.
// Destroying the SDK first drops the pending check.
TEST(FirebaseSimulation, DependencyCheckDelayCountedOnTheEngineClock) {
  testsupport::TempDir dir;
  auto settings = testsupport::Scripted();
  engine::MainThreadQueue queue;
  firebase::SimulatedFirebaseAnalytics sdk(dir.File("analytics.jsonl"), settings);
  // Makes the queue count the SDK's background work. InFlight staying at 0 below is the evidence
  // that no worker was started for the check.
  sdk.SetWorkTracker(&queue);
  sdk.CountDelayOn(&queue);
  sdk.SetCheckLatencySeconds(0.2);
  std::atomic<int> done{0};
  std::thread::id thread;
  ASSERT_TRUE(sdk.CheckAndFixDependenciesAsync([&](firebase::DependencyStatus) {
    thread = std::this_thread::get_id();
    ++done;
  }));
  // Drain takes the clock's reading, not a step. The check started at 0 with a delay of 0.2, so it
  // is not yet due at 0.19 and is due at exactly 0.2.
  queue.Drain(0.0);
  queue.Drain(0.19);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // wall time does not count
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(queue.InFlight(), 0);
  queue.Drain(0.2);
  EXPECT_EQ(done.load(), 1);  // within the drain: no other thread is involved
  EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(queue.InFlight(), 0);
  // Waiting for idle and counting again shows that the completion does not run a second time.
  EXPECT_TRUE(queue.WaitIdle(10.0));
  EXPECT_EQ(done.load(), 1);

  bool ran = false;
  {
    // Lives only in this block, so it is gone while its check is still pending. The clock stands
    // at 0.2 and the delay is 0.5, so draining at 1.0 is past the due time and would run the
    // callback if it had been kept.
    firebase::SimulatedFirebaseAnalytics gone(dir.File("other.jsonl"), settings);
    gone.CountDelayOn(&queue);
    gone.SetCheckLatencySeconds(0.5);
    ASSERT_TRUE(gone.CheckAndFixDependenciesAsync([&](firebase::DependencyStatus) { ran = true; }));
  }
  queue.Drain(1.0);
  EXPECT_TRUE(queue.WaitIdle(10.0));
  EXPECT_FALSE(ran);
}

// On the engine's clock, held checks (started during the hold, or whose delay ran out in it)
// complete at the first drain after the release, on the draining thread, with the status in
// force then; a check whose delay has not run out at the release keeps its own time.
TEST(FirebaseSimulation, HeldChecksOnTheEngineClockCompleteAtTheNextDrain) {
  testsupport::TempDir dir;
  engine::MainThreadQueue queue;
  firebase::SimulatedFirebaseAnalytics sdk(dir.File("analytics.jsonl"), testsupport::Scripted());
  sdk.SetWorkTracker(&queue);
  sdk.CountDelayOn(&queue);
  sdk.SetCheckLatencySeconds(0.2);
  std::vector<std::pair<std::string, std::thread::id>> done;
  // Starts a check labelled by name. The callback keeps its own copy of the name, since it runs
  // long after this call has returned, and records the status it was given with its thread.
  auto check = [&](std::string name) {
    return sdk.CheckAndFixDependenciesAsync([&done, name](firebase::DependencyStatus s) {
      done.push_back(
          {name + ":" + std::to_string(static_cast<int>(s)), std::this_thread::get_id()});
    });
  };
  ASSERT_TRUE(check("ran-out"));  // its delay runs out during the hold
  queue.Drain(0.1);
  sdk.HoldChecks();
  ASSERT_TRUE(check("started"));  // started during the hold
  // Both delays run out here: "ran-out" is due at 0.2 and "started", begun at 0.1, at 0.3. The
  // hold keeps both back.
  queue.Drain(0.3);
  queue.Drain(0.5);
  EXPECT_TRUE(done.empty());
  // Changed after two of the checks began, yet the three held ones report it: the status is read
  // at completion, not at the start.
  sdk.SetDependencyStatus(firebase::DependencyStatus::UnavailableOther);
  ASSERT_TRUE(check("later"));  // held as well
  // Counts the checks let go, which are "started", "ran-out" and "later". The release itself runs
  // no callback; that is left to the next drain.
  EXPECT_EQ(sdk.ReleaseChecks(), 3u);
  ASSERT_TRUE(check("after"));  // after the release: its own delay
  EXPECT_TRUE(done.empty());    // nothing before the queue is drained
  const std::string other =
      std::to_string(static_cast<int>(firebase::DependencyStatus::UnavailableOther));
  queue.Drain(0.5);
  ASSERT_EQ(done.size(), 3u);
  // "started" comes before the older "ran-out" because it was held from the moment it began, while
  // "ran-out" joined only when its delay expired.
  EXPECT_EQ(done[0].first, "started:" + other);  // in the order they were held
  EXPECT_EQ(done[1].first, "ran-out:" + other);
  EXPECT_EQ(done[2].first, "later:" + other);
  for (auto& [name, thread] : done) EXPECT_EQ(thread, std::this_thread::get_id()) << name;
  // "after" began with the clock at 0.5, so it is due at 0.7: absent at 0.69, delivered at 0.7.
  queue.Drain(0.69);
  EXPECT_EQ(done.size(), 3u);
  queue.Drain(0.7);
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[3].first, "after:" + other);
  EXPECT_EQ(queue.InFlight(), 0);
}

TEST(FirebaseSimulation, WritesEveryCallInOrderToAUserOnlyFile) {
  testsupport::TempDir dir;
  std::string path = dir.File("analytics.jsonl");
  {
    // The fixed clock makes the time field predictable: 1.5 in the record checked below.
    firebase::SimulatedFirebaseAnalytics sdk(path, testsupport::Scripted(), [] { return 1.5; });
    sdk.SetAnalyticsCollectionEnabled(true);
    EXPECT_TRUE(sdk.LogEvent("ad_impression", {{"ad_platform", std::string("AppLovin")},
                                               {"ad_source", std::string("Net \"x\"")},
                                               {"value", 0.0025},
                                               {"currency", std::string("USD")}}));
    EXPECT_TRUE(sdk.LogEvent("level_start", "level", "3"));
    EXPECT_TRUE(sdk.SetUserProperty("favourite", "hay"));
    // A refused event is still written, with an error field in place of a normal delivery. This
    // one becomes lines[4], and the staged "quota" failure lines[5].
    EXPECT_FALSE(sdk.LogEvent("9bad name", "a", "b"));
    sdk.FailNextLogEvent("quota");
    EXPECT_FALSE(sdk.LogEvent("fine", "a", "b"));
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits: read and write for the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto lines = ReadLines(path);
  // One line per call above: the collection switch, two events, one user property and the two
  // refused events.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["kind"], "collection");
  const auto& imp = lines[1];
  EXPECT_EQ(imp["service"], "firebase");
  EXPECT_EQ(imp["name"], "ad_impression");
  EXPECT_EQ(imp["time"], 1.5);
  std::vector<std::string> keys;
  for (auto& [k, v] : imp["parameters"].items()) keys.push_back(k);
  // The order of the call, not alphabetical, which a plain JSON object would give.
  EXPECT_EQ(keys, (std::vector<std::string>{"ad_platform", "ad_source", "value", "currency"}));
  EXPECT_EQ(imp["parameters"]["ad_source"], "Net \"x\"");
  EXPECT_EQ(imp["parameters"]["value"], 0.0025);
  EXPECT_EQ(lines[2]["parameters"]["level"], "3");
  EXPECT_EQ(lines[3]["kind"], "user_property");
  EXPECT_TRUE(lines[4].contains("error"));
  EXPECT_EQ(lines[5]["error"], "quota");
}

// Four threads write 200 events each through one SDK, so 4 * 200 = 800 lines are due. A line
// broken up by another thread would fail to parse in ReadLines, and a lost one would lower the
// count.
TEST(FirebaseSimulation, ConcurrentWritersNeverInterleaveLines) {
  testsupport::TempDir dir;
  std::string path = dir.File("analytics.jsonl");
  {
    firebase::SimulatedFirebaseAnalytics sdk(path, testsupport::Scripted());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) sdk.LogEvent("e", "p", std::string(100, 'x'));
      });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(ReadLines(path).size(), 800u);  // every line parses
}

// The directory and the queue come before the SDK because its initialiser uses both. The callbacks
// in Config write to `events`, so one list shows their order.
struct SolarFixture : ::testing::Test {
  testsupport::TempDir dir;
  testsupport::Frames frames;
  solarengine::SimulatedSolarEngine sdk{frames.queue, dir.File("analytics.jsonl"),
                                        testsupport::Scripted()};
  std::vector<std::string> events;
  // The callbacks capture this fixture, so a test may run several SDK instances and still find
  // their answers in the one list. A missing attribution is recorded as "none", to tell it from
  // one with no entries.
  solarengine::SEConfig Config() {
    solarengine::SEConfig c;
    c.logEnabled = true;
    c.initCompletedCallback = [this](int code) {
      events.push_back("init " + std::to_string(code));
    };
    c.attributionCallback = [this](int code, const std::optional<solarengine::Attribution>& a) {
      events.push_back("attribution " + std::to_string(code) + " " +
                       (a ? solarengine::AttributionToText(*a) : std::string("none")));
    };
    return c;
  }
};

// Covers three outcomes in turn on one SDK: 101 without pre-initialisation, 102 for a malformed
// key after it, and 0 for success. The failed ones report no attribution.
TEST_F(SolarFixture, InitCodesArriveAfterDrain) {
  sdk.InitSeSdk("abc123", Config());  // no pre-init
  EXPECT_TRUE(events.empty());
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"init 101"}));
  events.clear();
  sdk.PreInitSeSdk("abc123");
  sdk.InitSeSdk("bad key!", Config());
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"init 102"}));
  events.clear();
  // Staged before the initialisation that will deliver it. The list is compared after two steps,
  // because the attribution follows the init callback and need not share its step.
  sdk.ForceNextAttribution(0, std::nullopt);
  sdk.InitSeSdk("abc123", Config());
  frames.Step();
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"init 0", "attribution 0 none"}));
}

// A staged attribution is read when the attribution arrives, so a script may stage it while the
// initialisation is under way; once delivered, a further one goes to the same callback.
TEST_F(SolarFixture, AttributionStagedDuringInitAndDeliveredAgain) {
  // Refused because no initialisation has supplied a callback to deliver to.
  EXPECT_FALSE(sdk.DeliverAttribution(5, std::nullopt));  // nothing initialised yet
  sdk.PreInitSeSdk("abc123");
  sdk.InitSeSdk("abc123", Config());
  // The code can be read as soon as the call returns, before the callback has been run by a step.
  EXPECT_EQ(sdk.InitCode(), 0);
  sdk.ForceNextAttribution(9, solarengine::Attribution{{"channel", std::string("paid")}});
  frames.Step();
  frames.Step();
  EXPECT_TRUE(sdk.AttributionDelivered());
  EXPECT_TRUE(sdk.DeliverAttribution(0, std::nullopt));
  EXPECT_EQ(events.size(), 2u);  // delivered at the next turn of the queue
  frames.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"init 0", "attribution 9 {\"channel\":\"paid\"}",
                                              "attribution 0 none"}));
}

// A pre-initialisation with a bad key still counts as made: the initialisation names the key.
TEST_F(SolarFixture, InitCodeFollowsTheKeyOncePreInitialised) {
  struct Case {
    const char* key;
    int code;
  };
  for (const Case& c :
       {Case{"", 102}, Case{"two words", 102}, Case{"simulated-app-key", 0}, Case{"a1B2_c3", 0}}) {
    // A new engine for each key, so the pre-initialisation of one case cannot count for the next.
    // They share the fixture's queue, and the list is cleared before each run.
    solarengine::SimulatedSolarEngine fresh{frames.queue, dir.File("analytics.jsonl"),
                                            testsupport::Scripted()};
    events.clear();
    fresh.PreInitSeSdk(c.key);
    fresh.InitSeSdk(c.key, Config());
    frames.Step();
    ASSERT_FALSE(events.empty()) << c.key;
    // Looks at the first event only, since a successful initialisation may be followed by an
    // attribution in the same list.
    EXPECT_EQ(events[0], "init " + std::to_string(c.code)) << c.key;
  }
}

TEST_F(SolarFixture, AdImpressionRecordIsWrittenInOrder) {
  solarengine::AdImpressionAttributes a;
  a.adNetworkPlatform = "AppLovin";
  a.mediationPlatform = "MAX";
  a.adNetworkADID = "unit";
  a.ecpm = 2.5;
  a.customProperties = {{"source", std::string("MAX")}, {"format", std::string("INTER")}};
  // Written during the call: no initialisation comes first and no step is needed before the file
  // is read.
  sdk.TrackAdImpression(a);
  auto lines = ReadLines(dir.File("analytics.jsonl"));
  ASSERT_EQ(lines.size(), 1u);
  const auto& p = lines[0]["parameters"];
  EXPECT_EQ(lines[0]["service"], "solarengine");
  EXPECT_EQ(p["ecpm"], 2.5);
  // Neither the ad type nor the currency was set above, so 1 and "USD" are the defaults a caller
  // gets by leaving them alone.
  EXPECT_EQ(p["adType"], 1);
  EXPECT_EQ(p["currencyType"], "USD");
  EXPECT_EQ(p["customProperties"].dump(), R"({"source":"MAX","format":"INTER"})");
  EXPECT_EQ(p.begin().key(), "adNetworkPlatform");
}

}  // namespace

namespace {

// One violating example per limit of the analytics service: what is dropped and the rule named.
TEST(FirebaseSimulation, EventsParametersAndUserPropertiesAreHeldToTheServiceLimits) {
  using firebase::Parameter;
  // One character over the limit of 100 for a text value.
  const std::string longText(101, 'x');
  std::vector<Parameter> many;
  for (int i = 0; i < 26; ++i) many.push_back({"p" + std::to_string(i), std::string("v")});
  // One call and what must come of it. A broken event or user property name refuses the whole
  // call, whereas a broken parameter costs only that parameter and the event is still accepted.
  struct Case {
    const char* what;
    std::function<Status(firebase::SimulatedFirebaseAnalytics&)> call;
    bool accepted;                            // the call's answer
    const char* rule;                         // in the one diagnostic line
    std::vector<std::string> keptParameters;  // of the written event when accepted
  };
  std::vector<Case> cases = {
      {"empty event name",
       [](auto& s) { return s.LogEvent("", "a", "b"); },
       false,
       "event name is empty",
       {}},
      {"41-character event name",
       [](auto& s) { return s.LogEvent(std::string(41, 'e'), "a", "b"); },
       false,
       "event name longer than 40 characters",
       {}},
      {"event name starting with a digit",
       [](auto& s) { return s.LogEvent("1st_level", "a", "b"); },
       false,
       "event name does not start with a letter",
       {}},
      {"event name with a hyphen",
       [](auto& s) { return s.LogEvent("level-up", "a", "b"); },
       false,
       "event name has a character other than letters, digits and underscores",
       {}},
      {"reserved firebase_",
       [](auto& s) { return s.LogEvent("firebase_open", "a", "b"); },
       false,
       "event name starts with the reserved prefix \"firebase_\"",
       {}},
      {"reserved google_",
       [](auto& s) { return s.LogEvent("google_ad", "a", "b"); },
       false,
       "event name starts with the reserved prefix \"google_\"",
       {}},
      {"reserved ga_",
       [](auto& s) { return s.LogEvent("ga_session", "a", "b"); },
       false,
       "event name starts with the reserved prefix \"ga_\"",
       {}},
      {"26 parameters", [&](auto& s) { return s.LogEvent("many", many); }, true,
       "more than 25 parameters",
       [] {
         // The first 25 survive, p0 to p24, in their order; p25 is the one dropped.
         std::vector<std::string> k;
         for (int i = 0; i < 25; ++i) k.push_back("p" + std::to_string(i));
         return k;
       }()},
      {"bad parameter name",
       [](auto& s) {
         // The valid "ok" next to the reserved name shows that dropping one parameter leaves its
         // neighbour in place.
         return s.LogEvent("ev", {{"ga_x", std::string("1")}, {"ok", 2.0}});
       },
       true,
       "parameter name starts with the reserved prefix \"ga_\"",
       {"ok"}},
      {"41-character parameter name",
       [](auto& s) { return s.LogEvent("ev", std::string(41, 'p'), "v"); },
       true,
       "parameter name longer than 40 characters",
       {}},
      {"101-character text value",
       [&](auto& s) {
         // The number is kept however large it is: the length rule applies to text values.
         return s.LogEvent("ev", {{"long", longText}, {"n", 1e9}});
       },
       true,
       "parameter value longer than 100 characters",
       {"n"}},
      {"25-character user property name",
       [](auto& s) { return s.SetUserProperty(std::string(25, 'u'), "v"); },
       false,
       "user property name longer than 24 characters",
       {}},
      {"user property name with a space",
       [](auto& s) { return s.SetUserProperty("my tier", "v"); },
       false,
       "user property name has a character other than letters, digits and underscores",
       {}},
      {"37-character user property value",
       [](auto& s) { return s.SetUserProperty("tier", std::string(37, 'v')); },
       false,
       "user property value longer than 36 characters",
       {}},
  };
  // A new directory and SDK for each case keep the file and the violation count at exactly one
  // entry. The console's diagnostics are shared by the whole process, so those are compared with a
  // count taken beforehand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    firebase::SimulatedFirebaseAnalytics sdk(dir.File("a.jsonl"), testsupport::Scripted());
    size_t before = engine::Console::DiagnosticLines().size();
    EXPECT_EQ(static_cast<bool>(c.call(sdk)), c.accepted);
    EXPECT_EQ(sdk.Violations(), 1u);
    auto all = engine::Console::DiagnosticLines();
    // Skips the lines that were there before the call, leaving those this case produced. There
    // must be exactly one, naming the rule that was broken.
    std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.rule), std::string::npos) << lines[0];
    auto written = ReadLines(dir.File("a.jsonl"));
    // Accepted or not, the call leaves one record; the error field tells the two apart.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].contains("error"), !c.accepted);  // a dropped event is not delivered
    if (c.accepted) {
      std::vector<std::string> kept;
      for (auto& [k, v] : written[0]["parameters"].items()) kept.push_back(k);
      EXPECT_EQ(kept, c.keptParameters);
    }
  }
}

// The counterpart to the violations above, with values exactly on each limit: 25 parameters, 100
// characters of text, a 40-character event name, and 24 and 36 characters for a user property's
// name and value. An off-by-one in a comparison would show here.
TEST(FirebaseSimulation, TheGamesOwnEventsPassAtTheLimits) {
  testsupport::TempDir dir;
  firebase::SimulatedFirebaseAnalytics sdk(dir.File("a.jsonl"), testsupport::Scripted());
  std::vector<firebase::Parameter> params;
  for (int i = 0; i < 25; ++i) params.push_back({"p" + std::to_string(i), std::string(100, 'v')});
  EXPECT_TRUE(sdk.LogEvent(std::string(40, 'e'), params));
  EXPECT_TRUE(sdk.LogEvent("ad_impression",
                           {{"ad_platform", std::string("AppLovin")},
                            {"ad_source", std::string("AppLovin")},
                            {"ad_unit_name", std::string("ca-app-pub-3940256099942544/1033173712")},
                            {"ad_format", std::string("INTER")},
                            {"value", 0.0025},
                            {"currency", std::string("USD")}}));
  EXPECT_TRUE(sdk.SetUserProperty(std::string(24, 'u'), std::string(36, 'v')));
  EXPECT_EQ(sdk.Violations(), 0u);
  auto written = ReadLines(dir.File("a.jsonl"));
  ASSERT_EQ(written.size(), 3u);
  // Accepted alone would not prove this, because an event that loses parameters is accepted too.
  // The counts show that none was dropped.
  EXPECT_EQ(written[0]["parameters"].size(), 25u);
  EXPECT_EQ(written[1]["parameters"].size(), 6u);
}

}  // namespace
