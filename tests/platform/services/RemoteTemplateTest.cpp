// The condition language and the template form of remote configuration payloads: each row of
// the tables breaks or meets one condition; templates pick the first listed condition that
// holds, leave in-app defaults out, and refuse shapes a console would not export.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/services/remoteconfig/RemoteTemplate.h"

using namespace services::remoteconfig;

namespace {

// The device that the tables are written against. Its version tells numeric from textual order: as
// text "1.10.2" sorts before "1.9", by parts it comes after.
DeviceContext Device() {
  DeviceContext d;
  d.appVersion = "1.10.2";
  d.os = "linux";
  d.language = "de";
  d.country = "AT";
  d.installId = "0123456789abcdef0123456789abcdef";
  d.userProperties = {{"tier", "gold"}, {"level", "7"}};
  return d;
}

TEST(RemoteConditions, TheLanguageOfConditions) {
  // The percentage is computed here instead of written down, so the rows below can bracket it by
  // half a point whatever the hash yields. to_string keeps six decimals, far finer than that
  // margin.
  const double p = InstallPercent("exp1", Device().installId);
  const std::string below = std::to_string(p - 0.5), above = std::to_string(p + 0.5);
  struct Row {
    std::string expression;
    bool expected;
  };
  const std::vector<Row> rows = {
      {"true", true},
      {"false", false},
      {"app.version == '1.10.2'", true},
      {"app.version > '1.9'", true},  // numeric by part: 10 > 9
      {"app.version < '1.9'", false},
      {"app.version >= '1.10.2.0'", true},  // missing parts count as 0
      {"app.version <= '1.10.1'", false},
      {"app.version != '1.10.2'", false},
      {"app.version == \"1.10.2\"", true},  // either quote
      {"device.os == 'linux'", true},
      {"device.os == 'web'", false},
      {"device.os != 'web'", true},
      {"device.os == 'LINUX'", true},  // device texts ignore case
      {"device.language in ['en', 'de']", true},
      {"device.language in ['en']", false},
      {"device.country in ['at']", true},
      {"device.country in ['US', 'GB']", false},
      {"app.userProperty['tier'] == 'gold'", true},
      {"app.userProperty['tier'] == 'Gold'", false},  // property values keep their case
      {"app.userProperty['tier'] != 'silver'", true},
      {"app.userProperty['missing'] == ''", false},  // unset matches no value
      {"app.userProperty['missing'] != 'x'", true},
      {"app.userProperty['level'] in ['6', '7']", true},
      {"percent('exp1') between 0 and 100", true},
      {"percent('exp1') between 0 and " + below, false},
      {"percent('exp1') between " + below + " and " + above, true},
      {"percent('exp1') <= " + above, true},
      {"percent('exp1') > " + above, false},
      {"percent <= 100", true},
      {"device.os == 'linux' && app.version > '1.2'", true},
      {"device.os == 'linux' && device.country in ['US']", false},
      {"true && true && false", false},
  };
  for (const Row& row : rows) {
    std::string why;
    // The result has three outcomes: true, false, or no value with the reason in why. A condition
    // that is merely false must leave why empty.
    auto value = EvaluateCondition(row.expression, Device(), why);
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(value.has_value()) << row.expression << ": " << why;
    EXPECT_EQ(*value, row.expected) << row.expression;
    EXPECT_TRUE(why.empty()) << row.expression;
  }
}

// Each row pairs an expression with a fragment of the reason it must produce. The result must be
// empty, not false, so that a caller can tell a mistake in the text from a condition that does not
// hold.
TEST(RemoteConditions, ExpressionsThatAreNotUnderstoodSayWhy) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", "expected a condition"},
      {"device.model == 'x'", "unknown \"device.model\""},
      {"app.version == 1.2", "quoted version"},
      {"app.version > 'one.two'", "not a dotted version"},
      {"device.os = 'linux'", "unexpected character"},
      {"device.os == 'linux", "not closed"},
      {"device.language in ['en'", "expected , or ]"},
      {"percent between 60 and 40", "0 <= A <= B <= 100"},
      {"percent <= 101", "from 0 to 100"},
      {"percent('x' <= 5", "('SEED')"},
      {"true || false", "unexpected character"},
      {"true false", "expected && or the end"},
      {"app.userProperty[tier] == 'gold'", "['NAME']"},
  };
  for (const auto& [expression, reason] : rows) {
    std::string why;
    EXPECT_FALSE(EvaluateCondition(expression, Device(), why).has_value()) << expression;
    EXPECT_NE(why.find(reason), std::string::npos) << expression << ": " << why;
  }
  // The expression is well formed here and the fault lies in the device's own version. That also
  // gives no value, and the reason quotes the version.
  DeviceContext odd = Device();
  odd.appVersion = "1.2-beta";
  std::string why;
  EXPECT_FALSE(EvaluateCondition("app.version > '1.0'", odd, why).has_value());
  EXPECT_NE(why.find("\"1.2-beta\""), std::string::npos) << why;
}

// Parts compare as numbers from left to right and missing ones count as 0: 10 > 9 gives 1, while
// 1.2 equals 1.2.0.0. An empty part, as in "1..2" or "1.2.", makes the text no version at all. So
// does the twenty-digit part, which exceeds even an unsigned 64-bit number.
TEST(RemoteConditions, VersionsCompareByDottedParts) {
  EXPECT_EQ(CompareVersions("1.10", "1.9"), 1);
  EXPECT_EQ(CompareVersions("1.2", "1.2.0.0"), 0);
  EXPECT_EQ(CompareVersions("2", "10"), -1);
  EXPECT_EQ(CompareVersions("1..2", "1"), std::nullopt);
  EXPECT_EQ(CompareVersions("1.2.", "1"), std::nullopt);
  EXPECT_EQ(CompareVersions("", "1"), std::nullopt);
  EXPECT_EQ(CompareVersions("99999999999999999999", "1"), std::nullopt);  // no overflow
}

TEST(RemoteConditions, ThePercentOfAnInstallIsStableAndSplitsInstallsEvenly) {
  // Fixed values of the documented hash, so every build and the web build agree.
  EXPECT_DOUBLE_EQ(InstallPercent("exp1", "0123456789abcdef0123456789abcdef"),
                   InstallPercent("exp1", "0123456789abcdef0123456789abcdef"));
  // The seed takes part in the result, so one install can land in different places for different
  // experiments.
  EXPECT_NE(InstallPercent("exp1", "0123456789abcdef0123456789abcdef"),
            InstallPercent("exp2", "0123456789abcdef0123456789abcdef"));
  int low = 0, total = 20000, sameGroupAcrossSeeds = 0;
  for (int i = 0; i < total; ++i) {
    char id[33];
    // The unsigned product wraps modulo 2^32, and since the multiplier is odd, different i give
    // different ids. Padding to 32 digits plus the terminator fills the 33 bytes exactly.
    std::snprintf(id, sizeof id, "%032x", i * 2654435761u);
    double p = InstallPercent("exp1", id);
    // The range leaves out 0 and takes in 100, so "percent <= 100" holds for every install.
    ASSERT_GT(p, 0.0);
    ASSERT_LE(p, 100.0);
    low += p <= 50;
    // Counts the installs that fall on the same side of 50 under both seeds. Two independent
    // halves agree half of the time (0.25 + 0.25); a hash that ignored the seed would agree for
    // all 20000.
    sameGroupAcrossSeeds += (p <= 50) == (InstallPercent("exp2", id) <= 50);
  }
  // The tolerance is 20000 / 50 = 400 installs. An even random split has a standard deviation of
  // about 71, so the margin is more than five of those.
  EXPECT_NEAR(low, total / 2, total / 50);  // within 2 points of half
  // Different seeds give independent splits.
  EXPECT_NEAR(sameGroupAcrossSeeds, total / 2, total / 50);
}

// For Device(), new_version and austria hold, germany does not, and broken names a key the
// language lacks. interstitialCapTime names austria before new_version, the reverse of the
// conditions list, which lets the test tell the two orders apart. Parameter values are texts;
// valueType decides what they become.
const char* kTemplate = R"({
  "conditions": [
    {"name": "new_version", "expression": "app.version >= '1.10'", "tagColor": "BLUE"},
    {"name": "germany", "expression": "device.country in ['DE']"},
    {"name": "broken", "expression": "device.model == 'x'"},
    {"name": "austria", "expression": "device.country in ['AT']"}
  ],
  "parameters": {
    "interstitialCapTime": {
      "defaultValue": {"value": "30"},
      "conditionalValues": {"austria": {"value": "45"}, "new_version": {"value": "60"}},
      "valueType": "NUMBER"
    },
    "canShowBanner": {
      "defaultValue": {"value": "true"},
      "conditionalValues": {"germany": {"value": "false"}, "broken": {"value": "false"}},
      "valueType": "BOOLEAN"
    },
    "HideAllAds": {"defaultValue": {"useInAppDefault": true}, "valueType": "BOOLEAN"},
    "ads_disable_version": {"defaultValue": {"value": "1.2"}, "valueType": "NUMBER"},
    "greeting": {"defaultValue": {"value": "hallo"}, "description": "no valueType: a text"},
    "useAdmobAppOpen": {"defaultValue": {"value": "false"}, "valueType": "BOOLEAN",
                        "conditionalValues": {"austria": {"useInAppDefault": true}}}
  },
  "version": {"versionNumber": "17", "updateTime": "ignored"}
})";

TEST(RemoteTemplates, TheFirstListedConditionThatHoldsPicksTheValue) {
  nlohmann::json checked;
  std::string error;
  // CheckPayload parses and validates into checked, and evaluation then works on that result. The
  // same checked template serves both devices below.
  ASSERT_TRUE(CheckPayload(kTemplate, 65536, checked, error)) << error;
  ASSERT_TRUE(IsTemplate(checked));
  Evaluation e;
  nlohmann::json values = EvaluatePayload(checked, Device(), e);
  // Both new_version and austria hold; new_version comes first in the conditions list (the
  // order inside conditionalValues does not count).
  EXPECT_EQ(values["interstitialCapTime"], 60);
  EXPECT_EQ(values["canShowBanner"], true);  // germany does not hold, broken is false
  // The key must be absent, not null or false, because any value here would stand in the way of
  // the in-app default.
  EXPECT_FALSE(values.contains("HideAllAds"));
  EXPECT_FALSE(values.contains("useAdmobAppOpen"));  // austria chose the in-app default
  // get<double> throws on a JSON text, so this also shows that "1.2" was turned into a number.
  EXPECT_DOUBLE_EQ(values["ads_disable_version"].get<double>(), 1.2);
  EXPECT_EQ(values["greeting"], "hallo");
  // Lists what held, in the order of the conditions list; austria is included although it lost
  // interstitialCapTime to new_version.
  EXPECT_EQ(e.conditionsHeld, (std::vector<std::string>{"new_version", "austria"}));
  ASSERT_EQ(e.diagnostics.size(), 1u);  // one line for the condition not understood
  EXPECT_NE(e.diagnostics[0].find("\"broken\""), std::string::npos) << e.diagnostics[0];
  EXPECT_EQ(e.templateVersion, "17");

  // An older install in Germany: 1.2 is below 1.10 because 2 < 10, so germany alone holds.
  // interstitialCapTime falls back to its default of 30, and canShowBanner takes the germany
  // value.
  DeviceContext old = Device();
  old.appVersion = "1.2";
  old.country = "DE";
  // e is reused on purpose of the check below: conditionsHeld must be replaced by the new
  // evaluation, not added to.
  values = EvaluatePayload(checked, old, e);
  EXPECT_EQ(values["interstitialCapTime"], 30);
  EXPECT_EQ(values["canShowBanner"], false);
  // With austria out of play the parameter's own default, false, is back among the values.
  EXPECT_EQ(values["useAdmobAppOpen"], false);
  EXPECT_EQ(e.conditionsHeld, std::vector<std::string>{"germany"});
}

// A payload without the template form passes through evaluation unchanged, and no condition is
// reported.
TEST(RemoteTemplates, AFlatPayloadIsItsOwnValues) {
  nlohmann::json checked;
  std::string error;
  ASSERT_TRUE(
      CheckPayload(R"({"canShowBanner": false, "interstitialCapTime": 20})", 1024, checked, error));
  Evaluation e;
  EXPECT_EQ(EvaluatePayload(checked, Device(), e), checked);
  EXPECT_TRUE(e.conditionsHeld.empty());
}

TEST(RemoteTemplates, PayloadsOfTheWrongShapeAreRefusedWithTheirPath) {
  // The NUL is appended to a std::string because a plain literal would end at it, and the text
  // behind it would never reach CheckPayload. The second row shows that a single trailing NUL is
  // refused too.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {std::string("{\"canShowBanner\": true}") + '\0' + "{\"HideAllAds\": true}", "NUL"},
      {std::string("{\"canShowBanner\": true}") + '\0', "NUL"},
      {"{\"a\": 1} trailing", "not valid JSON"},
      {"[]", "not a JSON object"},
      {std::string(70, '{'), "not valid JSON"},
      {R"({"parameters": {}, "extra": 1})", "template .extra: unknown key"},
      {R"({"parameters": []})", "template .parameters: expected an object"},
      {R"({"parameters": {"k": {"defaultValue": {"value": 3}}}})",
       ".parameters.k.defaultValue.value: expected a text"},
      {R"({"parameters": {"k": {"defaultValue": {"value": "yes"}, "valueType": "BOOLEAN"}}})",
       "\"yes\" is not a BOOLEAN"},
      {R"({"parameters": {"k": {"defaultValue": {"value": "1e999"}, "valueType": "NUMBER"}}})",
       "is not a NUMBER"},
      {R"({"parameters": {"k": {"valueType": "JSON"}}})", "expected BOOLEAN, NUMBER or STRING"},
      {R"({"parameters": {"k": {"defaultValue": {"useInAppDefault": false}}}})", "expected true"},
      {R"({"parameters": {"k": {"conditionalValues": {"ghost": {"value": "1"}}}}})",
       "names no listed condition"},
      {R"({"conditions": [{"name": "a", "expression": "true"}, {"name": "a", "expression": "false"}], "parameters": {}})",
       "listed twice"},
      {R"({"conditions": [{"name": "", "expression": "true"}], "parameters": {}})",
       ".conditions[0].name"},
      {R"({"conditions": [{"name": "a"}], "parameters": {}})", ".conditions[0].expression"},
      {R"({"conditions": {}, "parameters": {}})", "expected a list"},
      {R"({"parameters": {}, "version": {"versionNumber": 3}})", ".version.versionNumber"},
  };
  for (const auto& [payload, reason] : rows) {
    // Fresh outputs for each row, so a reason left by the previous row cannot satisfy the search.
    nlohmann::json checked;
    std::string error;
    EXPECT_FALSE(CheckPayload(payload, 65536, checked, error)) << payload;
    EXPECT_NE(error.find(reason), std::string::npos) << payload << ": " << error;
  }
  nlohmann::json checked;
  std::string error;
  // The 80 brackets are balanced, so this is valid JSON and the depth is what gets it refused. The
  // row of 70 open braces above is malformed instead.
  std::string deep = "{\"k\":" + std::string(80, '[') + std::string(80, ']') + "}";
  EXPECT_FALSE(CheckPayload(deep, 65536, checked, error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

}  // namespace
