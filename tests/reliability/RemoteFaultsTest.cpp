// The remote configuration and Firebase's dependency check when the outside world misbehaves:
// the connection dropping in the middle of a fetch, a server that never answers, payloads that
// are not what they should be, the dependency check completing on its own thread, late or
// after its object is gone. The stored copy of the switches must stay in force and saved
// whenever a fetch fails, and no worker thread may outlive its service.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "tests/reliability/SessionFixture.h"

namespace {

using reliability::ReadText;
using reliability::SessionTest;

// A one-connection-at-a-time HTTP server on 127.0.0.1 that misbehaves on purpose.
class BadServer {
 public:
  // Stall reads the request and keeps the connection open without a reply; Truncate announces 400
  // bytes of body, sends 21 and closes.
  enum class Mode { Stall, Truncate };
  explicit BadServer(Mode mode) : mode_(mode) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Loopback only, and the port stays 0 from the zeroed struct, so the system picks a free one
    // and parallel runs do not collide.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    // The port the system chose is known only after bind; Url() is built from it.
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BadServer() {
    // The order matters: the flag lets Serve leave its loop, the join waits for that, and only
    // then is the listening socket closed, so the thread never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/config.json"; }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    std::vector<int> open;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit bounds how long a set stop_ goes unnoticed when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // Counted before the request is read, so a waiting test sees the connection as soon as it is
      // accepted.
      ++connections_;
      char buf[2048];
      (void)::recv(c, buf, sizeof buf, 0);
      if (mode_ == Mode::Truncate) {
        // The header promises 400 bytes but the body ends after 21, inside the word false, so the
        // client sees a broken transfer and not merely bad JSON.
        std::string r =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
            "{\"canShowBanner\": fal";
        (void)::send(c, r.data(), r.size(), MSG_NOSIGNAL);
        ::close(c);
      } else {
        // Kept in the list so that the client sees neither data nor a close until the server
        // stops.
        open.push_back(c);  // never answered
      }
    }
    for (int c : open) ::close(c);
  }

  Mode mode_;
  int fd_ = -1;
  int port_ = 0;
  // Written by the test thread and read by the server thread; connections_ goes the other way.
  // Both are atomic for that reason.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

class RemoteFaults : public SessionTest {
 protected:
  // Dereferences Instance unchecked, so call it only while a started session has its manager.
  RemoteConfigManager& Rc() { return *RemoteConfigManager::Instance; }
  // A first session with the shipped payload: the stored copy in prefs and the cache are made.
  void FirstSessionWithTheShippedPayload() {
    Start();
    ASSERT_TRUE(RunUntil(
        [] {
          return RemoteConfigManager::Instance && RemoteConfigManager::Instance->isInitialized;
        },
        20));
    // Shut down before reading, so that storedPrefs is the file the next session starts from.
    session->Shutdown();
    storedPrefs = ReadText(dataDir / "prefs.json");
    ASSERT_THAT(storedPrefs, ::testing::HasSubstr("interstitialCapTime"));
    // The tests count log lines of the second session only, and the statics live on in this
    // process, so both are reset before the next Start.
    engine::Console::ClearCapture();
    reliability::ResetGameStatics();
  }
  // The table holds the stored copy of the first session.
  void ExpectStoredCopyInForce() {
    // All three expected values differ from what a failed lookup answers (0 or false), so an empty
    // table cannot pass for the stored copy.
    EXPECT_EQ(Rc().GetRemoteConfigFloatValue(AD_Placeholders::interstitialCapTime), 20.f);
    EXPECT_EQ(Rc().GetRemoteConfigBoolValue(AD_Placeholders::canShowBanner), true);
    EXPECT_EQ(Rc().GetRemoteConfigBoolValue(AD_Placeholders::useNoInternetPanel), true);
  }
  // Headless frames do not wait for a network fetch: give the worker wall time to connect.
  static void AwaitConnection(const BadServer& server) {
    // Waits at most 500 times 10 ms, 5 s of wall time, and returns either way; the caller's check
    // of Connections() reports a miss.
    for (int i = 0; i < 500 && server.Connections() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string storedPrefs;
};

TEST_F(RemoteFaults,
       ConnectionDroppedMidBodyKeepsTheStoredCopyAndTheCacheServesALaterOfflineFetch) {
  FirstSessionWithTheShippedPayload();
  BadServer server(BadServer::Mode::Truncate);
  // Set only after the first session, which needs the shipped payload to fill the prefs and the
  // cache.
  settings.services.remoteConfig.url = server.Url();
  Start();
  Run(10);
  AwaitConnection(server);
  EXPECT_GE(server.Connections(), 1);
  // No completed fetch was applied: neither the log line nor the flag may appear after a broken
  // body.
  EXPECT_EQ(Count("RemoteConfigInIt"), 0);
  EXPECT_FALSE(Rc().isInitialized);
  ExpectStoredCopyInForce();
  EXPECT_TRUE(RunUntil([this] { return Scene() == "MainMenu"; }, 30));
  // Offline, a later start of the fetch routine is answered from the cache of the first
  // session's good payload.
  E().GetNetwork().SetOverride(engine::NetworkReachability::NotReachable);
  Rc().StartFetchRoutine();
  ASSERT_TRUE(RunUntil([this] { return Rc().isInitialized; }, 5));
  // The origin proves that the answer came from the cache and that the cut body did not replace
  // the good payload there.
  EXPECT_EQ(Hub().remoteConfig->Origin(), services::remoteconfig::ConfigOrigin::Cached);
  // Subscriptions accumulate: the first-frame run, the reachability routine's run and this
  // one each apply the completed fetch.
  EXPECT_EQ(Count("RemoteConfigInIt"), 3);
  ExpectStoredCopyInForce();
}

TEST_F(RemoteFaults, AServerThatNeverAnswersTimesOutAndTheGameGoesOnWithTheStoredCopy) {
  FirstSessionWithTheShippedPayload();
  BadServer server(BadServer::Mode::Stall);
  settings.services.remoteConfig.url = server.Url();
  // Short, so that the fetch can give up while the test is still running.
  settings.services.remoteConfig.totalTimeoutSeconds = 1;
  Start();
  Run(8);
  AwaitConnection(server);
  EXPECT_GE(server.Connections(), 1);
  EXPECT_EQ(Count("RemoteConfigInIt"), 0);
  EXPECT_FALSE(Rc().isInitialized);
  ExpectStoredCopyInForce();
  EXPECT_TRUE(RunUntil([this] { return Scene() == "MainMenu"; }, 30));
  session->Shutdown();
  // Nothing of the stored copy was lost.
  engine::Prefs p;
  // Read back from disk through a fresh Prefs, independent of the table the closed session held in
  // memory.
  p.SetPath((dataDir / "prefs.json").string());
  ASSERT_EQ(p.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(p.GetFloat("interstitialCapTime"), 20.f);
}

TEST_F(RemoteFaults, PayloadsThatAreNotAnObjectChangeNothing) {
  // The nested payload is 60,000 bytes long and the oversize one 70,011, so the deep case is also
  // the smaller of the two.
  const std::string deep = std::string(30000, '[') + std::string(30000, ']');
  const std::string huge = "{\"pad\": \"" + std::string(70000, 'x') + "\"}";
  // The last case passes its length of 25 explicitly: 16 characters, the NUL and 8 more. Built
  // from the literal alone, the string would end at the NUL.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "canShowBanner=false"},
      {"truncated", "{\"canShowBanner\": fal"},
      {"array", "[{\"canShowBanner\": false}]"},
      {"string", "\"canShowBanner\""},
      {"deeply nested", deep},
      {"oversize", huge},
      {"empty", ""},
      {"NUL bytes", std::string("{\"canShowBanner\"\0: false}", 25)},
  };
  FirstSessionWithTheShippedPayload();
  // Each payload gets a session of its own on the same data folder, so a case that altered the
  // prefs would also show in the cases after it.
  for (const auto& [what, payload] : cases) {
    SCOPED_TRACE(what);
    Start();
    Hub().remoteConfig->ServePayload(payload);
    Run(5);
    EXPECT_EQ(Count("RemoteConfigInIt"), 0);
    EXPECT_FALSE(Rc().isInitialized);
    ExpectStoredCopyInForce();
    session->Shutdown();
    // Compared as whole text after the shutdown, so even a rewrite with other formatting or one
    // extra key fails.
    EXPECT_EQ(ReadText(dataDir / "prefs.json"), storedPrefs);
    engine::Console::ClearCapture();
    reliability::ResetGameStatics();
  }
}

TEST_F(RemoteFaults, ValuesOfTheWrongTypeAnswerTheTypeDefaultAndAreReported) {
  Start();
  // A text for a flag, a number beyond the range of float (about 3.4e38), a null, a number written
  // as text and an object for a flag. The last key is well formed and must still be applied, so
  // one bad value does not reject the payload.
  Hub().remoteConfig->ServePayload(
      R"({"canShowBanner": "yes", "interstitialCapTime": 1e300, "useNoInternetPanel": null,
          "ads_disable_version": "1.2", "HideAllAds": {"nested": true}, "canShowAppOpen": true})");
  ASSERT_TRUE(RunUntil([this] { return Rc().isInitialized; }, 10));
  EXPECT_EQ(Rc().GetRemoteConfigBoolValue(AD_Placeholders::canShowBanner), false);
  EXPECT_EQ(Rc().GetRemoteConfigFloatValue(AD_Placeholders::interstitialCapTime), 0.f);
  EXPECT_EQ(Rc().GetRemoteConfigBoolValue(AD_Placeholders::useNoInternetPanel), false);
  // The text "1.2" is not converted to a number: the answer is 0, not 1.2.
  EXPECT_EQ(Rc().GetRemoteConfigFloatValue(AD_Placeholders::ads_disable_version), 0.f);
  EXPECT_EQ(Rc().GetRemoteConfigBoolValue(AD_Placeholders::HideAllAds), false);
  EXPECT_EQ(Rc().GetRemoteConfigBoolValue(AD_Placeholders::canShowAppOpen), true);
  // Counts pairs of line and key, so repeated reads of one value may add more; hence a lower
  // bound.
  int reported = 0;
  for (const std::string& d : engine::Console::DiagnosticLines())
    for (const char* key : {"\"canShowBanner\"", "\"interstitialCapTime\"", "\"HideAllAds\""})
      reported += d.find(key) != std::string::npos;
  EXPECT_GE(reported, 3);
  EXPECT_TRUE(RunUntil([this] { return Scene() == "MainMenu"; }, 30));
}

TEST_F(RemoteFaults, AFetchThatNeverEndsHoldsNoHeadlessFrame) {
  BadServer server(BadServer::Mode::Stall);
  settings.services.remoteConfig.url = server.Url();
  settings.services.remoteConfig.totalTimeoutSeconds = 60;
  Start();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunUntil([this] { return Scene() == "MainMenu"; }, 30));
  Run(5);
  // Taken before AwaitConnection, whose wait of up to 5 s would otherwise count as frame time.
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  AwaitConnection(server);
  EXPECT_GE(server.Connections(), 1);
  EXPECT_FALSE(Rc().isInitialized);
  // Several seconds of game time ran in far less wall time than the fetch's timeout.
  EXPECT_LT(wall, 20.0);
  auto t1 = std::chrono::steady_clock::now();
  session->Shutdown();  // the download in progress is abandoned
  // The fetch may run for 60 s, so ending within 5 s shows that the shutdown does not wait for it
  // to time out.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count(), 5.0);
}

TEST_F(RemoteFaults, ATemplateSplitsPlayersAndTheConditionsThatHeldReachTheAnalyticsFile) {
  // Placed beside the data folder rather than in it, so it has to be removed separately at the
  // end.
  const std::filesystem::path file =
      dataDir.parent_path() / ("nh-template-" + std::to_string(getpid()) + ".json");
  std::ofstream(file) << R"({
    "conditions": [
      {"name": "group_a", "expression": "percent('cap') <= 50"},
      {"name": "group_b", "expression": "percent('cap') > 50"},
      {"name": "linux", "expression": "device.os == 'linux' && app.version >= '1.0'"},
      {"name": "odd", "expression": "device.model == 'x'"}
    ],
    "parameters": {
      "interstitialCapTime": {"defaultValue": {"value": "20"}, "valueType": "NUMBER",
        "conditionalValues": {"group_a": {"value": "15"}, "group_b": {"value": "45"}}},
      "canShowBanner": {"defaultValue": {"value": "true"}, "valueType": "BOOLEAN"},
      "useNoInternetPanel": {"defaultValue": {"value": "true"}, "valueType": "BOOLEAN"}
    },
    "version": {"versionNumber": "3"}
  })";
  settings.services.remoteConfig.url = "file://" + file.string();
  Start();
  ASSERT_TRUE(RunUntil([this] { return Rc().isInitialized; }, 10));
  const auto& stats = Hub().remoteConfig->Stats();
  // The two percent conditions exclude each other and cover every value, so exactly one holds;
  // with linux that makes two. The condition odd is false and must not be listed.
  ASSERT_EQ(stats.conditions.size(), 2u);
  // A copy, because the name is still needed after the session has shut down.
  const std::string group = stats.conditions[0];
  EXPECT_TRUE(group == "group_a" || group == "group_b") << group;
  EXPECT_EQ(stats.conditions[1], "linux");
  EXPECT_EQ(stats.templateVersion, "3");
  // One of the groups always holds, so the value is 15 or 45 and never the default of 20.
  EXPECT_EQ(Rc().GetRemoteConfigFloatValue(AD_Placeholders::interstitialCapTime),
            group == "group_a" ? 15.f : 45.f);
  session->Shutdown();
  // Read after the shutdown. The property lists the conditions that held in order, joined by a
  // comma, for example "group_a,linux".
  std::string analytics = ReadText(dataDir / "analytics.jsonl");
  EXPECT_THAT(analytics,
              ::testing::HasSubstr("\"kind\":\"user_property\",\"name\":\"rc_conditions\","
                                   "\"parameters\":{\"value\":\"" +
                                   group + ",linux\"}"));
  int odd = 0;
  for (const std::string& d : engine::Console::DiagnosticLines())
    odd += d.find("condition \"odd\" is false") != std::string::npos;
  EXPECT_GE(odd, 1);
  std::filesystem::remove(file);
}

// Uses a queue and a service without any session. It has its own suite name because gtest does not
// allow TEST and TEST_F in one suite.
TEST(RemoteWorkers, FinishedFetchThreadsAreJoinedAndAStalledDownloadDoesNotHoldTheShutdown) {
  engine::Console::SetStdout(false);
  engine::MainThreadQueue queue;
  services::ServiceSettings s;
  auto dir =
      std::filesystem::temp_directory_path() / ("nh-rel-workers-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    services::remoteconfig::SimulatedRemoteConfig rc(queue, dir.string(), s);
    rc.ServePayload("{\"canShowBanner\": true}");
    int done = 0;
    for (int i = 0; i < 20; ++i) rc.FetchConfigsAsync({}, {}, [&](const auto&) { ++done; });
    // Completions travel through the queue: this gives the workers up to 10 s to finish, and the
    // Drain below then runs the callbacks on this thread.
    ASSERT_TRUE(queue.WaitIdle(10));
    queue.Drain(1);
    EXPECT_EQ(done, 20);
    EXPECT_EQ(rc.LiveWorkers(), 0u);
  }
  BadServer server(BadServer::Mode::Stall);
  s.remoteConfig.url = server.Url();
  s.remoteConfig.totalTimeoutSeconds = 60;
  // Held by pointer so that its destruction can be triggered and timed on its own.
  auto rc = std::make_unique<services::remoteconfig::SimulatedRemoteConfig>(queue, dir.string(), s);
  bool completed = false;
  rc->FetchConfigsAsync({}, {}, [&](const auto&) { completed = true; });
  for (int i = 0; i < 1000 && server.Connections() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The connection was awaited first, so the worker is really inside the download when the service
  // is destroyed.
  EXPECT_EQ(rc->LiveWorkers(), 1u);
  auto t0 = std::chrono::steady_clock::now();
  rc.reset();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(seconds, 3.0);
  // Drained after the destruction to give a leftover completion its chance to run; without this
  // the check of completed would prove little.
  queue.Drain(1e9);
  EXPECT_FALSE(completed);  // the service is gone: its completion never runs
  EXPECT_EQ(queue.InFlight(), 0);
  std::filesystem::remove_all(dir);
}

// Empty on purpose: it gives the session tests below a suite of their own.
class FirebaseCheck : public SessionTest {};

TEST(FirebaseDependencyCheck, CompletesOnItsOwnThreadAndAnAbandonedCheckRunsNothing) {
  services::ServiceSettings s;
  s.firebase.checkLatencySeconds = 0;
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> called{false};
  std::thread::id where;
  {
    services::firebase::SimulatedFirebaseAnalytics fb("", s);
    ASSERT_TRUE(fb.CheckAndFixDependenciesAsync([&](services::firebase::DependencyStatus) {
      where = std::this_thread::get_id();
      // Set after where is written. The waiting thread reads where only once it has seen this
      // atomic as true, so the plain variable is not raced on.
      called = true;
    }));
    // Waits up to 2000 times 5 ms, 10 s, inside the scope, since leaving it would destroy the
    // service and abandon the check.
    for (int i = 0; i < 2000 && !called; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(called);
  EXPECT_NE(where, caller);

  // The second service leaves its scope at once, with 30 s of latency still to go: its destructor
  // must return within 2 s and the callback must not have run.
  s.firebase.checkLatencySeconds = 30;
  std::atomic<bool> late{false};
  auto t0 = std::chrono::steady_clock::now();
  {
    services::firebase::SimulatedFirebaseAnalytics fb("", s);
    ASSERT_TRUE(fb.CheckAndFixDependenciesAsync(
        [&](services::firebase::DependencyStatus) { late = true; }));
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
  EXPECT_FALSE(late);
}

TEST_F(FirebaseCheck, TheWrapperDestroyedBeforeALateCheckCompletesAndTheGameGoesOn) {
  settings.services.firebase.checkLatencySeconds = 3;
  Start();
  Run(0.5);
  engine::SceneObject* wrapper = E().FindActiveObject("FirebaseAnalytics");
  ASSERT_NE(wrapper, nullptr);
  // Destroyed after 0.5 s of a check that takes 3 s, so the completion arrives when the wrapper is
  // gone.
  E().Destroy(wrapper);
  Run(5);
  // The flag is static and is still set by the late completion, which also logs exactly once
  // without a wrapper.
  EXPECT_TRUE(FirebaseAnalytics::isInitialized);
  EXPECT_EQ(Count("Firebase Initialized"), 1);
  EXPECT_FALSE(FirebaseAnalytics::Instance);
  FirebaseAnalytics::Event("level_start", "level", "1");  // no wrapper: nothing, no queue
  EXPECT_TRUE(RunUntil([this] { return Scene() == "MainMenu"; }, 30));
}

TEST_F(FirebaseCheck, UnavailableDependenciesSendNoImpressionEventsButTheGamePlays) {
  settings.services.firebase.dependencyStatus = "UnavailableOther";
  settings.services.testMode = false;
  Start(true);
  ASSERT_TRUE(RunUntil([this] { return LevelComplete(); }, 600));
  EXPECT_EQ(Count("Could not resolve all Firebase dependencies: UnavailableOther"), 1);
  EXPECT_FALSE(FirebaseAnalytics::isInitialized);
  std::string analytics = ReadText(dataDir / "analytics.jsonl");
  // The two patterns differ in their key: the solarengine record has ad_impression as its kind and
  // must be there, while no event may carry it as its name.
  EXPECT_THAT(analytics,
              ::testing::HasSubstr("\"service\":\"solarengine\",\"kind\":\"ad_impression\""));
  EXPECT_THAT(analytics, ::testing::Not(::testing::HasSubstr("\"name\":\"ad_impression\"")));
}

}  // namespace
