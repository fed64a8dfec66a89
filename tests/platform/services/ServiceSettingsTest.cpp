/*
 * These tests cover parsing a JSON section into ServiceSettings. The caller passes in an object
 * that already holds defaults, and the parser lays the given keys over it. On success other
 * networks and formats keep their values; on failure the object stays as it was and the error
 * names the JSON path of the offending key.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/services/ServiceSettings.h"

using namespace services;

TEST(ServiceSettings, ReadsAFullSectionOverTheDefaults) {
  auto j = nlohmann::json::parse(R"({
    "seed": 42, "scripted": true, "testMode": false,
    "admob": {"initLatencySeconds": 0.1, "formats": {"interstitial": {"fillRate": 0.5, "adDurationSeconds": 7}}},
    "max": {"networkNames": ["AppLovin", "Mintegral"], "formats": {"mrec": {"ecpmMin": 1, "ecpmMax": 2}}},
    "firebase": {"dependencyStatus": "UnavailableOther"},
    "remoteConfig": {"url": "http://127.0.0.1:8080/c.json", "maxPayloadBytes": 2048}
  })");
  ServiceSettings s;
  std::string error;
  ASSERT_TRUE(ParseServiceSettings(j, s, error)) << error;
  EXPECT_EQ(s.seed, 42u);
  EXPECT_TRUE(s.scripted);
  EXPECT_FALSE(s.testMode);
  EXPECT_EQ(s.admob.Policy(AdFormat::Interstitial).fillRate, 0.5);
  EXPECT_EQ(s.admob.Policy(AdFormat::Interstitial).adDurationSeconds, 7);
  EXPECT_EQ(s.max.networkNames.size(), 2u);
  EXPECT_EQ(s.max.Policy(AdFormat::MRec).ecpmMax, 2);
  EXPECT_EQ(s.firebase.dependencyStatus, "UnavailableOther");
  EXPECT_EQ(s.remoteConfig.maxPayloadBytes, 2048);
}

TEST(ServiceSettings, StrictRulesDefaultToTheNetworksLifetimesAndNoThrottle) {
  ServiceSettings s;
  // Both networks must start from the same lifetimes: 4 * 3600 = 14400 seconds for app open ads
  // and 3600 for the three full-screen formats listed.
  for (const NetworkSettings* n : {&s.admob, &s.max}) {
    EXPECT_EQ(n->Policy(AdFormat::AppOpen).expirySeconds, 4 * 3600);
    for (AdFormat f : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::RewardedInterstitial})
      EXPECT_EQ(n->Policy(f).expirySeconds, 3600) << AdFormatName(f);
    EXPECT_EQ(n->Policy(AdFormat::Banner).expirySeconds, 0);
    EXPECT_EQ(n->failedLoadMinIntervalSeconds, 0);
  }
  std::string error;
  ASSERT_TRUE(
      ParseServiceSettings(nlohmann::json::parse(R"({"max": {"failedLoadMinIntervalSeconds": 15,
      "formats": {"interstitial": {"expirySeconds": 60}}}})"),
                           s, error))
      << error;
  // The section named max and interstitial, so admob must still answer its default of 3600 below;
  // the networks do not share policies.
  EXPECT_EQ(s.max.failedLoadMinIntervalSeconds, 15);
  EXPECT_EQ(s.max.Policy(AdFormat::Interstitial).expirySeconds, 60);
  EXPECT_EQ(s.admob.Policy(AdFormat::Interstitial).expirySeconds, 3600);
}

TEST(ServiceSettings, ErrorsNameTheJsonPathAndLeaveTheSettingsAlone) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The accepted formats depend on the network: mrec is refused under admob here, while the first
  // test sets it under max. The ecpm row has two values that are valid alone and is refused for
  // their order.
  std::vector<Case> cases = {
      {R"({"seed": "x"})", "services.seed: expected a whole number"},
      {R"({"sede": 1})", "services.sede: unknown key"},
      {R"({"max": {"formats": {"banner": {"fillRate": 1.5}}}})",
       "services.max.formats.banner.fillRate: expected a number from 0 to 1"},
      {R"({"admob": {"formats": {"mrec": {}}}})",
       "services.admob.formats.mrec: unknown ad format for this network"},
      {R"({"admob": {"formats": {"banner": {"ecpmMin": 3, "ecpmMax": 1}}}})",
       "services.admob.formats.banner.ecpmMax: must not be below ecpmMin"},
      {R"({"firebase": {"dependencyStatus": "Fine"}})",
       "services.firebase.dependencyStatus: unknown dependency status \"Fine\""},
      {R"({"remoteConfig": {"url": "ftp://host/x"}})",
       "services.remoteConfig.url: expected a file://, http:// or https:// URL"},
      {R"({"max": {"networkNames": []}})",
       "services.max.networkNames: expected a non-empty list of texts"},
      {R"([1])", "services: expected an object"},
      {R"({"admob": {"formats": {"appOpen": {"expirySeconds": -1}}}})",
       "services.admob.formats.appOpen.expirySeconds: expected a number from 0 to 1e+06"},
      {R"({"max": {"failedLoadMinIntervalSeconds": true}})",
       "services.max.failedLoadMinIntervalSeconds: expected a number"},
  };
  for (const Case& c : cases) {
    ServiceSettings s;
    // A marker value set before the parse. Finding it unchanged afterwards shows that a refused
    // section did not write its seed into the caller's object.
    s.seed = 7;
    std::string error;
    EXPECT_FALSE(ParseServiceSettings(nlohmann::json::parse(c.json), s, error)) << c.json;
    // The whole message is compared, not a fragment, so a change to the wording or the path of an
    // error must be made in the table too.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(s.seed, 7u);
  }
}
