// SolarEngineManager: the initialisation flow, the init-result and attribution texts, and the two
// ad-impression reporters (the MAX eCPM in double precision, the AdMob one through single
// precision).
#include <gtest/gtest.h>

#include "tests/analytics/AnalyticsTestFixture.h"

using namespace analyticstest;
using engine::LogLevel;

namespace {

// Checks what SolarEngineManager writes to the console and to the report file. Most of the tests
// call its static callbacks and reporters directly; two load the component and run frames to cover
// the whole start. Expected pairs a level with a text, so a test can compare the complete console
// output from Console() in one step, order included. Reports are read back with FileLines or
// FileCount and compared as JSON text.
struct Expected {
  LogLevel level;
  std::string text;
  bool operator==(const Expected&) const = default;
};
// Lets gtest print readable lines when a comparison fails. It has to stay in the same namespace as
// Expected, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << engine::LogLevelName(e.level) << " " << e.text;
}

class SolarEngine : public AnalyticsFixture {
 protected:
  // Copies just the level and text of each line, in order. Because tests compare the whole list,
  // an unexpected extra line fails them as well.
  std::vector<Expected> Console() const {
    std::vector<Expected> out;
    for (const auto& l : ConsoleLines()) out.push_back({l.level, l.text});
    return out;
  }
};

// An empty list of lines means that the code must log nothing at all, as for 105 and -1.
struct InitCase {
  int code;
  std::vector<Expected> lines;
};

class SolarInitCode : public SolarEngine, public ::testing::WithParamInterface<InitCase> {};

TEST_P(SolarInitCode, LogsItsText) {
  SolarEngineManager::OnInitCallback(GetParam().code);
  EXPECT_EQ(Console(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SolarInitCode,
    ::testing::Values(
        InitCase{0, {{LogLevel::Log, "Solar Engine is initialized successfully"}}},
        InitCase{101,
                 {{LogLevel::Error,
                   "Solar Engine initialization failed, as pre-initialization is not called"}}},
        InitCase{102,
                 {{LogLevel::Error, "Solar Engine initialization failed, due to illegal AppId"}}},
        InitCase{103,
                 {{LogLevel::Error,
                   "Solar Engine initialization failed, due to null context (Android only)"}}},
        InitCase{
            104,
            {{LogLevel::Error,
              "Solar Engine initialization failed, due to missing distinct_id (Android only)"}}},
        InitCase{105, {}}, InitCase{-1, {}}),
    [](const auto& info) {
      // A gtest parameter name may not contain a minus sign, so -1 becomes "minus1". Every
      // negative code gets that same name, so a second one in the table would clash with it.
      return info.param.code < 0 ? std::string("minus1") : std::to_string(info.param.code);
    });

TEST_F(SolarEngine, AttributionWithCodeZeroAndNoRecord) {
  // Without a record the second line ends right after "attribution : ", trailing space included.
  // Success follows from code 0 alone, not from having a record.
  SolarEngineManager::AttributionCallback(0, std::nullopt);
  EXPECT_EQ(Console(), (std::vector<Expected>{
                           {LogLevel::Log, "SEVeldt: errorCode : 0"},
                           {LogLevel::Log, "SEVeldt: attribution : "},
                           {LogLevel::Log, "Solar Engine attribution fetched successfully"}}));
}

TEST_F(SolarEngine, FailedAttributionWithARecord) {
  // Holds one text and one number to show both JSON forms, quoted "ads" and bare 1.5. The record
  // is logged even though the non-zero code makes the outcome a failure.
  services::solarengine::Attribution record{{"channel", std::string("ads")}, {"cost", 1.5}};
  SolarEngineManager::AttributionCallback(7, record);
  EXPECT_EQ(Console(),
            (std::vector<Expected>{
                {LogLevel::Log, "SEVeldt: errorCode : 7"},
                {LogLevel::Log, "SEVeldt: attribution : {\"channel\":\"ads\",\"cost\":1.5}"},
                {LogLevel::Error, "Solar Engine attribution failed"}}));
}

TEST_F(SolarEngine, FirstFrameInitialisesWithTheAppKeyAndLogsBothOutcomes) {
  LoadComponents("{\"type\": \"SolarEngineManager\", \"appId\": \"simAppKey42\"}");
  // Three frames are enough for both callbacks to arrive; the expected list also fixes their
  // order, initialisation before attribution.
  world.Frames(3, 0.05);
  EXPECT_EQ(Console(), (std::vector<Expected>{
                           {LogLevel::Log, "Initializing Solar SDK"},
                           {LogLevel::Log, "Solar Engine is initialized successfully"},
                           {LogLevel::Log, "SEVeldt: errorCode : 0"},
                           {LogLevel::Log, "SEVeldt: attribution : {\"channel\":\"organic\"}"},
                           {LogLevel::Log, "Solar Engine attribution fetched successfully"}}));
  EXPECT_TRUE(solar->Initialized());
  EXPECT_EQ(FileCount("\"preinit\""), 1);
  EXPECT_EQ(FileCount("\"logEnabled\":true"), 1);
  EXPECT_EQ(FileCount("simAppKey42"), 0);  // the key is never written out
}

TEST_F(SolarEngine, MissingKeyIsReportedAndReportsStillGoOut) {
  LoadComponents("{\"type\": \"SolarEngineManager\"}");
  world.Frames(3, 0.05);
  // Pre-initialisation was called, so the failure names the key.
  EXPECT_TRUE(world.Logged("Solar Engine initialization failed, due to illegal AppId"));
  EXPECT_FALSE(
      world.Logged("Solar Engine initialization failed, as pre-initialization is not called"));
  // Reporting does not depend on a successful initialisation: even a default-constructed AdInfo
  // produces one record.
  SolarEngineManager::RevReport_Max(world.engine(), "u", {});
  EXPECT_EQ(FileCount("trackAdImpression"), 1);
}

TEST_F(SolarEngine, MaxReportUsesTheRevenueTimesAThousand) {
  services::max::AdInfo info;
  info.adUnitIdentifier = "unit";
  info.adFormat = "REWARDED";
  info.networkName = "Vungle";
  // Revenue for one impression; times 1000 it gives the ecpm of 2.5 expected below, with no
  // rounding error visible in the text.
  info.revenue = 0.0025;
  SolarEngineManager::RevReport_Max(world.engine(), "unit", info);
  EXPECT_TRUE(world.Logged("RevReport_Max: Reporting to SolarEngine"));
  auto lines = FileLines();
  ASSERT_EQ(lines.size(), 1u);
  // The list holds one long text, joined from adjacent literals, so the fields must appear in
  // exactly this order and without gaps.
  for (const char* part :
       {"\"adNetworkPlatform\":\"Vungle\",\"mediationPlatform\":\"MAX\",\"adNetworkAppID\":\"\","
        "\"adNetworkADID\":\"unit\",\"adType\":1,\"ecpm\":2.5,\"currencyType\":\"USD\","
        "\"isRenderSuccess\":true,\"customProperties\":{\"source\":\"MAX\",\"format\":\"REWARDED\"}"
        ","
        "\"checkId\":\"\""})
    EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
}

TEST_F(SolarEngine, AdmobEcpmIsRoundedToSinglePrecisionBeforeScaling) {
  // 2500 micros are 0.0025 currency units. The nearest float is slightly smaller, about
  // 0.00249999994, and scaling that by 1000 in double gives 2.4999999441206455. The comparison is
  // exact on purpose: computing in double throughout would give 2.5 and fail here.
  EXPECT_EQ(SolarEngineManager::AdmobEcpm(2500), 2.4999999441206455);
  EXPECT_NE(SolarEngineManager::AdmobEcpm(2500), 2.5);
  EXPECT_EQ(SolarEngineManager::AdmobEcpm(0), 0.0);
  services::admob::AdValue value;
  value.valueMicros = 2500;
  // The currency is taken from the value, so EUR must reach the record; the MAX report above
  // writes USD.
  value.currencyCode = "EUR";
  SolarEngineManager::RevReport_Admob(world.engine(), value, "admob-unit");
  EXPECT_TRUE(world.Logged("RevReport_Admob: Reporting to SolarEngine"));
  auto lines = FileLines();
  ASSERT_EQ(lines.size(), 1u);
  for (const char* part :
       {"\"adNetworkPlatform\":\"AdMob\",\"mediationPlatform\":\"admob\",\"adNetworkAppID\":\"\","
        "\"adNetworkADID\":\"admob-unit\",\"adType\":1,\"ecpm\":2.4999999441206455,"
        "\"currencyType\":\"EUR\",\"isRenderSuccess\":true,"
        "\"customProperties\":{\"source\":\"AdMob\",\"ad_value_type\":\"AdValue\"}"})
    EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
}

}  // namespace
