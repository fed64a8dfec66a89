// Crash safety of saved data: a child process saves the prefs in a loop and is killed with
// SIGKILL at random moments; the file must always load and hold one complete generation of
// values (all keys from the same save), never a mix and never nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/engine/Prefs.h"
#include "tests/platform/engine/Recorder.h"

namespace enginetest {
namespace {

constexpr int kKeys = 24;

// Saves generation after generation until killed. With `savedFd` >= 0 it writes one byte there
// once its first save is complete.
[[noreturn]] void SaveForever(const std::string& path, int startGeneration, int savedFd) {
  engine::Prefs p;
  p.SetPath(path);
  for (int g = startGeneration;; ++g) {
    for (int k = 0; k < kKeys; ++k) p.SetInt("K" + std::to_string(k), g);
    p.SetString("Label", std::string(static_cast<size_t>(g % 97), 'x') + std::to_string(g));
    p.Save();
    if (savedFd >= 0) {
      char byte = 1;
      (void)!write(savedFd, &byte, 1);
      close(savedFd);
      savedFd = -1;
    }
  }
}

TEST_F(EngineTest, KilledWhileSavingTheFileHoldsOneCompleteGeneration) {
  auto dir = std::filesystem::temp_directory_path() / ("nh-kill-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string path = (dir / "prefs.json").string();
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delayUs(0, 4000);
  int lastGeneration = 0;
  int kills = 0;
  for (int round = 0; round < 220; ++round) {
    // The first round waits for one complete save before its random delay, so that a loaded
    // machine, where a child may not run at all within the delay, still leaves a file to check.
    int saved[2] = {-1, -1};
    if (round == 0) {
      ASSERT_EQ(pipe(saved), 0);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (saved[0] >= 0) close(saved[0]);
      SaveForever(path, lastGeneration + 1, saved[1]);
    }
    if (saved[0] >= 0) {
      close(saved[1]);
      char byte = 0;
      ASSERT_EQ(read(saved[0], &byte, 1), 1) << "the first save never completed";
      close(saved[0]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ++kills;
    engine::Prefs check;
    check.SetPath(path);
    auto result = check.Load();
    if (result == engine::Prefs::LoadResult::Missing) {
      ASSERT_EQ(lastGeneration, 0) << "a saved file disappeared in round " << round;
      continue;
    }
    ASSERT_EQ(result, engine::Prefs::LoadResult::Loaded) << "round " << round;
    int g = check.GetInt("K0", -1);
    ASSERT_GE(g, lastGeneration) << "an older generation came back";
    for (int k = 1; k < kKeys; ++k) ASSERT_EQ(check.GetInt("K" + std::to_string(k), -1), g);
    ASSERT_EQ(check.GetString("Label"),
              std::string(static_cast<size_t>(g % 97), 'x') + std::to_string(g));
    lastGeneration = g;
  }
  EXPECT_GE(kills, 200);
  EXPECT_GT(lastGeneration, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace enginetest
