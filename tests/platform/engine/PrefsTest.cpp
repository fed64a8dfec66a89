// The prefs store: typed values, saving and loading, and recovery from a damaged file.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "platform/engine/Prefs.h"
#include "tests/platform/engine/Recorder.h"

namespace enginetest {
namespace {

// Exercises the prefs store against real files in a folder that each test gets empty. Usually one
// store saves and a second one loads the same path, so the checks see what reached the disk and
// not what the first still holds in memory. Loading answers Loaded, Missing or Corrupt, and a
// corrupt file is renamed with a numbered ".corrupt-" ending. Tests that ask whether a save wrote
// at all compare inode numbers, since a written save puts a new file in place of the old one.
class PrefsTest : public EngineTest {
 protected:
  void SetUp() override {
    // This override replaces the base fixture's set-up, so that has to be called by name.
    EngineTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("nh-prefs-" + std::to_string(getpid()));
    // Process ids are reused, so a folder left by an earlier run may exist. Old files in it would
    // upset the tests that count on numbering from ".corrupt-1".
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
  // The quotes, the line break and the trailing blank must all survive the trip through JSON.
  EXPECT_EQ(q.GetString("Name"), "needle \"quoted\" \n ");
  EXPECT_FALSE(q.HasKey("Gone"));
  // A key of another type answers the fallback.
  EXPECT_EQ(q.GetInt("Volume", 7), 7);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps only the permission bits: the owner may read and write, and nobody else has
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(PrefsTest, NonFiniteFloatIsRefusedAndTheStoreStillSavesAndLoads) {
  engine::Prefs p;
  p.SetPath(path);
  p.SetFloat("Volume", 0.5f);
  // JSON has no way to write infinity or NaN. Refusing them when set leaves an existing key at its
  // old value and creates no new key.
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
  // A file that does not exist is told apart from a damaged one.
  EXPECT_EQ(p.Load(), engine::Prefs::LoadResult::Missing);
  EXPECT_EQ(p.Size(), 0u);
}

TEST_F(PrefsTest, CorruptFileIsMovedAsideWithAWarning) {
  // In turn: an unclosed object, a root that is not an object, a value of the wrong type, an empty
  // file, and a number too large for a float.
  for (const char* bad :
       {"{\"values\": {\"A\": {\"int\": 1}", "[]", "{\"values\": {\"A\": {\"int\": \"x\"}}}", "",
        "{\"values\": {\"A\": {\"float\": 5e112}}}"}) {
    // Each pass starts from an empty folder, so the file moved aside is number 1 every time.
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
    // The damaged content is kept byte for byte, so it can still be examined or rescued.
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
  // The first load has moved the file away, so this creates a new one under the original name.
  std::ofstream(path) << "two";
  p.Load();
  EXPECT_TRUE(std::filesystem::exists(path + ".corrupt-1"));
  EXPECT_TRUE(std::filesystem::exists(path + ".corrupt-2"));
}

// The inode of the file: every save writes a new file and renames it over the old one.
ino_t Inode(const std::string& path) {
  struct stat st {};
  // Zero stands for a file that is not there.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(PrefsTest, TheEngineSavesAtTheEndOfAFrameThatChangedThemAndOnGoingToTheBackground) {
  engine::Prefs& p = e.GetPrefs();
  p.SetPath(path);
  Frames(1);
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing changed: nothing written";
  // Several changes in one frame: one save at its end, holding all of them.
  e.QueueInput([&] {
    p.SetInt("Coins", 100);
    p.SetInt("SELECTED_PET", 2);
    p.SetString("Name", "x");
  });
  Frames(1);
  // The save at the end of the frame has cleared the change mark.
  EXPECT_FALSE(p.Changed());
  engine::Prefs onDisk;
  onDisk.SetPath(path);
  ASSERT_EQ(onDisk.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(onDisk.GetInt("Coins"), 100);
  EXPECT_EQ(onDisk.GetString("Name"), "x");
  const ino_t saved = Inode(path);
  p.SetInt("Coins", 100);  // the same value: not a change
  Frames(3);
  // Three frames later the inode is the same, so none of them saved.
  EXPECT_EQ(Inode(path), saved);
  // Going to the background saves at once, without waiting for the frame's end.
  p.SetInt("Coins", 200);
  e.BroadcastAppPause(true);
  // No frame runs between the change and this load, so the new value can only have been written by
  // the pause call.
  ASSERT_EQ(onDisk.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(onDisk.GetInt("Coins"), 200);
}

// A save of the text the file already holds from this store writes nothing; anything done to
// the file since (rewritten, replaced, removed, touched) makes the save write it again.
TEST_F(PrefsTest, ASaveOfUnchangedTextWritesOnlyWhenTheFileIsNoLongerTheOneWritten) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> meddle;
    bool rewritten;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::string&) {}, false},
      {"rewritten in place", [](const std::string& f) { std::ofstream(f) << "{}"; }, true},
      {"removed", [](const std::string& f) { std::filesystem::remove(f); }, true},
      {"replaced by a copy",
       [](const std::string& f) {
         // The copy has the same bytes but is another file, so comparing contents alone would not
         // notice the exchange.
         std::filesystem::copy_file(f, f + ".copy");
         std::filesystem::rename(f + ".copy", f);
       },
       true},
      {"touched",
       [](const std::string& f) {
         // Only the modification time moves, by 5 seconds; the bytes and the inode stay as they
         // were.
         std::filesystem::last_write_time(
             f, std::filesystem::last_write_time(f) + std::chrono::seconds(5));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    engine::Prefs p;
    p.SetPath(path);
    p.SetInt("Coins", 100);
    p.SetString("Name", "x");
    ASSERT_TRUE(p.Save());
    const ino_t first = Inode(path);
    c.meddle(path);
    // Taken after the meddling, because replacing the file changes the inode by itself. Compared
    // with the first inode, that case would pass even if the save wrote nothing. For the removed
    // file this is 0.
    const ino_t before = Inode(path);
    // A value changed and set back in between: the text to save is the same.
    p.SetInt("Coins", 5);
    p.SetInt("Coins", 100);
    // Both ways of saving must report success even when they find nothing to write.
    ASSERT_TRUE(p.SaveIfChanged());
    ASSERT_TRUE(p.Save());
    if (c.rewritten) {
      EXPECT_NE(Inode(path), before);
    } else {
      EXPECT_EQ(Inode(path), first);
    }
    engine::Prefs onDisk;
    onDisk.SetPath(path);
    ASSERT_EQ(onDisk.Load(), engine::Prefs::LoadResult::Loaded);
    EXPECT_EQ(onDisk.GetInt("Coins"), 100);
    EXPECT_EQ(onDisk.GetString("Name"), "x");
    // A real change is always written.
    const ino_t kept = Inode(path);
    p.SetInt("Coins", 101);
    ASSERT_TRUE(p.Save());
    // Going from 100 to 101 changes the text, so this save has to write in every case, including
    // the one where the save before it was skipped.
    EXPECT_NE(Inode(path), kept);
  }
}

TEST_F(PrefsTest, AFailedSaveIsLoggedOnceAndTriedAgainAtTheNextChange) {
  engine::Prefs p;
  p.SetPath((dir / "missing-folder" / "sub" / "prefs.json").string());
  std::filesystem::create_directories(dir / "missing-folder");
  // A plain file sits where the path needs a folder, so the save can neither create that folder
  // nor write into it.
  std::ofstream(dir / "missing-folder" / "sub") << "a file where the folder should be";
  for (int i = 0; i < 3; ++i) {
    // Every pass sets a different value, so each one makes a new attempt, and all three fail.
    p.SetInt("Coins", i);
    EXPECT_FALSE(p.SaveIfChanged());
  }
  int errors = 0;
  for (const std::string& l : ConsoleLines())
    errors += l.find("Prefs could not be saved") != std::string::npos;
  // Three failures leave one line in the log, so a lasting fault does not flood the console.
  EXPECT_EQ(errors, 1);
  std::filesystem::remove(dir / "missing-folder" / "sub");
  p.SetInt("Coins", 7);
  // The test only removed the obstacle: the save creates the missing "sub" folder itself.
  EXPECT_TRUE(p.SaveIfChanged());
}

TEST_F(PrefsTest, AFileWithOneBadValueKeepsTheValidOnesAndIsMovedAside) {
  // Two of the four entries are unusable: "Bad" holds text where a number belongs, and 99999999999
  // does not fit a 32-bit int.
  const std::string bad =
      "{\"format\":1,\"values\":{\"Coins\":{\"int\":300},\"Bad\":{\"int\":\"x\"},"
      "\"Huge\":{\"int\":99999999999},\"Name\":{\"text\":\"kept\"}}}";
  std::ofstream(path) << bad;
  engine::Prefs p;
  p.SetPath(path);
  // Corrupt does not mean empty here: the result reports the damage while the readable values stay
  // in the store.
  EXPECT_EQ(p.Load(), engine::Prefs::LoadResult::Corrupt);
  EXPECT_EQ(p.GetInt("Coins"), 300);
  EXPECT_EQ(p.GetString("Name"), "kept");
  EXPECT_FALSE(p.HasKey("Bad"));
  EXPECT_FALSE(p.HasKey("Huge"));
  EXPECT_TRUE(p.Changed()) << "the carried-over values are written back by the next save";
  std::ifstream kept(path + ".corrupt-1");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), bad);
  EXPECT_THAT(ConsoleLines().back(), ::testing::HasSubstr("kept its 2 valid values"));
  // Loading moved the file aside, so until this save the two rescued values are not stored under
  // the original name.
  ASSERT_TRUE(p.SaveIfChanged());
  engine::Prefs again;
  again.SetPath(path);
  EXPECT_EQ(again.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(again.Size(), 2u);
}

TEST_F(PrefsTest, OnlyTheNewestCorruptFilesAreKept) {
  for (int i = 0; i < 7; ++i) {
    std::ofstream(path) << "broken " << i;
    // A new store in each pass means the next number has to come from the files in the folder, not
    // from a counter in memory.
    engine::Prefs p;
    p.SetPath(path);
    EXPECT_EQ(p.Load(), engine::Prefs::LoadResult::Corrupt);
  }
  std::vector<std::string> names;
  for (auto& f : std::filesystem::directory_iterator(dir))
    names.push_back(f.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  // Seven loads give the numbers 1 to 7, and the three highest stay. Numbering goes on upwards
  // after old files are dropped, so the highest number is the newest: number 7 holds the text of
  // the last pass, i = 6.
  EXPECT_EQ(names, (std::vector<std::string>{"prefs.json.corrupt-5", "prefs.json.corrupt-6",
                                             "prefs.json.corrupt-7"}));
  std::ifstream newest(path + ".corrupt-7");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(newest)), {}), "broken 6");
}

TEST_F(PrefsTest, StaleTempFilesOfKilledRunsAreRemovedAtLoad) {
  std::ofstream(path + ".tmp.12345") << "half a save";
  std::ofstream(path + ".tmp.99") << "";
  std::ofstream(dir / "other.tmp.1") << "not ours";
  engine::Prefs p;
  p.SetPath(path);
  // The leftover is not used in place of the missing file, since it may hold only part of a save.
  EXPECT_EQ(p.Load(), engine::Prefs::LoadResult::Missing);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp.12345"));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp.99"));
  // Only names that begin with this store's own file name are cleared; another file's temporary
  // stays.
  EXPECT_TRUE(std::filesystem::exists(dir / "other.tmp.1"));
}

TEST_F(PrefsTest, DeepNestingAndAnOversizedFileAreRefusedWithoutCrashing) {
  // 200,000 nested arrays in a value (400 KB): refused by the nesting limit, named by path.
  std::ofstream(path) << "{\"values\":{\"K\":{\"int\":" << std::string(200000, '[')
                      << std::string(200000, ']') << "}}}";
  engine::Prefs p;
  p.SetPath(path);
  EXPECT_EQ(p.Load(), engine::Prefs::LoadResult::Corrupt);
  // The three enclosing objects use up three of the 64 levels, so the limit is reached inside the
  // arrays and the reported path runs on into them.
  EXPECT_THAT(ConsoleLines().back(), ::testing::HasSubstr("/values/K/int/0/0"));
  EXPECT_THAT(ConsoleLines().back(), ::testing::HasSubstr("nested deeper than 64 levels"));
  {
    // The block ends the stream's life, which flushes and closes the file before it is loaded.
    std::ofstream big(path);
    // The text value alone is as long as the cap, so the JSON around it pushes the file just over.
    big << "{\"values\":{\"K\":{\"text\":\"" << std::string(engine::Prefs::kMaxFileBytes, 'x')
        << "\"}}}";
  }
  EXPECT_EQ(p.Load(), engine::Prefs::LoadResult::Corrupt);
  EXPECT_THAT(ConsoleLines().back(), ::testing::HasSubstr("larger than 4 MiB"));
}

}  // namespace
}  // namespace enginetest
