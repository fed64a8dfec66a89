// Limits on outside input: the capped file reader and the JSON nesting check that every reader
// of settings, scenes, prefs, scripts and remote payloads goes through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/InputLimits.h"

namespace {

class InputLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("nh-limits-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(InputLimitsTest, TheReaderTakesFilesUpToTheCapAndRefusesLargerOnesAndDevices) {
  std::string text, error;
  const std::string exact = (dir / "exact").string();
  std::ofstream(exact) << std::string(1024, 'a');
  ASSERT_TRUE(engine::ReadFileCapped(exact, 1024, text, error)) << error;
  EXPECT_EQ(text.size(), 1024u);
  EXPECT_FALSE(engine::ReadFileCapped(exact, 1023, text, error));
  EXPECT_EQ(error, exact + ": larger than 1023 bytes");
  EXPECT_TRUE(text.empty());
  // The zero device never ends: refused once the cap is passed, not read for gigabytes.
  EXPECT_FALSE(engine::ReadFileCapped("/dev/zero", 1u << 20, text, error));
  EXPECT_EQ(error, "/dev/zero: larger than 1 MiB");
  EXPECT_FALSE(engine::ReadFileCapped((dir / "none").string(), 10, text, error));
  EXPECT_THAT(error, ::testing::HasSubstr("none: cannot be read: No such file"));
  EXPECT_FALSE(engine::ReadFileCapped(dir.string(), 10, text, error));
  EXPECT_THAT(error, ::testing::HasSubstr("cannot be read: Is a directory"));
}

struct DepthCase {
  std::string json;
  int limit;
  bool ok;
  std::string where;
};

class JsonDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(JsonDepthTest, NamesThePathOfTheFirstValueTooDeep) {
  std::string where;
  EXPECT_EQ(engine::CheckJsonDepth(GetParam().json, GetParam().limit, where), GetParam().ok);
  if (!GetParam().ok) {
    EXPECT_EQ(where, GetParam().where);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonDepthTest,
    ::testing::Values(DepthCase{"{\"a\": [1, 2]}", 2, true, ""},
                      DepthCase{"{\"a\": [1, [2]]}", 2, false, "/a/1"},
                      DepthCase{"[[[]]]", 3, true, ""}, DepthCase{"[[[[]]]]", 3, false, "/0/0/0"},
                      DepthCase{"{\"a\": {}, \"b\": {\"c\": {\"d\": 1}}}", 2, false, "/b/c"},
                      // Brackets, quotes and escapes inside strings are text, not nesting.
                      DepthCase{"{\"x[{\": \"]]}}[[[{{\", \"q\\\"[\": [1]}", 2, true, ""},
                      DepthCase{"{\"k\\\"ey\": [[1]]}", 2, false, "/k\"ey/0"},
                      // 100,000 arrays in a field: stopped at the limit in one pass.
                      DepthCase{"{\"game\": {\"x\": " + std::string(100000, '[') +
                                    std::string(100000, ']') + "}}",
                                64, false,
                                "/game/x" +
                                    [] {
                                      std::string s;
                                      for (int i = 0; i < 62; ++i) s += "/0";
                                      return s;
                                    }()},
                      DepthCase{"not json at all [", 1, true, ""}));

}  // namespace
