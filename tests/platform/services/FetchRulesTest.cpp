// The remote configuration fetch against a local server that counts requests: only a whole
// 200 reply with a payload of the expected shape counts, redirects stay on their scheme, the
// cache keeps the checked object with its validators, a 304 serves it, fetches in flight join
// one request, the minimum interval and max-age answer from the cache, failures back off, and
// a trickling reply ends. The service's clocks are the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"
#include "tests/platform/services/HttpTestServer.h"
#include "tests/platform/services/TestSupport.h"

using namespace services;
using namespace services::remoteconfig;
using testsupport::HttpAnswer;
using testsupport::HttpTestServer;
using testsupport::Reply;

namespace {

const std::string kPayload = R"({"canShowBanner": false, "interstitialCapTime": 25})";

// Tests adjust settings and then call Make, because the service gets them when it is constructed.
// The clocks are read through lambdas on this fixture, so a running service sees changes to wall
// and real.
struct FetchRulesTest : ::testing::Test {
  testsupport::TempDir dir;
  testsupport::Frames frames;
  ServiceSettings settings = [] {
    ServiceSettings s;  // seeded mode: backoff applies
    s.remoteConfig.connectTimeoutSeconds = 2;
    s.remoteConfig.totalTimeoutSeconds = 5;
    s.remoteConfig.minimumFetchIntervalSeconds = 0;
    return s;
  }();
  double wall = 1.8e9;  // Unix seconds, moved by the tests
  double real = 0;      // the process's real clock
  std::unique_ptr<SimulatedRemoteConfig> service;
  int notifications = 0;

  // Calling it again simulates a relaunch: the new service gets the same directory, so it finds
  // the cache file the last one left. It is constructed before the old one is destroyed, and
  // notifications then counts for the new one alone.
  void Make(const std::string& url) {
    service = std::make_unique<SimulatedRemoteConfig>(
        frames.queue, dir.path.string(), settings, [this] { return real; },
        [this] { return wall; });
    service->SetUrl(url);
    notifications = 0;
    service->FetchCompleted.Connect([this](const FetchResponse&) { ++notifications; });
  }
  // Drains until `n` completions ran (workers need wall time).
  std::vector<FetchResponse> FetchN(int n) {
    // Shared with the callbacks, so one that runs after the wait below has given up still writes
    // to a live vector.
    auto got = std::make_shared<std::vector<FetchResponse>>();
    // All calls are made before the queue is stepped, which puts them in flight together.
    for (int i = 0; i < n; ++i)
      service->FetchConfigsAsync({}, {}, [got](const FetchResponse& r) { got->push_back(r); });
    // The bound is 1000 rounds of 5 ms, roughly 5 seconds of wall time; after that the count check
    // fails instead of the test hanging.
    for (int i = 0; i < 1000 && static_cast<int>(got->size()) < n; ++i) {
      usleep(5000);
      frames.Step(0.005);
    }
    EXPECT_EQ(static_cast<int>(got->size()), n);
    return *got;
  }
  FetchResponse Fetch() {
    auto all = FetchN(1);
    return all.empty() ? FetchResponse{} : all[0];
  }
  // Exceptions are switched off in the parse, so a missing or broken file gives a discarded value
  // instead of throwing here.
  nlohmann::json CacheFile() {
    std::ifstream in(service->CachePath());
    return nlohmann::json::parse(in, nullptr, false);
  }
};

TEST_F(FetchRulesTest, OnlyAWhole200ReplyCountsAndRedirectsStayOnTheirScheme) {
  const std::string file = dir.File("evil.json");
  std::ofstream(file) << R"({"HideAllAds": true})";
  HttpTestServer server([&](const std::string& path, const std::string&) -> HttpAnswer {
    if (path == "/good") return {Reply("200 OK", kPayload)};
    if (path == "/hop1") return {Reply("302 Found", "", "Location: /hop2\r\n")};
    if (path == "/hop2")
      return {Reply("301 Moved", R"({"HideAllAds": true})", "Location: /good\r\n")};
    if (path == "/loop") return {Reply("302 Found", "", "Location: /loop\r\n")};
    if (path == "/tofile")
      return {Reply("302 Found", R"({"HideAllAds": true})", "Location: file://" + file + "\r\n")};
    if (path == "/nolocation") return {Reply("302 Found", R"({"HideAllAds": true})")};
    if (path == "/created") return {Reply("201 Created", R"({"HideAllAds": true})")};
    // The NUL is added as a char because a plain literal would end there. The part before it is
    // valid JSON, so a parser that stopped at the NUL would accept canShowBanner as true.
    if (path == "/nul")
      return {Reply("200 OK", std::string(R"({"canShowBanner": true})") + '\0' + "garbage")};
    // Written by hand since Reply sets the true length: 400 bytes are announced, 20 are sent and
    // the connection closes, so the transfer is cut short although the received part parses.
    if (path == "/short")
      return {"HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"HideAllAds\": true}"};
    if (path == "/badtemplate")
      return {Reply(
          "200 OK",
          R"({"parameters": {"HideAllAds": {"defaultValue": {"value": "maybe"}, "valueType": "BOOLEAN"}}})")};
    return {Reply("404 Not Found", R"({"HideAllAds": true})")};
  });
  settings.scripted = true;  // no backoff between the failing rows
  Make(server.Url("/good"));
  ASSERT_TRUE(Fetch().ok);
  const std::string goodCache = CacheFile().dump();
  struct Row {
    const char* path;
    bool ok;
    const char* error;
  };
  const std::vector<Row> rows = {
      {"/hop1", true, ""},  // two redirects of the same scheme, their bodies unread
      {"/loop", false, "redirects"},
      {"/tofile", false, "fetch failed"},
      {"/nolocation", false, "answered 302"},
      {"/created", false, "answered 201"},
      {"/missing", false, "answered 404"},
      {"/nul", false, "NUL"},
      {"/short", false, "fetch failed"},
      {"/badtemplate", false, "is not a BOOLEAN"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    size_t warnings = engine::Console::TotalLines();
    service->SetUrl(server.Url(row.path));
    FetchResponse r = Fetch();
    EXPECT_EQ(r.ok, row.ok) << r.error;
    // For the row that succeeds the expected text is empty, and find returns 0 for it, so this
    // check passes there.
    EXPECT_NE(r.error.find(row.error), std::string::npos) << r.error;
    EXPECT_FALSE(service->GetBool("HideAllAds")) << "a body that must not count was applied";
    EXPECT_FALSE(service->GetBool("canShowBanner"));
    if (!row.ok) {
      // The cache still holds the last good payload, and one warning was written.
      EXPECT_EQ(CacheFile()["payload"], nlohmann::json::parse(kPayload));
      EXPECT_EQ(engine::Console::TotalLines(), warnings + 1);
    }
  }
  EXPECT_EQ(CacheFile()["payload"], nlohmann::json::parse(kPayload));
  // dump writes no spaces, and a payload stored as a string would have its inner quotes escaped,
  // so this text matches a payload held as a JSON object.
  EXPECT_NE(goodCache.find("\"payload\":{\"canShowBanner\":false"), std::string::npos)
      << "the cache keeps the checked object re-serialised: " << goodCache;
}

TEST_F(FetchRulesTest, FetchesInFlightJoinOneRequestAndEachCompletesWithItsNotification) {
  HttpTestServer server([&](const std::string&, const std::string&) -> HttpAnswer {
    // The delay keeps the first request open while the other two calls are made.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return {Reply("200 OK", kPayload)};
  });
  Make(server.Url());
  auto results = FetchN(3);
  EXPECT_EQ(server.Requests(), 1);
  // Notifications follow the calls, not the requests: one request, which two of the calls joined,
  // still gives three.
  EXPECT_EQ(notifications, 3);
  for (const FetchResponse& r : results) EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(service->Stats().requests, 1);
  EXPECT_EQ(service->Stats().joined, 2);
  EXPECT_EQ(service->GetInt("interstitialCapTime"), 25);
}

TEST_F(FetchRulesTest, ConditionalRequestsAndA304ServeTheCachedPayload) {
  int fullReplies = 0;
  HttpTestServer server([&](const std::string&, const std::string& request) -> HttpAnswer {
    // Both validators must be sent back to get the 304, so a request that drops either one shows
    // up as a second full reply.
    if (request.find("If-None-Match: \"v1\"") != std::string::npos &&
        request.find("If-Modified-Since: Tue, 01 Dec 2026 10:00:00 GMT") != std::string::npos)
      return {Reply("304 Not Modified", "", "ETag: \"v1\"\r\n")};
    ++fullReplies;
    return {Reply("200 OK", kPayload,
                  "ETag: \"v1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n")};
  });
  Make(server.Url());
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(CacheFile()["etag"], "\"v1\"");
  // A new run with the cache on disk asks conditionally and is answered 304.
  Make(server.Url());
  FetchResponse r = Fetch();
  ASSERT_TRUE(r.ok) << r.error;
  // The payload comes from the cache, yet it counts as Remote because the server has just
  // confirmed it.
  EXPECT_EQ(r.origin, ConfigOrigin::Remote);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(service->GetInt("interstitialCapTime"), 25);
  EXPECT_EQ(fullReplies, 1);
  EXPECT_EQ(server.Requests(), 2);
  EXPECT_EQ(service->Stats().notModified, 1);
  // Another URL is not asked with the validators of this one.
  HttpTestServer other([&](const std::string&, const std::string& request) -> HttpAnswer {
    // A leaked ETag would be answered 304 here, and the value 40 below would not arrive.
    if (request.find("If-None-Match") != std::string::npos) return {Reply("304 Not Modified", "")};
    return {Reply("200 OK", R"({"interstitialCapTime": 40})")};
  });
  service->SetUrl(other.Url());
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(service->GetInt("interstitialCapTime"), 40);
}

TEST_F(FetchRulesTest, WithinTheMinimumIntervalOrMaxAgeAFetchIsAnsweredFromTheCache) {
  std::string cacheControl;
  HttpTestServer server([&](const std::string&, const std::string&) -> HttpAnswer {
    return {Reply("200 OK", kPayload, "ETag: \"e\"\r\n" + cacheControl)};
  });
  settings.remoteConfig.minimumFetchIntervalSeconds = 3600;
  Make(server.Url());
  ASSERT_TRUE(Fetch().ok);
  // One second short of the 3600 second interval, measured from what the cache file keeps, since
  // the service that asks next is new.
  wall += 3599;
  Make(server.Url());  // a relaunch within the interval
  FetchResponse r = Fetch();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.origin, ConfigOrigin::Cached);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_EQ(service->Stats().cacheHits, 1);
  service->ForceNextNetworkFetch();  // QA: the next fetch asks anyway
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(server.Requests(), 2);
  ASSERT_TRUE(Fetch().ok);  // the forced reply made the cache fresh again
  EXPECT_EQ(server.Requests(), 2);
  wall += 3601;
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(server.Requests(), 3);
  // A longer max-age holds the cache longer; a shorter one does not shorten the interval.
  cacheControl = "Cache-Control: public, max-age=7200\r\n";
  wall += 3601;
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(server.Requests(), 4);
  // 5000 seconds is past the 3600 second interval but inside the max-age of 7200; the next step of
  // 2201 makes 7201 and the server is asked again.
  wall += 5000;
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(server.Requests(), 4);
  wall += 2201;
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(server.Requests(), 5);
  // A clock set back does not keep the cache fresh for ever.
  wall -= 100000;
  // The cached time now lies ahead of the clock, so its age is negative and would pass a plain
  // "age below interval" test; the service asks the server instead.
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(server.Requests(), 6);
  // The force setting asks every time.
  settings.remoteConfig.forceNetworkFetch = true;
  Make(server.Url());
  ASSERT_TRUE(Fetch().ok);
  EXPECT_EQ(server.Requests(), 7);
}

TEST_F(FetchRulesTest, FailedRequestsBackOffWithJitterWithinTheBounds) {
  bool up = false;
  HttpTestServer server([&](const std::string&, const std::string&) -> HttpAnswer {
    return up ? HttpAnswer{Reply("200 OK", kPayload)} : HttpAnswer{Reply("503 Busy", "")};
  });
  settings.remoteConfig.retryBackoffMinSeconds = 4;
  settings.remoteConfig.retryBackoffMaxSeconds = 10;
  Make(server.Url());
  std::vector<double> delays;
  EXPECT_FALSE(Fetch().ok);
  // k is the number of requests the server has had so far, so the inner loop runs until one more
  // arrives.
  for (int k = 1; k <= 3; ++k) {
    // Refused without a request until the retry time; then one request, which fails again.
    double start = real;
    while (server.Requests() == k) {
      // The retry time is found in steps of 0.25 seconds, so a measured delay can exceed the real
      // one by up to that much, hence the extra 0.25 in the upper bounds.
      real += 0.25;
      FetchResponse again = Fetch();
      EXPECT_FALSE(again.ok);
      if (server.Requests() == k) {
        EXPECT_NE(again.error.find("not asked again yet"), std::string::npos) << again.error;
      }
      ASSERT_LT(real - start, 60) << "never retried";
    }
    EXPECT_EQ(server.Requests(), k + 1);
    delays.push_back(real - start);
  }
  // Bounds: [min/2, min], then doubling, capped at the maximum.
  ASSERT_GE(delays.size(), 3u);
  // With 4 and 10 the steps are 4, 8 and 16 capped to 10, and jitter takes at most half away: 2 to
  // 4, 4 to 8, 5 to 10 seconds.
  EXPECT_GE(delays[0], 2.0);
  EXPECT_LE(delays[0], 4.25);
  EXPECT_GE(delays[1], 4.0);
  EXPECT_LE(delays[1], 8.25);
  EXPECT_GE(delays[2], 5.0);
  EXPECT_LE(delays[2], 10.25);
  EXPECT_GT(service->Stats().backedOff, 0);
  up = true;
  // More than the 10 second maximum, so whatever delay the fourth failure drew is over.
  real += 20;
  EXPECT_TRUE(Fetch().ok);
  // Shorter than the smallest delay of 2 seconds, so a backoff left in place would refuse this
  // fetch.
  real += 0.1;
  EXPECT_TRUE(Fetch().ok);  // a success resets the backoff
}

TEST_F(FetchRulesTest, ATricklingReplyEndsAtTheLowSpeedLimit) {
  HttpTestServer server([&](const std::string&, const std::string&) -> HttpAnswer {
    // The reply is 109 bytes, so it would take about 44 seconds. That is under the total timeout
    // of 60, which leaves the low speed limit to end it.
    return {Reply("200 OK", kPayload), 400};  // 2.5 bytes per second
  });
  settings.remoteConfig.totalTimeoutSeconds = 60;
  settings.remoteConfig.lowSpeedBytesPerSecond = 100;
  settings.remoteConfig.lowSpeedSeconds = 1;
  Make(server.Url());
  auto t0 = std::chrono::steady_clock::now();
  FetchResponse r = Fetch();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_FALSE(r.ok);
  // Below the roughly 5 seconds after which FetchN gives up, so an abandoned wait does not pass as
  // an ended transfer.
  EXPECT_LT(seconds, 4.5) << "the reply trickled on";
  EXPECT_NE(r.error.find("fetch failed"), std::string::npos) << r.error;
}

TEST_F(FetchRulesTest, LocalSourcesAreRegularFilesOnly) {
  settings.scripted = true;
  // /dev/zero can be opened but has no end, so reading it like a file would not finish.
  Make("file:///dev/zero");
  FetchResponse r = Fetch();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("not a regular file"), std::string::npos) << r.error;
  const std::string spaced = dir.File("a b.json");
  std::ofstream(spaced) << kPayload;
  // The space in the file name is percent-encoded in the URL and must be decoded before the file
  // is opened.
  service->SetUrl("file://" + dir.path.string() + "/a%20b.json");
  EXPECT_TRUE(Fetch().ok);
  EXPECT_EQ(service->GetInt("interstitialCapTime"), 25);
}

TEST(ServiceSettingsRemote, TheTimeoutsAreCappedAndTheNewKeysChecked) {
  // Each row pairs settings that must be refused with text the error has to contain. 61 is just
  // past the cap, as 60 is accepted further down.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"({"remoteConfig": {"totalTimeoutSeconds": 61}})",
       "services.remoteConfig.totalTimeoutSeconds"},
      {R"({"remoteConfig": {"connectTimeoutSeconds": 600}})",
       "services.remoteConfig.connectTimeoutSeconds"},
      {R"({"remoteConfig": {"lowSpeedSeconds": 0}})", "services.remoteConfig.lowSpeedSeconds"},
      {R"({"remoteConfig": {"minimumFetchIntervalSeconds": -1}})", "minimumFetchIntervalSeconds"},
      {R"({"remoteConfig": {"retryBackoffMinSeconds": 9, "retryBackoffMaxSeconds": 3}})",
       "must not be below"},
      {R"({"remoteConfig": {"userProperties": {"tier": 3}}})",
       "services.remoteConfig.userProperties.tier"},
      {R"({"remoteConfig": {"forceNetworkFetch": "yes"}})", "forceNetworkFetch"},
  };
  for (const auto& [text, path] : rows) {
    ServiceSettings s;
    std::string error;
    EXPECT_FALSE(ParseServiceSettings(nlohmann::json::parse(text), s, error)) << text;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  ServiceSettings s;
  std::string error;
  ASSERT_TRUE(ParseServiceSettings(nlohmann::json::parse(R"({"remoteConfig": {
      "totalTimeoutSeconds": 60, "minimumFetchIntervalSeconds": 43200, "forceNetworkFetch": true,
      "retryBackoffMinSeconds": 1, "retryBackoffMaxSeconds": 2, "language": "fr", "country": "CA",
      "userProperties": {"tier": "gold"}}})"),
                                   s, error))
      << error;
  EXPECT_EQ(s.remoteConfig.minimumFetchIntervalSeconds, 43200);
  EXPECT_EQ(s.remoteConfig.userProperties.size(), 1u);
  EXPECT_EQ(s.remoteConfig.country, "CA");
}

}  // namespace
