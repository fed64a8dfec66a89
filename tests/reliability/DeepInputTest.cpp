// Readers of outside input that must not be crashed: deeply nested JSON in settings, scenes and
// prefs is refused with the file and the JSON path (the settings' flattening and the scene
// builder recurse once per level, and without a limit overflowed the stack), files over a
// reader's cap are refused while reading (the zero device as a scene, script or settings file),
// and script numbers that would overflow are refused. The deep inputs are made here, not kept
// as committed megabyte files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/AppSettings.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneManager.h"
#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"
#include "qa/Script.h"
#include "tests/support/TestWorld.h"

namespace {

namespace fs = std::filesystem;

class DeepInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("nh-deep-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
  static std::string Zeros(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "/0";
    return s;
  }
  fs::path dir;
};

TEST_F(DeepInputTest, SettingsNestedAHundredThousandLevelsAreRefusedWithThePath) {
  // The 200 KB file of the report: 100,000 nested arrays inside a field.
  const std::string file =
      Write("settings.json", "{\"game\": {\"startScene\": \"Startup\", \"x\": " +
                                 std::string(100000, '[') + std::string(100000, ']') + "}}");
  app::AppSettings s;
  std::string error;
  EXPECT_FALSE(app::LoadAppSettings(file, s, error));
  EXPECT_EQ(error, file + ": /game/x" + Zeros(62) + ": nested deeper than 64 levels");
  // Just inside the limit, the same shape is read (and refused for its type, not its depth).
  std::string shallow =
      "{\"ads\": {\"x\": " + std::string(60, '[') + "1" + std::string(60, ']') + "}}";
  EXPECT_FALSE(app::ParseAppSettings(shallow, "s.json", s, error));
  EXPECT_THAT(error, ::testing::HasSubstr("unknown field"));
}

TEST_F(DeepInputTest, ASceneOfTenThousandNestedChildrenIsRefusedWithThePath) {
  std::string text = "{\"objects\": [";
  for (int i = 0; i < 10000; ++i) text += "{\"name\": \"n\", \"children\": [";
  text += "{\"name\": \"leaf\"}";
  for (int i = 0; i < 10000; ++i) text += "]}";
  text += "]}";
  const std::string file = Write("deep.json", text);
  testsupport::TestWorld world;
  std::string error;
  EXPECT_FALSE(world.engine().Scenes().LoadNow(file, &error));
  std::string where = "/objects/0";
  for (int i = 0; i < 31; ++i) where += "/children/0";
  EXPECT_THAT(error, ::testing::HasSubstr(file + ": " + where + ": nested deeper than 64 levels"));
  EXPECT_TRUE(world.engine().Objects().empty());
  // Thirty levels of children are a scene like any other.
  std::string ok = "{\"objects\": [";
  for (int i = 0; i < 30; ++i) ok += "{\"name\": \"n" + std::to_string(i) + "\", \"children\": [";
  ok += "{\"name\": \"leaf\"}";
  for (int i = 0; i < 30; ++i) ok += "]}";
  ok += "]}";
  EXPECT_TRUE(world.engine().Scenes().LoadNow(Write("ok.json", ok), &error)) << error;
}

TEST_F(DeepInputTest, TheZeroDeviceIsRefusedAtTheCapAsASceneAScriptAndSettings) {
  testsupport::TestWorld world;
  std::string error;
  EXPECT_FALSE(world.engine().Scenes().LoadNow("/dev/zero", &error));
  EXPECT_THAT(error, ::testing::HasSubstr("/dev/zero: larger than 16 MiB"));
  qa::Script script;
  EXPECT_FALSE(qa::LoadScript("/dev/zero", script, error));
  EXPECT_EQ(error, "/dev/zero: larger than 4 MiB");
  app::AppSettings s;
  EXPECT_FALSE(app::LoadAppSettings("/dev/zero", s, error));
  EXPECT_EQ(error, "/dev/zero: larger than 1 MiB");
  // A script's `remote FILE` payload: the same reader, stopped at its 16 MiB.
  services::ServiceSettings settings;
  settings.scripted = true;
  services::remoteconfig::SimulatedRemoteConfig rc(world.engine().Queue(), world.DataDir().string(),
                                                   settings);
  world.engine().Services().Set<services::remoteconfig::RemoteConfigService>(&rc);
  ASSERT_TRUE(qa::ParseScript("remote /dev/zero\n", "t.nhs", script, error)) << error;
  qa::ScriptRunner runner(world.engine(), script, [&](double dt) { world.engine().Frame(dt); });
  EXPECT_NE(runner.Run(), 0);
  EXPECT_TRUE(world.Logged("script t.nhs:1: \"/dev/zero\" is larger than 16 MiB"));
  world.engine().Services().Clear();
}

TEST_F(DeepInputTest, EmptyListsAndObjectsDoNotPassForSettingsValues) {
  struct Case {
    const char* ads;
    const char* error;  // empty: accepted
  };
  for (const Case& c :
       {Case{R"({"maxSdkKey": []})", "ads.maxSdkKey: expected a value, not []"},
        Case{R"({"use": {"banner": {}}})", "ads.use.banner: expected a value, not {}"},
        Case{R"({"max": {"bannerId": [[]]}})", "ads.max.bannerId.0: expected a value, not []"},
        Case{R"({"admob": {}, "use": {}})", ""}, Case{R"({})", ""}}) {
    app::AppSettings s;
    std::string error;
    const bool ok =
        app::ParseAppSettings(std::string("{\"ads\": ") + c.ads + "}", "s.json", s, error);
    EXPECT_EQ(ok, std::string(c.error).empty()) << c.ads << ": " << error;
    if (!ok) {
      EXPECT_EQ(error, std::string("s.json: ") + c.error);
    }
  }
  app::AppSettings s;
  std::string error;
  EXPECT_FALSE(app::ParseAppSettings(R"({"game": {"storeUrl": {}}})", "s.json", s, error));
  EXPECT_EQ(error, "s.json: game.storeUrl: expected a text");
}

TEST_F(DeepInputTest, ScriptNumbersThatWouldOverflowAreRefused) {
  testsupport::TestWorld world;
  engine::Engine& e = world.engine();
  for (const char* line :
       {"wait 1e300", "wait 10000001", "expect-within 1e300 x", "frames 99999999999999999999"}) {
    qa::Script script;
    std::string error;
    ASSERT_TRUE(qa::ParseScript(std::string(line) + "\n", "t.nhs", script, error)) << error;
    const uint64_t before = e.FrameCount();
    qa::ScriptRunner runner(e, script, [&](double dt) { e.Frame(dt); });
    EXPECT_NE(runner.Run(), 0) << line;
    EXPECT_EQ(e.FrameCount(), before) << line;
  }
}

}  // namespace
