// Where screenshots go: a script's "screenshot NAME" stays inside the screenshot folder (no
// absolute paths, no "..", PNG names only) and a bad name fails the script with a clear line;
// --screenshot-at takes SECONDS:FILE with a relative FILE in that folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Program.h"
#include "app/Windowed.h"
#include "platform/engine/Log.h"

namespace {

// Checks how screenshot names become paths, first through the two parsing functions and finally
// through a complete headless run of a script. The folder is set by a free function and outlives a
// test, so the fixture sets it before each one and clears it afterwards. Script names are confined
// to that folder, whereas the command-line option may also give an absolute path.
class ScreenshotPathTest : public ::testing::Test {
 protected:
  void SetUp() override { app::SetScreenshotDir("/tmp/shots"); }
  void TearDown() override { app::SetScreenshotDir(""); }
};

// Parts that are just "." are dropped, so "./a/./b.png" becomes a/b.png under the folder, and
// subfolders are allowed.
TEST_F(ScreenshotPathTest, ScriptNamesResolveInsideTheScreenshotFolder) {
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"menu.png", "/tmp/shots/menu.png"},
      {"level/target.png", "/tmp/shots/level/target.png"},
      {"./a/./b.png", "/tmp/shots/a/b.png"},
  };
  for (const Case& c : cases) {
    std::string path, error;
    EXPECT_TRUE(app::ResolveScriptScreenshot(c.name, path, error)) << c.name << ": " << error;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

// Any ".." is refused, wherever the path would end up: "a/.." never climbs above the folder and is
// still rejected. It also lacks .png, so the case shows that ".." is the reason reported.
TEST_F(ScreenshotPathTest, NamesThatWouldLeaveTheFolderOrAreNoPngAreRejected) {
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {
      {"/etc/passwd.png", "absolute paths are not allowed"},
      {"../escape.png", "\"..\" is not allowed"},
      {"a/../../escape.png", "\"..\" is not allowed"},
      {"a/..", "\"..\" is not allowed"},
      {"prefs.json", "must end in .png"},
      {"shot", "must end in .png"},
      {"dir/", "must end in .png"},
      {"", "needs a file name"},
  };
  for (const Case& c : cases) {
    // The marker text shows that a refused name leaves the output path unwritten.
    std::string path = "untouched", error;
    EXPECT_FALSE(app::ResolveScriptScreenshot(c.name, path, error)) << c.name;
    EXPECT_THAT(error, ::testing::HasSubstr(c.why)) << c.name;
    EXPECT_EQ(path, "untouched") << c.name;
  }
}

TEST_F(ScreenshotPathTest, DefaultFolderIsTheCurrentOne) {
  app::SetScreenshotDir("");
  std::string path, error;
  ASSERT_TRUE(app::ResolveScriptScreenshot("menu.png", path, error)) << error;
  // With an empty folder setting the result stays relative, which means the current directory.
  EXPECT_EQ(path, "menu.png");
}

TEST_F(ScreenshotPathTest, ScreenshotAtTakesSecondsAndAFile) {
  double at = -1;
  std::string path, error;
  ASSERT_TRUE(app::ParseScreenshotAt("2.5:menu.png", at, path, error)) << error;
  EXPECT_DOUBLE_EQ(at, 2.5);
  EXPECT_EQ(path, "/tmp/shots/menu.png");
  ASSERT_TRUE(app::ParseScreenshotAt("0:/var/tmp/x.png", at, path, error)) << error;
  EXPECT_EQ(path, "/var/tmp/x.png");  // the operator's own command line: any path
  // Covers a missing colon, empty, non-numeric and negative seconds, and a missing file. "nan"
  // needs its own refusal, since a plain test for less than zero is false for it.
  for (const char* bad :
       {"menu.png", ":menu.png", "x:menu.png", "-1:menu.png", "3:", "nan:a.png"}) {
    EXPECT_FALSE(app::ParseScreenshotAt(bad, at, path, error)) << bad;
    EXPECT_THAT(error, ::testing::HasSubstr("SECONDS:FILE")) << bad;
  }
}

// A session script naming a path outside the folder stops at that line with the reason; the
// same check runs headless, where the screenshot itself is skipped.
TEST_F(ScreenshotPathTest, ScriptWithAnEscapingNameFailsAtItsLine) {
  engine::Console::SetStdout(false);
  std::string dir = ::testing::TempDir() + "nh-shot-" + std::to_string(::getpid());
  std::string script = dir + ".nhs";
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("screenshot fine.png\nscreenshot ../outside.png\nlog not reached\n", f);
  std::fclose(f);
  std::vector<std::string> args = {"needlehunt",       "--headless",  "--scene",    "GamePlay",
                                   "--script",         script,        "--data-dir", dir,
                                   "--screenshot-dir", dir + "/shots"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // A failed script ends with 1, distinct from 2 for arguments and 3 for settings.
  EXPECT_EQ(app::RunProgram(static_cast<int>(argv.size()), argv.data()), 1);
  bool reported = false, reached = false;
  // The console keeps its lines although printing to stdout is off, so the outcome can be searched
  // after the program has returned.
  for (const auto& line : engine::Console::Lines()) {
    reported |= line.text.find(":2: screenshot \"../outside.png\": \"..\" is not allowed") !=
                std::string::npos;
    reached |= line.text.find("script: not reached") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  EXPECT_FALSE(reached);
  std::filesystem::remove(script);
  std::filesystem::remove_all(dir);
}

}  // namespace
