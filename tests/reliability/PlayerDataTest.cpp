// What the player earned survives the real program being killed, and a second copy of the
// game on the same data folder is refused. Each test starts the built needlehunt program
// (line-buffered through stdbuf, so that the test sees each console line as it is written),
// waits for a console line of its session script and then kills it with SIGKILL.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/Prefs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kSource = NH_SOURCE_DIR;

// A running program with its standard output (and error) on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string seen;

  bool Start(const std::vector<std::string>& args) {
    int p[2];
    if (pipe(p) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    std::vector<std::string> full = {"stdbuf", "-oL", "-eL", NH_PROGRAM};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    // stdbuf works by preloading a library, which a sanitizer build would refuse to start
    // with (its runtime must come first): tell the runtime that this order is expected.
    std::vector<std::string> env;
    bool asan = false;
    for (char** e = environ; *e; ++e) {
      env.emplace_back(*e);
      if (env.back().rfind("ASAN_OPTIONS=", 0) == 0) {
        env.back() += ":verify_asan_link_order=0";
        asan = true;
      }
    }
    if (!asan) env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawnp(&pid, "stdbuf", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    out = p[0];
    return rc == 0;
  }
  // Reads output until a line contains `text` (true) or the program ends or time runs out.
  bool WaitFor(const std::string& text, double seconds = 120) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (seen.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd pfd{out, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return seen.find(text) != std::string::npos;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  int Kill() {
    kill(pid, SIGKILL);
    return Wait();
  }
  int Wait() {
    char buf[4096];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
    pid = -1;
    return status;
  }
  ~Child() {
    if (pid > 0) Kill();
  }
};

class PlayerDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("nh-playerdata-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::permissions(dir / "data", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Script(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
  // The ad break's rewarded video: +100 coins, as in tests/ads/fixtures/AdBreak.nhs.
  std::vector<std::string> AdBreakArgs(const std::string& script) {
    return {"--headless",
            "--scene",
            kSource + "/tests/ads/fixtures/PauseAdRoad.json",
            "--settings",
            kSource + "/tests/ads/fixtures/PauseAdRoad.settings.json",
            "--data-dir",
            (dir / "data").string(),
            "--script",
            script};
  }
  static std::string RewardScript(const std::string& after) {
    return "remote " + kSource +
           "/tests/ads/fixtures/PauseAdRoad_payload.json\n"
           "expect-within 3 UIManager Refreshed\n"
           "wait 10.1\n"
           "expect-active AdBreakPanel\n"
           "expect-within 5 Loop Resetting...\n"
           "click AdBreakVideoButton\n"
           "expect-fullscreen max rewarded\n"
           "max-reward-close\n"
           "wait 0.3\n"
           "expect-pref Coins 100\n" +
           after + "log KILL ME NOW\nwait 100000\n";
  }
  int CoinsOnDisk() {
    engine::Prefs p;
    p.SetPath((dir / "data" / "prefs.json").string());
    if (p.Load() != engine::Prefs::LoadResult::Loaded) return -1;
    return p.GetInt("Coins", -1);
  }
  fs::path dir;
};

TEST_F(PlayerDataTest, CoinsOfTheRewardAreOnDiskWhenTheGameIsKilledRightAfter) {
  for (const char* after : {"", "pause\nframes 1\n"}) {  // after the reward; after backgrounding
    fs::remove_all(dir / "data");
    Child game;
    ASSERT_TRUE(game.Start(AdBreakArgs(Script("reward.nhs", RewardScript(after)))));
    ASSERT_TRUE(game.WaitFor("script: KILL ME NOW")) << game.seen;
    const int status = game.Kill();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(CoinsOnDisk(), 100) << "after: " << after;
  }
}

TEST_F(PlayerDataTest, ASecondCopyOnTheSameDataFolderIsRefusedAndAKilledOnesLockIsNoObstacle) {
  const std::string data = (dir / "data").string();
  const std::string idle = Script("idle.nhs", "log RUNNING\nwait 100000\n");
  Child first;
  ASSERT_TRUE(first.Start({"--headless", "--data-dir", data, "--script", idle}));
  ASSERT_TRUE(first.WaitFor("script: RUNNING")) << first.seen;
  Child second;
  ASSERT_TRUE(second.Start({"--headless", "--data-dir", data, "--seconds", "1"}));
  const int status = second.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(second.seen,
            "needlehunt: data folder " + data + " is in use by another running copy of the game\n");
  // The first copy dies without any clean-up; the lock goes with it.
  first.Kill();
  Child third;
  ASSERT_TRUE(third.Start({"--headless", "--data-dir", data, "--seconds", "0.5"}));
  const int thirdStatus = third.Wait();
  EXPECT_TRUE(WIFEXITED(thirdStatus) && WEXITSTATUS(thirdStatus) == 0) << third.seen;
}

}  // namespace
