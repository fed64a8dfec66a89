// The program's front door: command-line errors, settings errors that must not touch the
// player's prefs, and session-script syntax errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/AppSettings.h"
#include "app/Program.h"
#include "platform/engine/Log.h"
#include "qa/Script.h"
#include "tests/app/ProgramFixture.h"

namespace {

namespace fs = std::filesystem;

// Checks how the program turns down bad input, through the exit code of Run and through the error
// texts of ParseAppSettings and ParseScript called directly. Code 2 stands for bad arguments, code
// 3 for settings or a scene that cannot be used. Tests that run the program pass the fixture's
// folder as data folder and then look at prefs.json in it.
class ProgramTest : public apptest::ProgramFixture {};

TEST_F(ProgramTest, BadArgumentsExitWithTwo) {
  EXPECT_EQ(Run({"--no-such-flag"}), 2);
  EXPECT_EQ(Run({"--seconds", "abc"}), 2);
  EXPECT_EQ(Run({"--seconds", "-1"}), 2);
}

TEST_F(ProgramTest, BadSettingsStopBeforeThePrefsAreTouched) {
  std::string prefs = Write("prefs.json", "{\"format\":1,\"values\":{\"Coins\":{\"int\":300}}}\n");
  auto before = fs::last_write_time(prefs);
  // The cases range from broken JSON and a wrong top-level type to a bad value, wrong field types
  // in two sections and an unknown section. Each overwrites the same settings.json.
  for (const char* bad :
       {"{", "[]", "{\"ads\": {\"mode\": \"production\"}}", "{\"game\": {\"startScene\": 3}}",
        "{\"services\": {\"seed\": \"x\"}}", "{\"unknown\": {}}"}) {
    std::string s = Write("settings.json", bad);
    EXPECT_EQ(Run({"--headless", "--settings", s, "--data-dir", dir.string(), "--seconds", "0"}), 3)
        << bad;
  }
  // A settings file named on the command line but missing is an error too; the program does not go
  // on with defaults.
  EXPECT_EQ(Run({"--headless", "--settings", (dir / "missing.json").string(), "--data-dir",
                 dir.string()}),
            3);
  std::ifstream in(prefs);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(content, ::testing::HasSubstr("300"));
  EXPECT_EQ(fs::last_write_time(prefs), before);
}

TEST_F(ProgramTest, SettingsErrorsNameTheField) {
  app::AppSettings s;
  std::string error;
  EXPECT_FALSE(app::ParseAppSettings("{\"game\": {\"startScene\": 3}}", "settings.json", s, error));
  EXPECT_THAT(error, ::testing::HasSubstr("settings.json: game.startScene"));
  EXPECT_FALSE(app::ParseAppSettings("{\"ads\": {\"mode\": \"prod\"}}", "settings.json", s, error));
  EXPECT_THAT(error, ::testing::HasSubstr("ads.mode"));
  // Live mode is accepted here because a key is supplied. Nested fields are then read by their
  // dotted path.
  ASSERT_TRUE(app::ParseAppSettings(
      "{\"ads\": {\"mode\": \"live\", \"maxSdkKey\": \"k\", \"admob\": {\"bannerId\": \"x\"}}}",
      "s", s, error));
  EXPECT_EQ(s.game.String("ads.admob.bannerId", ""), "x");
  EXPECT_EQ(s.game.String("ads.mode", ""), "live");
}

TEST_F(ProgramTest, MissingSceneIsAnErrorWithoutSavingPrefs) {
  EXPECT_EQ(
      Run({"--headless", "--scene", (dir / "none.json").string(), "--data-dir", dir.string()}), 3);
  // The folder starts empty, so a prefs.json here could only have been saved by the failed run.
  EXPECT_FALSE(fs::exists(dir / "prefs.json"));
}

struct BadScript {
  const char* text;
  const char* error;
};

class ScriptSyntaxTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(ScriptSyntaxTest, NamesTheLine) {
  qa::Script s;
  std::string error;
  EXPECT_FALSE(qa::ParseScript(GetParam().text, "t.nhs", s, error));
  EXPECT_THAT(error, ::testing::HasSubstr(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptSyntaxTest,
    ::testing::Values(BadScript{"wait 1\nfly away\n", "t.nhs:2: unknown command \"fly\""},
                      BadScript{"# c\n\nwait\n", "t.nhs:3: usage: wait SECONDS"},
                      BadScript{"click a b\n", "t.nhs:1: usage: click NAME"},
                      BadScript{"expect \"open\n", "t.nhs:1: unterminated quote"},
                      BadScript{"expect-within 2\n", "t.nhs:1: usage"}));

TEST(ScriptText, QuotedTextKeepsTrailingSpaces) {
  qa::Script s;
  std::string error;
  ASSERT_TRUE(qa::ParseScript(
      "expect \"Pushed: \"\nexpect plain text  \nexpect-within 3 \"a b \"\n", "t", s, error));
  // The quotes are removed but the space before the closing one stays. Unquoted text keeps its two
  // trailing spaces as well, and for expect-within the seconds are not part of the text.
  EXPECT_EQ(s.lines[0].text, "Pushed: ");
  EXPECT_EQ(s.lines[1].text, "plain text  ");
  EXPECT_EQ(s.lines[2].text, "a b ");
}

}  // namespace
