/*
 * The tests drive a simulated remote configuration service through file URLs, payloads served in
 * process, a loopback HTTP server and a reachability switch. The fixture gives the service a
 * temporary directory and a main-thread queue; a fetch is started asynchronously and frames are
 * stepped until its completion runs. Replacing the service while the directory stays acts out a
 * second run, which is how the cache and the anonymous id are shown to outlive the object that
 * wrote them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/engine/Log.h"
#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"
#include "tests/platform/services/TestSupport.h"

using namespace services;
using namespace services::remoteconfig;

namespace {

// A one-route HTTP server on 127.0.0.1 that answers every request with `body`, or holds the
// connection without answering (stall) until it is stopped. Bounded: it stops with the test.
class LoopbackServer {
 public:
  LoopbackServer(std::string body, bool stall) : body_(std::move(body)), stall_(stall) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero from the braces above, so the system picks a free port; getsockname
    // reads it back for Url().
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last: fd_ and port_ are set and the socket already listens, so a client may connect
    // before Serve reaches accept.
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    // stop_ ends a stalled reply within one 10 ms nap and shutdown wakes a thread blocked in
    // accept; the join keeps Serve from outliving the members it reads.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/config.json"; }

 private:
  void Serve() {
    for (int served = 0; served < 8 && !stop_; ++served) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[2048];
      std::string request;
      // The blank line that ends the headers may be split over two reads, so the search runs over
      // all text received so far.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      if (stall_) {
        // The stall outlasts the fixture's one-second total timeout, so the client gives up first.
        for (int i = 0; i < 300 && !stop_; ++i) usleep(10000);  // at most 3 s
      } else {
        // There is no Content-Length, so closing the connection below is what marks the end of the
        // body.
        std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" +
            body_;
        // Without MSG_NOSIGNAL, a client that has already hung up would raise SIGPIPE and end the
        // whole test process.
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(c);
    }
  }
  std::string body_;
  bool stall_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Declaration order matters: service comes after dir and frames, so it is destroyed first, while
// the directory and the queue it was given still exist.
struct RemoteFixture : ::testing::Test {
  testsupport::TempDir dir;
  testsupport::Frames frames;
  // One-second timeouts keep the stalled case short, and the 1024-byte limit lets small generated
  // texts exceed it.
  ServiceSettings settings = [] {
    auto s = testsupport::Scripted();
    s.remoteConfig.connectTimeoutSeconds = 1;
    s.remoteConfig.totalTimeoutSeconds = 1;
    s.remoteConfig.maxPayloadBytes = 1024;
    return s;
  }();
  std::unique_ptr<SimulatedRemoteConfig> service;
  int completedNotifications = 0;

  // A second call builds a fresh service over the same directory and queue, then drops the old
  // one. The notification counter carries on.
  void Make() {
    service = std::make_unique<SimulatedRemoteConfig>(frames.queue, dir.path.string(), settings);
    service->FetchCompleted.Connect([this](const FetchResponse&) { ++completedNotifications; });
  }
  void SetUp() override { Make(); }
  // Fetches and drains until the completion has run (workers need real time).
  FetchResponse Fetch() {
    std::optional<FetchResponse> got;
    service->FetchConfigsAsync({}, {}, [&](const FetchResponse& r) { got = r; });
    EXPECT_FALSE(got);  // never inside the call
    // Waits up to 500 x 10 ms = 5 s of real time, well above the timeouts, and moves the queue's
    // clock by the same 0.01 s per round.
    for (int i = 0; i < 500 && !got; ++i) {
      usleep(10000);
      frames.Step(0.01);
    }
    EXPECT_TRUE(got);
    return got.value_or(FetchResponse{});
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the URL is returned.
    std::ofstream(dir.File(name)) << text;
    return "file://" + dir.File(name);
  }
};

TEST_F(RemoteFixture, FileFetchGivesTypedValuesAndCachesUserOnly) {
  service->SetUrl(WriteFile(
      "remote.json",
      R"({"HideAllAds":true,"interstitialCapTime":30,"ads_disable_version":1.2,"name":"hay","whole":5.0})"));
  FetchResponse r = Fetch();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.origin, ConfigOrigin::Remote);
  EXPECT_EQ(completedNotifications, 1);
  EXPECT_TRUE(service->GetBool("HideAllAds"));
  EXPECT_EQ(service->GetInt("interstitialCapTime"), 30);
  // 5.0 has no fractional part, so it reads as a whole number; 1.5 in the next test does not.
  EXPECT_EQ(service->GetInt("whole"), 5);
  EXPECT_FLOAT_EQ(service->GetFloat("ads_disable_version"), 1.2f);
  EXPECT_EQ(service->GetString("name"), "hay");
  EXPECT_FALSE(service->GetBool("missing"));
  EXPECT_EQ(service->GetString("missing", "dflt"), "dflt");
  struct stat st {};
  ASSERT_EQ(stat(service->CachePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// "big" is 2^32, which cut to 32 bits would become 0 instead of the default 9. For "b" the default
// equals what a lenient reading of "true" would give, so only the diagnostic count tells the two
// apart.
TEST_F(RemoteFixture, WrongTypedValuesAnswerTheDefaultWithOneDiagnosticLine) {
  service->ServePayload(R"({"b":"true","i":1.5,"f":"x","s":7,"big":4294967296})");
  ASSERT_TRUE(Fetch().ok);
  struct Case {
    std::function<bool()> check;
    const char* key;
  };
  std::vector<Case> cases = {
      {[&] { return service->GetBool("b", true) == true; }, "\"b\""},
      {[&] { return service->GetInt("i", 9) == 9; }, "\"i\""},
      {[&] { return service->GetInt("big", 9) == 9; }, "\"big\""},
      {[&] { return service->GetFloat("f", 2.f) == 2.f; }, "\"f\""},
      {[&] { return service->GetString("s", "d") == "d"; }, "\"s\""},
  };
  for (auto& c : cases) {
    // The log is shared, so the test compares counts before and after. The key is searched with
    // its quotes, which keeps "b" from matching "big".
    size_t before = testsupport::CountDiag(std::string("value of ") + c.key);
    EXPECT_TRUE(c.check()) << c.key;
    EXPECT_EQ(testsupport::CountDiag(std::string("value of ") + c.key), before + 1) << c.key;
  }
}

TEST_F(RemoteFixture, BadPayloadsFailAndKeepThePreviousValues) {
  service->ServePayload(R"({"canShowBanner":true})");
  ASSERT_TRUE(Fetch().ok);
  struct Case {
    std::string payload;
    const char* error;
  };
  // The last payload is 2008 bytes: 2000 for the text and 8 for the JSON around it.
  std::vector<Case> cases = {{"{not json", "not valid JSON"},
                             {"[1,2,3]", "not a JSON object"},
                             {"{\"k\":\"" + std::string(2000, 'x') + "\"}", "larger than 1024"}};
  for (auto& c : cases) {
    service->ServePayload(c.payload);
    size_t diagBefore = testsupport::CountDiag("fetch failed: ");
    size_t consoleBefore = engine::Console::TotalLines();
    FetchResponse r = Fetch();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_TRUE(service->GetBool("canShowBanner"));
    // One line in the service's own diagnostic log and one warning on the console.
    EXPECT_EQ(testsupport::CountDiag("fetch failed: "), diagBefore + 1) << c.error;
    // An assertion, because the next checks read the last console line and would otherwise look at
    // an unrelated one.
    ASSERT_EQ(engine::Console::TotalLines(), consoleBefore + 1) << c.error;
    EXPECT_EQ(engine::Console::Lines().back().level, engine::LogLevel::Warning);
    EXPECT_EQ(engine::Console::Lines().back().text,
              "Remote configuration fetch failed: " + r.error);
  }
  service->StopServing();
  service->SetUrl(WriteFile("big.json", "{\"k\":\"" + std::string(5000, 'y') + "\"}"));
  FetchResponse r = Fetch();  // file:// is capped by the write callback
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("larger than"), std::string::npos) << r.error;
  service->FailNextFetch("scripted failure");
  EXPECT_EQ(Fetch().error, "scripted failure");
  EXPECT_EQ(completedNotifications, 1);  // failures do not notify
  EXPECT_TRUE(service->GetBool("canShowBanner"));
}

TEST_F(RemoteFixture, HttpFetchFromALoopbackServer) {
  struct Case {
    std::string body;
    bool stall;
    bool ok;
    const char* error;
  };
  // The good body comes first, since its value must survive the four failures that follow.
  std::vector<Case> cases = {
      {R"({"useAdmobAppOpen":true})", false, true, ""},
      {"", true, false, "Timeout"},
      {"{\"k\":\"" + std::string(4000, 'z') + "\"}", false, false, "larger than"},
      {"{oops", false, false, "not valid JSON"},
      {"\"text\"", false, false, "not a JSON object"},
  };
  for (auto& c : cases) {
    // A new server for each row; its destructor stops the thread before the next row starts.
    LoopbackServer server(c.body, c.stall);
    service->SetUrl(server.Url());
    FetchResponse r = Fetch();
    EXPECT_EQ(r.ok, c.ok) << c.body.substr(0, 20) << " " << r.error;
    if (!c.ok) {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
  }
  EXPECT_TRUE(service->GetBool("useAdmobAppOpen"));  // from the one good fetch
}

// With an empty directory an offline fetch has nothing to fall back on. After one online success
// the same fetch succeeds from disk and reports its origin as Cached.
TEST_F(RemoteFixture, OfflineFetchUsesTheCacheOrFails) {
  service->SetReachable(false);
  FetchResponse r = Fetch();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "offline and no cached configuration");
  service->SetReachable(true);
  service->ServePayload(R"({"canShowRewarded":true})");
  ASSERT_TRUE(Fetch().ok);
  Make();  // a new run: nothing in memory, the cache on disk
  service->SetReachable(false);
  r = Fetch();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.origin, ConfigOrigin::Cached);
  EXPECT_TRUE(service->GetBool("canShowRewarded"));
}

// Three runs share one directory: the first makes the id, the second must find the same one, and
// the third shows that a stored id does not make an offline sign-in succeed.
TEST_F(RemoteFixture, AnonymousIdIsMadeOnceAndKept) {
  Status initialised, signedIn;
  service->InitializeAsync([&](const Status& s) { initialised = s; });
  frames.Step();
  ASSERT_TRUE(initialised.ok);
  EXPECT_FALSE(service->IsSignedIn());
  service->SignInAnonymouslyAsync([&](const Status& s) { signedIn = s; });
  // The sign-in takes effect when the queue is drained, not inside the call.
  EXPECT_FALSE(service->IsSignedIn());
  frames.Step();
  ASSERT_TRUE(signedIn.ok) << signedIn.error;
  std::string id = service->PlayerId();
  EXPECT_EQ(id.size(), 32u);
  struct stat st {};
  ASSERT_EQ(stat(service->AnonymousIdPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Make();
  service->InitializeAsync(nullptr);
  frames.Step();
  service->SignInAnonymouslyAsync(nullptr);
  frames.Step();
  EXPECT_EQ(service->PlayerId(), id);
  Make();
  service->InitializeAsync(nullptr);
  frames.Step();
  service->SetReachable(false);
  // signedIn still holds the success of the first run, so a false value below proves that this
  // callback ran.
  service->SignInAnonymouslyAsync([&](const Status& s) { signedIn = s; });
  frames.Step();
  EXPECT_FALSE(signedIn.ok);
  EXPECT_FALSE(service->IsSignedIn());
}

}  // namespace
