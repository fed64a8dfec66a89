// The prefs store: typed values, saving and loading, and recovery from a damaged file.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/engine/Prefs.h"
#include "tests/platform/engine/Recorder.h"

namespace enginetest {
namespace {

class PrefsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("nh-prefs-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "prefs.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string path;
};

TEST_F(PrefsTest, RoundTripKeepsTypesAndExactText) {
  engine::Prefs p;
  p.SetPath(path);
  p.SetInt("SELECTED_PET", 2);
  p.SetFloat("Volume", 0.25f);
  p.SetString("Name", "needle \"quoted\" \n ");
  p.SetInt("Gone", 1);
  p.DeleteKey("Gone");
  ASSERT_TRUE(p.Save());
  engine::Prefs q;
  q.SetPath(path);
  EXPECT_EQ(q.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(q.GetInt("SELECTED_PET", -1), 2);
  EXPECT_FLOAT_EQ(q.GetFloat("Volume", 0), 0.25f);
  EXPECT_EQ(q.GetString("Name"), "needle \"quoted\" \n ");
  EXPECT_FALSE(q.HasKey("Gone"));
  // A key of another type answers the fallback.
  EXPECT_EQ(q.GetInt("Volume", 7), 7);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(PrefsTest, NonFiniteFloatIsRefusedAndTheStoreStillSavesAndLoads) {
  engine::Prefs p;
  p.SetPath(path);
  p.SetFloat("Volume", 0.5f);
  for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    p.SetFloat("Volume", bad);
    p.SetFloat("Fresh", bad);
  }
  EXPECT_FLOAT_EQ(p.GetFloat("Volume", 0), 0.5f);
  EXPECT_FALSE(p.HasKey("Fresh"));
  ASSERT_TRUE(p.Save());
  engine::Prefs q;
  q.SetPath(path);
  ASSERT_EQ(q.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_FLOAT_EQ(q.GetFloat("Volume", 0), 0.5f);
}

TEST_F(PrefsTest, MissingFileIsAnEmptyStore) {
  engine::Prefs p;
  p.SetPath(path);
  EXPECT_EQ(p.Load(), engine::Prefs::LoadResult::Missing);
  EXPECT_EQ(p.Size(), 0u);
}

TEST_F(PrefsTest, CorruptFileIsMovedAsideWithAWarning) {
  for (const char* bad : {"{\"values\": {\"A\": {\"int\": 1}", "[]", "{\"values\": {\"A\": {\"int\": \"x\"}}}", "",
                          "{\"values\": {\"A\": {\"float\": 5e112}}}"}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(path) << bad;
    engine::Prefs p;
    p.SetPath(path);
    EXPECT_EQ(p.Load(), engine::Prefs::LoadResult::Corrupt) << bad;
    EXPECT_EQ(p.Size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(path + ".corrupt-1"));
    std::ifstream kept(path + ".corrupt-1");
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(content, bad);
    auto lines = ConsoleLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::HasSubstr("moved aside"));
  }
}

TEST_F(PrefsTest, SecondCorruptFileDoesNotOverwriteTheFirst) {
  std::ofstream(path) << "one";
  engine::Prefs p;
  p.SetPath(path);
  p.Load();
  std::ofstream(path) << "two";
  p.Load();
  EXPECT_TRUE(std::filesystem::exists(path + ".corrupt-1"));
  EXPECT_TRUE(std::filesystem::exists(path + ".corrupt-2"));
}

}  // namespace
}  // namespace enginetest
