// The operator's settings file: its "ads" section checked field by field at start (an error
// names the file and the field, and the program stops before the prefs are touched), and the
// committed data/settings.json: valid, test mode, no account's ids.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/AppSettings.h"
#include "app/Program.h"
#include "platform/engine/Log.h"
#include "platform/services/admob/AdmobSdk.h"
#include "platform/services/max/MaxSdk.h"
#include "tests/app/ProgramFixture.h"

namespace {

namespace fs = std::filesystem;

// Checks which settings are accepted and what the operator is told about the others. Two tables
// wrap a single section in a small JSON document, pass it to ParseAppSettings and compare the
// complete error text. An empty error in a case stands for acceptance, so the same field decides
// the expected return value. The remaining tests load the committed settings file and run the
// whole program with a bad one, to see that it ends with the prefs file unchanged.
struct AdsCase {
  const char* name;
  const char* ads;    // the "ads" section
  const char* error;  // empty: accepted
};

class AdsSection : public ::testing::TestWithParam<AdsCase> {};

TEST_P(AdsSection, IsCheckedFieldByField) {
  const AdsCase& c = GetParam();
  app::AppSettings s;
  std::string error;
  // The section is pasted in as raw JSON, which lets a case supply something other than an object,
  // such as ["test"]. The path is only a label here: it must come back as the prefix of the error.
  bool ok =
      app::ParseAppSettings(std::string("{\"ads\": ") + c.ads + "}", "my/settings.json", s, error);
  EXPECT_EQ(ok, std::string(c.error).empty()) << error;
  if (!ok) {
    EXPECT_EQ(error, std::string("my/settings.json: ") + c.error);
  }
}

// The accepted case shows the exceptions too: "$comment" is allowed at the top of the section and
// inside "admob", and an empty object path passes, while a bare name such as "Loading" does not.
// It is in live mode and therefore has to carry a maxSdkKey; LiveWithoutKey shows the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdsSection,
    ::testing::Values(
        AdsCase{"EveryKindOfField",
                R"({"mode": "live", "maxSdkKey": "k", "$comment": "x",
                    "admob": {"$comment": "y", "bannerId": "b"}, "use": {"banner": false},
                    "position": {"banner": "Center", "adaptive": "TopRight"},
                    "loading": {"sceneName": "MainMenu", "waitTime": 2.5, "loadNextScene": true},
                    "objects": {"noInternetPanel": "/Ads/AdsCanvas/NoInternetPanel", "bannerBg": ""}})",
                ""},
        AdsCase{"MisspeltId", R"({"max": {"bannerID": "x"}})",
                "ads.max.bannerID: unknown field (the ads fields are listed in docs/settings.md)"},
        AdsCase{"FlagAsText", R"({"use": {"interstitial": "yes"}})",
                "ads.use.interstitial: expected true or false"},
        AdsCase{"IdAsNumber", R"({"max": {"rewardedVideoId": 12}})",
                "ads.max.rewardedVideoId: expected a text"},
        AdsCase{"UnknownPosition", R"({"position": {"banner": "Middle"}})",
                "ads.position.banner: expected one of TopCenter, TopLeft, TopRight, Center, "
                "BottomCenter, "
                "BottomLeft, BottomRight"},
        AdsCase{"NegativeWaitTime", R"({"loading": {"waitTime": -2}})",
                "ads.loading.waitTime: expected a number of seconds, 0 or more"},
        AdsCase{"ObjectByName", R"({"objects": {"loadingScreen": "Loading"}})",
                "ads.objects.loadingScreen: expected an object path such as \"/Ads/Panel\""},
        AdsCase{"SceneAsPath", R"({"loading": {"sceneName": "../../etc/x"}})",
                "ads.loading.sceneName: expected a scene name such as \"MainMenu\" (no path)"},
        AdsCase{"LiveWithoutKey", R"({"mode": "live"})",
                "ads.maxSdkKey: live mode needs the MAX SDK key of the account"},
        AdsCase{"UnknownMode", R"({"mode": "production"})",
                "ads.mode: expected \"test\" or \"live\""},
        AdsCase{"SectionNotAnObject", R"(["test"])", "ads: expected an object"}),
    [](const auto& info) { return std::string(info.param.name); });

// The default of -1 can mark "no value" because accepted ratios run from 0 to 8, so no valid
// setting can be mistaken for it.
struct GameCase {
  const char* name;
  const char* game;                // the "game" section
  const char* error;               // empty: accepted
  double sceneMaxPixelRatio = -1;  // when accepted: the value handed to the game (-1: none)
};

class GameSection : public ::testing::TestWithParam<GameCase> {};

TEST_P(GameSection, ChecksTheScenesPixelRatio) {
  const GameCase& c = GetParam();
  app::AppSettings s;
  std::string error;
  bool ok = app::ParseAppSettings(std::string("{\"game\": ") + c.game + "}", "my/settings.json", s,
                                  error);
  EXPECT_EQ(ok, std::string(c.error).empty()) << error;
  if (!ok) {
    EXPECT_EQ(error, std::string("my/settings.json: ") + c.error);
    // After a refusal the contents of s are not examined; only accepted input has a value to
    // compare.
    return;
  }
  // Number returns its second argument when the field is absent, so the Absent case yields -1,
  // while an explicit 0 comes back as 0.
  EXPECT_EQ(s.game.Number("game.sceneMaxPixelRatio", -1), c.sceneMaxPixelRatio);
}

// Zero is a valid ratio, not a missing one. A number written as text, "1.5", is refused instead of
// being converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameSection,
    ::testing::Values(GameCase{"Absent", R"({"startScene": "Startup"})", "", -1},
                      GameCase{"Phone", R"({"sceneMaxPixelRatio": 1.5})", "", 1.5},
                      GameCase{"FullResolution", R"({"sceneMaxPixelRatio": 0})", "", 0},
                      GameCase{"AsText", R"({"sceneMaxPixelRatio": "1.5"})",
                               "game.sceneMaxPixelRatio: expected a number from 0 to 8"},
                      GameCase{"Negative", R"({"sceneMaxPixelRatio": -1})",
                               "game.sceneMaxPixelRatio: expected a number from 0 to 8"},
                      GameCase{"TooLarge", R"({"sceneMaxPixelRatio": 80})",
                               "game.sceneMaxPixelRatio: expected a number from 0 to 8"},
                      GameCase{"OtherFieldAsNumber", R"({"storeUrl": 3})",
                               "game.storeUrl: expected a text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommittedSettings, AreValidTestModeAndHoldNoAccountIds) {
  app::AppSettings s;
  std::string error;
  const std::string path = std::string(NH_SOURCE_DIR) + "/data/settings.json";
  ASSERT_TRUE(app::LoadAppSettings(path, s, error)) << error;
  // The fallback is also "test", so a file that leaves the mode out passes as well.
  EXPECT_EQ(s.game.String("ads.mode", "test"), "test");
  for (const std::string& key : s.game.Keys("ads.")) {
    // Only names containing "Id", with this capitalisation, are examined: ads.admob.bannerId is,
    // ads.mode is not. Comment fields are skipped because their text is free.
    if (key.find("Id") == std::string::npos || key.find("$comment") != std::string::npos) continue;
    std::string id = s.game.String(key, "");
    // An id may be empty or a test unit of either network; the failure message names the key and
    // its value.
    EXPECT_TRUE(id.empty() || services::admob::IsTestUnitId(id) || services::max::IsTestUnitId(id))
        << key << " holds \"" << id << "\"";
  }
}

class SettingsAtStart : public apptest::ProgramFixture {};

TEST_F(SettingsAtStart, ABadAdsFieldStopsTheProgramBeforeThePrefsAreTouched) {
  const fs::path prefs = dir / "prefs.json";
  std::ofstream(prefs) << "{\"format\":1,\"values\":{\"Firstsession\":{\"int\":7}}}\n";
  // Taken after the prefs are written and before the program runs. An unchanged time shows that
  // the file was not even rewritten with equal content, which comparing the text alone would miss.
  const auto before = fs::last_write_time(prefs);
  const fs::path settings = dir / "settings.json";
  std::ofstream(settings) << R"({"ads": {"mode": "test", "use": {"banner": "yes"}}})";
  // Capture has to start before the run, since the settings error is expected on stderr, and
  // GetCapturedStderr ends it.
  testing::internal::CaptureStderr();
  int code = Run({"--headless", "--settings", settings.string(), "--data-dir", dir.string(),
                  "--seconds", "1"});
  std::string err = testing::internal::GetCapturedStderr();
  // Exit code 3 stands for unusable settings; ProgramTest expects 2 for bad arguments.
  EXPECT_EQ(code, 3);
  EXPECT_THAT(err,
              ::testing::HasSubstr(settings.string() + ": ads.use.banner: expected true or false"));
  EXPECT_EQ(fs::last_write_time(prefs), before);
  std::ifstream in(prefs);
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(in), {}),
              ::testing::HasSubstr("\"int\":7"));
}

}  // namespace
