// The core commands that move things and end the run: `teleport` moves the player or a body
// with its physics (not only its transform), `load FILE.json` takes a fixture scene only from the
// script's own folder, and `quit` runs the quit hooks once while the script goes on checking.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/physics/Raycast.h"
#include "platform/physics/Rigidbody.h"
#include "qa/Script.h"
#include "tests/app/ProgramFixture.h"
#include "tests/support/TestWorld.h"

namespace {

namespace fs = std::filesystem;

// Parses and runs `text` as the script file `file`; the "script ...: message" line it printed
// (empty when it passed) and its exit code.
struct Outcome {
  int code = 0;
  std::string error;
};
Outcome RunScript(testsupport::TestWorld& world, const std::string& text,
                  const std::string& file = "t.nhs") {
  qa::Script script;
  std::string error;
  if (!qa::ParseScript(text, file, script, error)) return {2, error};
  qa::ScriptRunner runner(world.engine(), script,
                          [&world](double dt) { world.engine().Frame(dt); });
  world.ClearLog();
  Outcome out;
  out.code = runner.Run();
  for (const std::string& line : world.Lines())
    if (line.rfind("script ", 0) == 0) out.error = line;
  return out;
}

constexpr const char* kLevel = R"({
  "name": "Teleports",
  "layers": {"8": "HoldItem"},
  "objects": [
    {"name": "Floor", "position": [0, -0.1, 0], "scale": [40, 0.2, 40],
     "components": [{"type": "BoxCollider"}]},
    {"name": "Player", "layer": 2, "position": [0, 0, -5],
     "components": [{"type": "FirstPersonController"},
                    {"type": "Playercontroller", "playerCamera": "/Player/Eye"},
                    {"type": "CapsuleCollider", "radius": 0.35, "height": 1.8,
                     "center": [0, 0.9, 0]}],
     "children": [{"name": "Eye", "tag": "MainCamera", "position": [0, 1.6, 0],
                   "components": [{"type": "Camera"}]}]},
    {"name": "Box", "position": [0, 0.5, 0],
     "components": [{"type": "BoxCollider"}, {"type": "Rigidbody"}]},
    {"name": "Sign", "position": [2, 1, 2], "components": [{"type": "MeshRenderer"}]}
  ]
})";

// What a downward ray from high above (x, z) hits first.
std::string HitBelow(engine::Engine& e, float x, float z) {
  physics::RaycastHit hit;
  if (!physics::Raycast(e, {{x, 10, z}, {0, -1, 0}}, 20, -1, hit)) return "nothing";
  return hit.object.Get() ? hit.object.Get()->Name() : "?";
}

TEST(Teleport, MovesThePlayersBodyAndViewNotOnlyItsTransform) {
  testsupport::TestWorld world;
  ASSERT_TRUE(world.Load(kLevel));
  world.Frames(2);
  ASSERT_EQ(HitBelow(world.engine(), 0, -5), "Player");
  Outcome out = RunScript(world,
                          "teleport player 6 0 4\n"
                          "expect-transform Player position 6 0 4\n"
                          "expect-transform Eye position 6 1.6 4\n"
                          "frames 2\n"
                          "expect-transform Player position 6 0 4\n");
  EXPECT_EQ(out.code, 0) << out.error;
  // The capsule went with it: rays find it at the new place and no longer at the old one.
  EXPECT_EQ(HitBelow(world.engine(), 6, 4), "Player");
  EXPECT_EQ(HitBelow(world.engine(), 0, -5), "Floor");
  // By its object's name the player moves the same way.
  out = RunScript(world,
                  "teleport Player -3 0 1\nframes 1\nexpect-transform Player position -3 0 1\n");
  EXPECT_EQ(out.code, 0) << out.error;
  EXPECT_EQ(HitBelow(world.engine(), -3, 1), "Player");
}

TEST(Teleport, SetsADynamicBodyDownWithoutItsSpeed) {
  testsupport::TestWorld world;
  ASSERT_TRUE(world.Load(kLevel));
  world.Frames(2);
  world.Find("Box")->GetComponent<physics::Rigidbody>()->SetVelocity({30, 0, 0});
  world.Frames(1);
  Outcome out = RunScript(world, "teleport Box 5 3 -2\nframes 1\n");
  EXPECT_EQ(out.code, 0) << out.error;
  // One frame later it is where it was put (fallen a few millimetres), not where its old pose
  // or its old speed would carry it.
  engine::Vec3 p = world.Find("Box")->Position();
  EXPECT_NEAR(p.x, 5, 1e-3);
  EXPECT_NEAR(p.z, -2, 1e-3);
  EXPECT_GT(p.y, 2.9f);
  EXPECT_LE(p.y, 3.0f);
  EXPECT_EQ(HitBelow(world.engine(), 5, -2), "Box");
  // It falls from there onto the floor.
  world.Seconds(2);
  EXPECT_NEAR(world.Find("Box")->Position().y, 0.5f, 0.05f);
  EXPECT_NEAR(world.Find("Box")->Position().x, 5, 0.05f);
}

TEST(Teleport, RefusesWhatItCannotMove) {
  testsupport::TestWorld world;
  ASSERT_TRUE(world.Load(kLevel));
  struct Case {
    const char* line;
    const char* error;
  };
  for (const Case& c : {
           Case{"teleport Sign 1 2 3",
                "\"Sign\" has no physics body (teleport moves the player or an object with a "
                "rigid body or a collider)"},
           Case{"teleport Nobody 1 2 3", "no active object named \"Nobody\""},
           Case{"teleport player 1 two 3", "\"two\" is not a number"},
       }) {
    Outcome out = RunScript(world, std::string("log x\n") + c.line + "\n");
    EXPECT_EQ(out.code, 1) << c.line;
    EXPECT_EQ(out.error, std::string("script t.nhs:2: ") + c.error);
  }
  EXPECT_NEAR(world.Find("Player")->Position().z, -5, 1e-6);  // nothing moved
  qa::Script s;
  std::string error;
  EXPECT_FALSE(qa::ParseScript("teleport player 1 2\n", "t.nhs", s, error));
  EXPECT_EQ(error, "t.nhs:1: usage: teleport NAME|player X Y Z");
  ASSERT_TRUE(world.Load(R"({"name": "Empty", "objects": []})"));
  Outcome out = RunScript(world, "teleport player 1 2 3\n");
  EXPECT_EQ(out.error, "script t.nhs:1: no player in the loaded scenes");
}

// A script folder with a fixture scene in it, and things around it that must stay out of reach.
class LoadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("nh-load-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "scripts" / "levels");
    fs::create_directories(root / "outside");
    Write(root / "scripts" / "levels" / "near.json",
          R"({"name": "Near", "objects": [{"name": "N"}]})");
    Write(root / "outside" / "far.json", R"({"name": "Far", "objects": [{"name": "F"}]})");
    Write(root / "scripts" / "broken.json", R"({"name": "Broken", "objects": [{"nmae": "x"}]})");
    fs::create_directories(root / "scripts" / "folder.json");
    fs::create_symlink(root / "outside" / "far.json", root / "scripts" / "far.json");
    fs::create_directory_symlink(root / "outside", root / "scripts" / "out");
    fs::create_symlink(root / "scripts" / "levels" / "near.json", root / "scripts" / "alias.json");
    script = (root / "scripts" / "s.nhs").string();
  }
  void TearDown() override { fs::remove_all(root); }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  fs::path root;
  std::string script;
};

TEST_F(LoadFixture, LoadsASceneFileByItsPathFromTheScriptsFolder) {
  testsupport::TestWorld world;
  ASSERT_TRUE(world.Load(R"({"name": "Here", "objects": [{"name": "H"}]})"));
  Outcome out = RunScript(world,
                          "load levels/near.json\nexpect-scene Near\nexpect-active N\n"
                          "expect-inactive H\nload alias.json\nexpect-scene Near\n",
                          script);
  EXPECT_EQ(out.code, 0) << out.error;
}

TEST_F(LoadFixture, RefusesPathsThatLeaveTheScriptsFolder) {
  testsupport::TestWorld world;
  ASSERT_TRUE(world.Load(R"({"name": "Here", "objects": [{"name": "H"}]})"));
  std::string far = (root / "outside" / "far.json").string();
  struct Case {
    std::string path, error;
  };
  for (const Case& c : std::vector<Case>{
           {far, "\"" + far +
                     "\": an absolute path is refused; name the file relative to the "
                     "script's folder"},
           {"../outside/far.json",
            "\"../outside/far.json\": a \"..\" part is refused; the file must be in the script's "
            "folder"},
           {"levels/../levels/near.json",
            "\"levels/../levels/near.json\": a \"..\" part is refused; the file must be in the "
            "script's folder"},
           {"far.json", "\"far.json\" leads outside the script's folder (a symbolic link)"},
           {"out/far.json", "\"out/far.json\" leads outside the script's folder (a symbolic link)"},
           {"missing.json", "\"missing.json\": no such file in the script's folder"},
           {"folder.json", "\"folder.json\" is not a regular file"},
       }) {
    Outcome out = RunScript(world, "log x\nload " + c.path + "\nexpect-scene Here\n", script);
    EXPECT_EQ(out.code, 1) << c.path;
    EXPECT_EQ(out.error, "script " + script + ":2: " + c.error);
    EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "Here") << c.path;  // nothing loaded
    EXPECT_NE(world.Find("H"), nullptr) << c.path;
  }
  // A file of the folder with an error: the loader's message, and the scene stays.
  Outcome out = RunScript(world, "load broken.json\n", script);
  EXPECT_EQ(out.code, 1);
  EXPECT_NE(out.error.find(":1: load broken.json: "), std::string::npos) << out.error;
  EXPECT_NE(out.error.find("broken.json"), std::string::npos) << out.error;
  EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "Here");
}

// The whole program: `quit` runs the quit hooks (the ads object's "QUITTTTTTT" and the
// first-session mark it stores), the script then checks what they did, and the program's own
// shutdown afterwards does not run them a second time.
class QuitThenCheck : public apptest::ProgramFixture {
 protected:
  int RunLines(const std::string& lines, std::string& found) {
    std::string s = Write("s.nhs", lines);
    size_t from = engine::Console::TotalLines();
    int code = Run({"--headless", "--data-dir", (dir / "data").string(), "--script", s});
    quits = 0;
    found.clear();
    const auto& all = engine::Console::Lines();
    size_t first = engine::Console::FirstIndex();
    for (size_t i = from > first ? from - first : 0; i < all.size(); ++i) {
      if (all[i].text == "QUITTTTTTT") ++quits;
      if (all[i].text.rfind("script ", 0) == 0) found = all[i].text;
    }
    return code;
  }
  int quits = 0;
};

TEST_F(QuitThenCheck, QuitHookLinesAreCheckedAfterQuit) {
  std::string found;
  EXPECT_EQ(RunLines("wait 1\nexpect-no QUITTTTTTT\nquit\nexpect-exact QUITTTTTTT\n"
                     "expect-pref Firstsession 1\nlog after quit\n",
                     found),
            0)
      << found;
  EXPECT_EQ(quits, 1);
}

TEST_F(QuitThenCheck, OnlyChecksMayFollowAQuit) {
  std::string found;
  EXPECT_EQ(RunLines("wait 1\nquit\nexpect QUITTTTTTT\nwait 1\n", found), 1);
  EXPECT_NE(found.find("s.nhs:4: the application has quit: only checks (expect...) and log may "
                       "follow"),
            std::string::npos)
      << found;
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(RunLines("wait 1\nquit\nexpect no such line after quit\n", found), 1);
  EXPECT_NE(found.find("s.nhs:3: expected a console line containing \"no such line after quit\""),
            std::string::npos)
      << found;
}

}  // namespace
