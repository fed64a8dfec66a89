// Session scripts in the browser build (app/WebScript.h): a page parameter or a script names
// only files of the served script folder (no absolute path, URL or ".."), the "# args:" line
// takes what a browser run can honour and refuses the rest, commands a browser cannot run are
// refused with their line before anything runs, and every file a script names is fetched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Session.h"
#include "app/WebScript.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each row goes through CheckServedPath with ".nhs" as the required ending. The rows fix edges
// that are easy to lose: "testsx/x.nhs" and a bare "tests" are both refused, so the folder must
// match as a whole first segment, while "tests/.nhs" passes because a name may consist of the
// ending alone. "//example.com/..." must be reported as absolute or a URL, not as an empty segment
// like "tests//x.nhs".
TEST(WebScriptTest, ServedPathsStayInsideTheScriptFolder) {
  struct Case {
    const char* path;
    const char* why;  // nullptr: accepted
  } cases[] = {
      {"tests/e2e/menu_flow.nhs", nullptr},
      {"tests/ads/fixtures/StartupColdOnline.nhs", nullptr},
      {"tests/menu-flow_2.second.nhs", nullptr},
      {"", "no path given"},
      {"/tests/e2e/menu_flow.nhs", "an absolute path or a URL"},
      {"https://example.com/tests/x.nhs", "an absolute path or a URL"},
      {"//example.com/tests/x.nhs", "an absolute path or a URL"},
      {"tests/../data/x.nhs", "not a plain name (\"..\")"},
      {"tests/e2e/../../x.nhs", "not a plain name (\"..\")"},
      {"tests/./x.nhs", "not a plain name (\".\")"},
      {"tests//x.nhs", "not a plain name (\"\")"},
      {"tests/e2e/a b.nhs", "not a plain name"},
      {"tests/e2e/x.nhs?x=1", "not a plain name"},
      {"tests\\..\\x.nhs", "not a plain name"},
      {"data/scenes/x.nhs", "not in the served script folder"},
      {"testsx/x.nhs", "not in the served script folder"},
      {"tests", "not in the served script folder"},
      {"tests/e2e/menu_flow.json", "does not end in \".nhs\""},
      {"tests/.nhs", nullptr},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so a message left by an earlier row cannot satisfy a later one.
    std::string error;
    const bool ok = app::CheckServedPath(c.path, ".nhs", error);
    if (!c.why) {
      EXPECT_TRUE(ok) << c.path << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.path;
      // A substring match lets a row give only the telling part of the message.
      EXPECT_THAT(error, HasSubstr(c.why)) << c.path;
    }
  }
}

// The sample text puts a plain comment before the args line, so that line need not come first. Its
// --headless is accepted without a matching check below.
TEST(WebScriptTest, ArgsLineTakesWhatABrowserRunHonoursAndRefusesTheRest) {
  app::BrowserScriptArgs a;
  std::string error;
  ASSERT_TRUE(app::ParseBrowserScriptArgs(
      "# A comment\n# args: --headless --seed 7 --offline --scene GamePlay --settings "
      "tests/x/s.json\n# args: --seed 9\nwait 1\n",
      a, error))
      << error;
  EXPECT_EQ(a.seed, 7u);  // the first "# args:" line only
  EXPECT_TRUE(a.offline);
  EXPECT_EQ(a.scene, "GamePlay");
  EXPECT_EQ(a.settings, "tests/x/s.json");

  app::BrowserScriptArgs none;
  // Without the space after "#" the line is an ordinary comment: parsing succeeds and both fields
  // keep their defaults.
  EXPECT_TRUE(app::ParseBrowserScriptArgs("wait 1\n#args: --offline\n", none, error));
  EXPECT_FALSE(none.offline);
  EXPECT_FALSE(none.seed);

  // Options a browser run lacks, options with their value missing, and seeds that are not digits
  // throughout: "-1" fails on its sign, "12abc" on its tail.
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"# args: --data-dir /tmp/x\n", "--data-dir is not available in the browser build"},
      {"# args: --touch\n", "--touch is not available in the browser build"},
      {"# args: --seed\n", "--seed needs a value"},
      {"# args: --seed -1\n", "--seed -1 is not a number"},
      {"# args: --seed 12abc\n", "--seed 12abc is not a number"},
      {"# args: --scene\n", "--scene needs a value"},
  };
  for (const Case& c : cases) {
    // A new result for each row, so nothing parsed earlier carries over.
    app::BrowserScriptArgs b;
    EXPECT_FALSE(app::ParseBrowserScriptArgs(c.text, b, error)) << c.text;
    EXPECT_THAT(error, HasSubstr(c.why)) << c.text;
  }
}

// A served folder on disk: fetching copies a file of it into the local folder and records
// the path asked for.
class PrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::RegisterAllComponents();
    // The test's name is part of the path, so tests of this fixture running at the same time do
    // not share a folder. The removal below clears what an interrupted run left behind.
    base_ = std::filesystem::temp_directory_path() /
            ("nh-webscript-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_ / "served");
    std::filesystem::create_directories(base_ / "local");
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // Serving the same path again replaces its text. The temporary stream closes at the end of its
  // statement, so the file is complete before Prepare can read it.
  void Serve(const std::string& path, const std::string& text) {
    std::filesystem::path p = base_ / "served" / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  // Runs PrepareBrowserScript with a fetch that copies from "served" to "local" under the same
  // relative path. The results land in script_ and args_.
  bool Prepare(const std::string& path, std::string& error) {
    const std::filesystem::path served = base_ / "served", local = base_ / "local";
    auto fetch = [this, served, local](const std::string& p) {
      // Recorded before the existence check, so a request for a missing file is listed too, and an
      // empty list proves that nothing was asked for.
      fetched_.push_back(p);
      if (!std::filesystem::exists(served / p)) return false;
      std::filesystem::create_directories((local / p).parent_path());
      // Overwriting is needed because the refusal test fetches tests/c.nhs once per row; without
      // it the second copy would throw.
      std::filesystem::copy_file(served / p, local / p,
                                 std::filesystem::copy_options::overwrite_existing);
      return true;
    };
    return app::PrepareBrowserScript(path, local.string(), fetch, script_, args_, error);
  }

  std::filesystem::path base_;
  std::vector<std::string> fetched_;
  qa::Script script_;
  app::BrowserScriptArgs args_;
};

// Paths in commands are relative to the script's folder: "sub/two.json" in tests/a/one.nhs becomes
// tests/a/sub/two.json. Paths on the "# args:" line are already given from the served root.
TEST_F(PrepareTest, FetchesTheScriptAndEveryFileItNames) {
  Serve("tests/a/one.nhs",
        "# args: --scene tests/a/level.json --settings tests/a/settings.json --seed 3\n"
        "remote payload.json\nwait 1\nremote sub/two.json\nload sub/scene.json\nload GamePlay\n"
        "expect-scene GamePlay\n");
  Serve("tests/a/sub/scene.json", "{}");
  Serve("tests/a/level.json", "{}");
  Serve("tests/a/settings.json", "{}");
  Serve("tests/a/payload.json", "{}");
  Serve("tests/a/sub/two.json", "{}");
  std::string error;
  ASSERT_TRUE(Prepare("tests/a/one.nhs", error)) << error;
  // ElementsAre also checks the order: the script, then its commands' files as they appear, then
  // the scene and settings from the args line. "load GamePlay" adds nothing, being a scene name.
  EXPECT_THAT(fetched_,
              ElementsAre("tests/a/one.nhs", "tests/a/payload.json", "tests/a/sub/two.json",
                          "tests/a/sub/scene.json", "tests/a/level.json", "tests/a/settings.json"));
  EXPECT_EQ(script_.file, "tests/a/one.nhs");  // errors name the served path
  // Two remotes, one wait, two loads and one expect-scene; the args line is not counted.
  EXPECT_EQ(script_.lines.size(), 6u);
  EXPECT_EQ(args_.seed, 3u);
  EXPECT_EQ(args_.scene, "tests/a/level.json");
}

TEST_F(PrepareTest, ASceneNameIsPackagedAndNotFetched) {
  Serve("tests/b.nhs", "# args: --scene MainMenu\nframes 1\n");
  std::string error;
  ASSERT_TRUE(Prepare("tests/b.nhs", error)) << error;
  EXPECT_THAT(fetched_, ElementsAre("tests/b.nhs"));
  EXPECT_EQ(args_.scene, "MainMenu");
}

// A fault in a command is reported with its line number, so "focus lost" after "wait 1" gives
// ":2:". Faults in the args line and failed fetches name only the script. Usage errors and unknown
// commands come back the same way.
TEST_F(PrepareTest, RefusesWhatTheBrowserCannotDoBeforeAnythingRuns) {
  struct Case {
    const char* script;
    const char* why;
  } cases[] = {
      {"wait 1\nfocus lost\n",
       "script tests/c.nhs:2: focus is not available in the browser build: the page going "
       "hidden pauses"},
      {"screenshot menu.png\n",
       "script tests/c.nhs:1: screenshot is not available in the browser build"},
      {"remote /etc/passwd.json\n",
       "script tests/c.nhs:1: remote /etc/passwd.json: in the browser"},
      {"remote ../x.json\n", "script tests/c.nhs:1: remote ../x.json: in the browser"},
      {"remote https://example.com/x.json\n", "remote https://example.com/x.json: in the browser"},
      {"remote payload.txt\n", "does not end in \".json\""},
      {"load ../x.json\n", "script tests/c.nhs:1: load ../x.json: in the browser"},
      {"remote missing.json\n", "script tests/c.nhs: tests/missing.json cannot be fetched"},
      {"# args: --scene ../data/x.json\n", "script tests/c.nhs: # args: \"../data/x.json\""},
      {"# args: --scene tests/none.json\n", "tests/none.json cannot be fetched"},
      {"# args: --scene a/b\n", "--scene a/b is neither a scene name nor a served .json file"},
      {"# args: --settings /etc/settings.json\n", "an absolute path or a URL"},
      {"# args: --report x.html\n", "--report is not available in the browser build"},
      {"wait\n", "script tests/c.nhs:1: usage: wait SECONDS"},
      {"no-such-command\n", "unknown command \"no-such-command\""},
  };
  for (const Case& c : cases) {
    // Every row reuses one path, which is why the expected messages all name tests/c.nhs.
    Serve("tests/c.nhs", c.script);
    std::string error;
    fetched_.clear();
    EXPECT_FALSE(Prepare("tests/c.nhs", error)) << c.script;
    EXPECT_THAT(error, HasSubstr(c.why)) << c.script;
  }
}

TEST_F(PrepareTest, AScriptOutsideTheFolderOrMissingIsNotFetched) {
  std::string error;
  EXPECT_FALSE(Prepare("../secret.nhs", error));
  EXPECT_THAT(error, HasSubstr("not a plain name"));
  EXPECT_FALSE(Prepare("https://example.com/tests/x.nhs", error));
  EXPECT_THAT(error, HasSubstr("an absolute path or a URL"));
  // This must come before the next call, whose path is well formed and therefore does reach the
  // fetch.
  EXPECT_TRUE(fetched_.empty());
  EXPECT_FALSE(Prepare("tests/absent.nhs", error));
  // Compared whole: the script itself could not be read, so there is no line number to give.
  EXPECT_EQ(error, "script tests/absent.nhs: cannot be fetched");
}

}  // namespace
