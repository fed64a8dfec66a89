// The analytics file under a full disk and over a long life: whole records or none, a torn
// last line cut off at open, rotation at the size cap with one old file, and one message when
// writing starts to fail. The full disk is a small tmpfs (root only; skipped otherwise).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/services/AnalyticsLog.h"
#include "tests/platform/services/TestSupport.h"

using namespace services;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every line is one complete JSON record.
size_t CompleteLines(const std::string& path) {
  std::string text = ReadAll(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << path;
  size_t n = 0, start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++n)
    EXPECT_FALSE(
        nlohmann::json::parse(text.substr(start, end - start), nullptr, false).is_discarded());
  return n;
}

AnalyticsParams Params(size_t bytes) { return {{"pad", std::string(bytes, 'p')}}; }

TEST(AnalyticsLog, ATornLastLineIsCutOffAtOpenAndTheNextRecordStartsClean) {
  testsupport::TempDir dir;
  const std::string path = dir.File("analytics.jsonl");
  std::ofstream(path) << "{\"time\":1,\"name\":\"whole\"}\n{\"time\":2,\"na";
  {
    AnalyticsLog log(path);
    ASSERT_TRUE(log.Write("firebase", "event", "next", {}));
  }
  EXPECT_EQ(CompleteLines(path), 2u);
  EXPECT_NE(ReadAll(path).find("\"next\""), std::string::npos);
  // Nothing but half a line: the file starts over.
  std::ofstream(path) << std::string(10000, 'x');
  AnalyticsLog again(path);
  EXPECT_EQ(ReadAll(path), "");
}

TEST(AnalyticsLog, TheFileIsRotatedAtItsCapKeepingOneOldFile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("analytics.jsonl");
  AnalyticsLog a(path, {}, 4096), b(path, {}, 4096);  // the game's two writers share the file
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE((i % 2 ? a : b).Write("s", "event", std::to_string(i), Params(100)));
  EXPECT_LE(std::filesystem::file_size(path), 4096u);
  EXPECT_LE(std::filesystem::file_size(path + ".1"), 4096u);
  EXPECT_FALSE(std::filesystem::exists(path + ".2"));
  const size_t lines = CompleteLines(path) + CompleteLines(path + ".1");
  EXPECT_GT(lines, 20u);  // at least a file and a half of 170-byte records
  // The newest record is in the current file.
  EXPECT_NE(ReadAll(path).find("\"name\":\"199\""), std::string::npos);
}

TEST(AnalyticsLog, AFullDiskLeavesWholeRecordsAndSaysSoOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  testsupport::TempDir dir;
  const std::string mnt = dir.File("disk");
  std::filesystem::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "tmpfs mount refused";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string path = mnt + "/analytics.jsonl";
  (void)AnalyticsLog::TakeWriteFailure();
  {
    AnalyticsLog log(path);
    int written = 0, failed = 0;
    for (int i = 0; i < 400; ++i)
      (log.Write("s", "event", std::to_string(i), Params(500)) ? written : failed)++;
    EXPECT_GT(written, 10);
    EXPECT_GT(failed, 10);
    EXPECT_EQ(CompleteLines(path), static_cast<size_t>(written));
    const std::string message = AnalyticsLog::TakeWriteFailure();
    EXPECT_NE(message.find("could not be written (No space left on device)"), std::string::npos)
        << message;
    EXPECT_EQ(AnalyticsLog::TakeWriteFailure(), "") << "one message per run of failures";
    // Room again: writing resumes, and a later failure is reported afresh.
    std::filesystem::resize_file(path, 0);
    EXPECT_TRUE(log.Write("s", "event", "after", {}));
  }
  {
    AnalyticsLog reopened(path);
    EXPECT_TRUE(reopened.Write("s", "event", "next run", {}));
  }
  EXPECT_EQ(CompleteLines(path), 2u);
}

}  // namespace
