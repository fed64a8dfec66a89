// Session start-up and shutdown: whatever path start-up leaves by, the console's line clock no
// longer reads the session's engine once that engine is gone (a line logged after a failed
// start used to read freed memory: AddressSanitizer reports it in the asan preset).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/Session.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace {

namespace fs = std::filesystem;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Console::SetStdout(false);
    dir = fs::temp_directory_path() / ("nh-session-" + std::to_string(getpid()));
    fs::remove_all(dir);
    options.root = NH_SOURCE_DIR;
    options.dataDir = dir.string();
    options.offline = true;
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  app::SessionOptions options;
  app::AppSettings settings;
};

TEST_F(SessionTest, AFailedStartLeavesTheConsoleClockAtItsDefault) {
  options.scene = "NoSuchScene";
  app::Session session;
  std::string error;
  ASSERT_FALSE(session.Start(options, settings, error));
  EXPECT_THAT(error, ::testing::HasSubstr("NoSuchScene"));
  engine::Console::Log("a line after the failed start");
  ASSERT_FALSE(engine::Console::Lines().empty());
  EXPECT_EQ(engine::Console::Lines().back().text, "a line after the failed start");
  EXPECT_EQ(engine::Console::Lines().back().realTime, 0);
  EXPECT_FALSE(fs::exists(dir / "prefs.json"));
}

TEST_F(SessionTest, LinesCarryTheEngineTimeWhileRunningAndZeroAfterShutdown) {
  app::Session session;
  std::string error;
  ASSERT_TRUE(session.Start(options, settings, error)) << error;
  for (int i = 0; i < 30; ++i) session.Frame(1.0 / 60);
  engine::Console::Log("while running");
  EXPECT_GT(engine::Console::Lines().back().realTime, 0.4);
  session.Shutdown();
  engine::Console::Log("after shutdown");
  EXPECT_EQ(engine::Console::Lines().back().realTime, 0);
}

// The resource root is found from the program's own place: an installed layout first, then the
// nearest folder above holding data/, never a path fixed at build time.
TEST_F(SessionTest, ResourcesAreFoundRelativeToTheProgram) {
  auto resources = [](const fs::path& root) {
    fs::create_directories(root / "data" / "scenes");
    std::ofstream(root / "data" / "settings.json") << "{}";
  };
  fs::create_directories(dir / "prefix" / "bin");
  resources(dir / "prefix" / "share" / "needlehunt");
  fs::create_directories(dir / "project" / "build" / "default");
  resources(dir / "project");
  fs::create_directories(dir / "bare" / "bin");
  fs::create_directories(dir / "scenes-only" / "data" / "scenes");  // no settings.json

  EXPECT_EQ(app::ResourceRootFor(dir / "prefix" / "bin" / "needlehunt"),
            (dir / "prefix" / "share" / "needlehunt").string());
  EXPECT_EQ(app::ResourceRootFor(dir / "project" / "build" / "default" / "needlehunt"),
            (dir / "project").string());
  EXPECT_EQ(app::ResourceRootFor(dir / "project" / "needlehunt"), (dir / "project").string());
  EXPECT_EQ(app::ResourceRootFor(dir / "scenes-only" / "needlehunt"), ".");
  // Nothing above a bare install: the current folder.
  if (!fs::exists(fs::path("/data/scenes"))) {
    EXPECT_EQ(app::ResourceRootFor(dir / "bare" / "bin" / "needlehunt"), ".");
  }
}

}  // namespace
