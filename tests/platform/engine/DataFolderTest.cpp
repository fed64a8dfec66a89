// The player's data folder: created user-only where missing, other folders' rights left alone,
// and held by one running game at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/DataFolder.h"
#include "platform/engine/Log.h"

namespace {

namespace fs = std::filesystem;

// Each test gets an empty folder under the system's temporary directory, with the process id in
// its name so that runs at the same time do not share it. The folder is removed before and after
// each test.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Console::SetStdout(false);
    dir = fs::temp_directory_path() / ("nh-datafolder-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    logStart = engine::Console::TotalLines();
  }
  void TearDown() override {
    fs::remove_all(dir);
    ::umask(oldMask);
  }
  // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type.
  // For a missing path the zeroed struct gives 0, which matches none of the expected modes.
  static unsigned Mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  // The console may already hold earlier warnings, so callers compare the number before and after
  // a step.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const auto& l : engine::Console::Lines())
      if (l.level == engine::LogLevel::Warning) out.push_back(l.text);
    return out;
  }
  fs::path dir;
  size_t logStart = 0;
  // Runs at construction, before SetUp creates the folder, and keeps the previous mask for
  // TearDown to restore.
  mode_t oldMask = ::umask(022);
};

TEST_F(DataFolderTest, MissingFoldersAreCreatedUserOnlyEvenUnderAnOpenUmask) {
  ::umask(0);
  // With a mask of 0 nothing is stripped from new folders, so 0700 on all three levels has to come
  // from PrepareDataFolder itself.
  std::string error;
  ASSERT_TRUE(engine::PrepareDataFolder((dir / "a" / "b" / "c").string(), error)) << error;
  EXPECT_EQ(Mode(dir / "a"), 0700u);
  EXPECT_EQ(Mode(dir / "a" / "b"), 0700u);
  EXPECT_EQ(Mode(dir / "a" / "b" / "c"), 0700u);
}

TEST_F(DataFolderTest, ExistingFoldersKeepTheirRightsAndAReadableOneIsWarnedAbout) {
  fs::create_directories(dir / "shared");
  ::chmod((dir / "shared").c_str(), 01777);
  ::chmod(dir.c_str(), 0755);
  const size_t before = Warnings().size();
  std::string error;
  ASSERT_TRUE(engine::PrepareDataFolder((dir / "shared").string(), error)) << error;
  EXPECT_EQ(Mode(dir / "shared"), 01777u);
  EXPECT_EQ(Mode(dir), 0755u);
  auto warnings = Warnings();
  ASSERT_EQ(warnings.size(), before + 1);
  EXPECT_THAT(warnings.back(), ::testing::HasSubstr("is readable by other users (mode 1777)"));
  // A private existing folder: no warning; a file in the way: an error.
  fs::create_directories(dir / "mine");
  ::chmod((dir / "mine").c_str(), 0750);
  ASSERT_TRUE(engine::PrepareDataFolder((dir / "mine").string(), error));
  // 0750 lets the group read but not others, and that is not enough for a warning.
  EXPECT_EQ(Mode(dir / "mine"), 0750u);
  EXPECT_EQ(Warnings().size(), before + 1);
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(engine::PrepareDataFolder((dir / "file" / "sub").string(), error));
  EXPECT_THAT(error, ::testing::HasSubstr("is not a folder"));
}

TEST_F(DataFolderTest, ASecondHolderIsRefusedAndALockOfADeadProcessIsNoObstacle) {
  std::string error;
  engine::DataFolderLock first, second;
  ASSERT_TRUE(first.Acquire(dir.string(), error)) << error;
  // Both locks belong to this one process, so a second holder is refused even without a second
  // process.
  EXPECT_FALSE(second.Acquire(dir.string(), error));
  EXPECT_EQ(error,
            "data folder " + dir.string() + " is in use by another running copy of the game");
  first.Release();
  ASSERT_TRUE(second.Acquire(dir.string(), error)) << error;
  second.Release();
  // A child takes the lock and dies without releasing it: the kernel drops its lock.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    engine::DataFolderLock l;
    std::string e;
    // `_exit` skips destructors, so the child ends with the lock still held; its status tells the
    // parent whether it had acquired it.
    _exit(l.Acquire(dir.string(), e) ? 0 : 1);
  }
  int status = 0;
  // Waiting makes sure the child is dead before the lock is tried again.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The lock file outlives its holder, so its mere presence must not count as being locked.
  EXPECT_TRUE(fs::exists(dir / engine::DataFolderLock::kFileName));
  EXPECT_TRUE(first.Acquire(dir.string(), error)) << error;
}

}  // namespace
