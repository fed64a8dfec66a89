// Scene files and scene loads: errors name the file and JSON path and load nothing; single
// loads replace non-persistent objects; background loads hold activation back.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/engine/Ui.h"
#include "tests/platform/engine/Recorder.h"

namespace enginetest {
namespace {

// Drives scene loading in three ways: JSON text given to Load, scene files read at once by
// LoadNow, and LoadScene or LoadSceneAsync, whose effect shows after frames have run. The tests
// compare the shared journal, where component hooks and the "loaded" notice form one sequence,
// with the objects the engine can still find. BadScene pairs a faulty text with a part of its
// error message, and SceneErrorTest runs once for each pair.
struct BadScene {
  const char* json;
  const char* error;  // part of the message
};

class SceneErrorTest : public EngineTest, public ::testing::WithParamInterface<BadScene> {};

TEST_P(SceneErrorTest, ReportsWhereAndLoadsNothing) {
  // A good scene goes in first, so that the failing load has something it could wrongly destroy.
  ASSERT_TRUE(Load(
      R"({"objects": [ {"name": "Old", "components": [ {"type": "Recorder", "id": "old"} ]} ]})"));
  std::string error;
  EXPECT_FALSE(Load(GetParam().json, &error));
  EXPECT_THAT(error, ::testing::HasSubstr(GetParam().error));
  EXPECT_THAT(error, ::testing::StartsWith("fixture.json: "));
  // The old scene stays; nothing of the bad one exists; no hook of it ran.
  ASSERT_EQ(e.Objects().size(), 1u);
  EXPECT_EQ(e.Objects()[0]->Name(), "Old");
  // A Recorder from the faulty text has another id or none, so a hook of it would leave an entry
  // without the "old:" prefix.
  for (auto& s : Journal()) EXPECT_THAT(s, ::testing::StartsWith("old:"));
}

// List positions in the expected paths count from 0. The two Button rows show that a click
// handler's target and method name are checked while loading, not at the first click.
INSTANTIATE_TEST_SUITE_P(
    Table, SceneErrorTest,
    ::testing::Values(
        BadScene{"{not json", "not valid JSON"},
        BadScene{R"({"objects": 3})", "/objects: expected a list"},
        BadScene{R"({"objects": [ {"tag": "x"} ]})", "/objects/0/name"},
        BadScene{R"({"objects": [ {"name": "A", "components": [ {"type": "Nope"} ]} ]})",
                 "/objects/0/components/0/type: unknown component type \"Nope\""},
        BadScene{
            R"({"objects": [ {"name": "A", "components": [ {"type": "Recorder", "idd": "x"} ]} ]})",
            "/objects/0/components/0/idd: unknown field"},
        BadScene{
            R"({"objects": [ {"name": "A", "components": [ {"type": "Recorder", "id": 5} ]} ]})",
            "/objects/0/components/0/id: expected a text"},
        BadScene{R"({"objects": [ {"name": "A", "children": [ {"name": "B",
                   "components": [ {"type": "Button", "onClick": [ {"target": "/A/Missing", "method": "Ping"} ]} ]} ]} ]})",
                 "/objects/0/children/0/components/0/onClick/0: no object at path \"/A/Missing\""},
        BadScene{R"({"objects": [ {"name": "A", "components": [ {"type": "Recorder"},
                   {"type": "Button", "onClick": [ {"target": "/A", "method": "Pong"} ]} ]} ]})",
                 "no handler \"Pong\""},
        BadScene{R"({"objects": [ {"name": "A", "layer": "NoSuchLayer"} ]})", "/objects/0/layer"},
        BadScene{R"({"objects": [ {"name": "A", "position": [1, 2]} ]})",
                 "/objects/0/position: expected [x, y, z]"},
        BadScene{R"({"objects": [], "extra": 1})", "/extra: unknown field"}));

TEST_F(EngineTest, SceneEventsCallHandlersWithArguments) {
  ASSERT_TRUE(Load(R"({"objects": [
    {"name": "Target", "components": [ {"type": "Recorder", "id": "t"} ]},
    {"name": "Hidden", "active": false},
    {"name": "Btn", "components": [ {"type": "Button", "onClick": [
        {"target": "/Target", "method": "Ping"},
        {"target": "/Target", "method": "Count", "arg": 7},
        {"target": "/Hidden", "method": "SetActive", "arg": true} ]} ]} ]})"));
  // Loading has already written entries such as "t:create"; they are dropped so that the exact
  // match below sees the click alone.
  Journal().clear();
  engine::Button* b = e.FindActiveObject("Btn")->GetComponent<engine::Button>();
  ASSERT_TRUE(b->Click());
  EXPECT_THAT(Journal(), ::testing::ElementsAre("t:ping", "t:count7"));
  // Hidden has no Recorder to write to the journal, so finding it among the active objects is the
  // proof that the third handler ran with its true argument.
  EXPECT_NE(e.FindActiveObject("Hidden"), nullptr);
  // A button on an inactive object takes no click.
  b->Object().SetActive(false);
  EXPECT_FALSE(b->Click());
}

TEST_F(EngineTest, ButtonListenersAreRemovedById) {
  engine::SceneObject* o = e.CreateObject("B");
  auto* b = o->AddComponent<engine::Button>();
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    // Removal comes first in each round, and in round one there is nothing to remove yet. After
    // three rounds one listener is left, so one click raises n to 1.
    b->onClick.RemoveListener({this, "Handler"});
    b->onClick.AddListener({this, "Handler"}, [&n] { ++n; });
  }
  EXPECT_EQ(b->onClick.ListenerCount({this, "Handler"}), 1u);
  b->Click();
  EXPECT_EQ(n, 1);
}

class SceneLoadTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first: it registers the component types that the scene files name
    // and clears the journal.
    EngineTest::SetUp();
    // The process id in the folder name keeps test processes running at the same time from
    // overwriting or deleting each other's files.
    dir = std::filesystem::temp_directory_path() / ("nh-scenes-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // recordFrames is false in these scenes so that frames add no ":frame" entries and the tests
    // can list the journal exactly.
    Write("First", R"({"name": "First", "objects": [
        {"name": "Keep", "persistent": true, "components": [ {"type": "Recorder", "id": "keep", "recordFrames": false} ]},
        {"name": "Temp", "components": [ {"type": "Recorder", "id": "temp", "recordFrames": false} ]} ]})");
    Write("Second", R"({"name": "Second", "objects": [
        {"name": "New", "components": [ {"type": "Recorder", "id": "new", "recordFrames": false} ]} ]})");
    e.Scenes().SetSceneFolder(dir.string());
    // The notice goes into the same journal as the hooks, which makes its place after "new:create"
    // testable.
    e.Scenes().Subscribe({this, "loaded"}, [this](const std::string& name, engine::LoadSceneMode) {
      Journal().push_back("loaded:" + name);
    });
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // a load reads it.
    std::ofstream(dir / (name + ".json")) << text;
  }
  std::filesystem::path dir;
};

TEST_F(SceneLoadTest, SingleLoadReplacesAllButPersistentObjectsAtEndOfFrame) {
  ASSERT_TRUE(e.Scenes().LoadNow("First"));
  // One frame lets the first-frame hooks of scene First run before the journal is cleared;
  // otherwise their entries could mix with those of the switch.
  Frames(1);
  Journal().clear();
  e.Scenes().LoadScene("Second");
  EXPECT_NE(e.FindActiveObject("Temp"), nullptr);  // not before the end of the frame
  Frames(1);
  // The old object goes before the new one is created, and the notice comes last. No "keep:" entry
  // appears, so the persistent object was neither destroyed nor built again.
  EXPECT_THAT(Journal(), ::testing::ElementsAre("temp:destroy", "new:create", "loaded:Second"));
  EXPECT_EQ(e.FindActiveObject("Temp"), nullptr);
  EXPECT_NE(e.FindActiveObject("Keep"), nullptr);
  EXPECT_EQ(e.Scenes().ActiveSceneName(), "Second");
}

TEST_F(SceneLoadTest, BackgroundLoadWaitsForActivation) {
  ASSERT_TRUE(e.Scenes().LoadNow("First"));
  e.Scenes().SetArtificialLoadTime("Second", 0.5);
  auto op = e.Scenes().LoadSceneAsync("Second");
  op->allowSceneActivation = false;
  // 15 frames of 1/60 s are 0.25 s, half of the artificial 0.5 s, so progress must lie between the
  // two bounds.
  Frames(15);
  EXPECT_GT(op->progress, 0.3f);
  EXPECT_LT(op->progress, 0.9f);
  Frames(60);
  // By now 75 frames, or 1.25 s, have passed, well over the load time. Progress rests at 0.9 and
  // the old scene stays active for as long as activation is held back.
  EXPECT_FLOAT_EQ(op->progress, 0.9f);
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(e.Scenes().ActiveSceneName(), "First");
  op->allowSceneActivation = true;
  Frames(1);
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(e.Scenes().ActiveSceneName(), "Second");
}

TEST_F(SceneLoadTest, TwoRequestsBeforeTheLoadGiveOneScene) {
  ASSERT_TRUE(e.Scenes().LoadNow("First"));
  Journal().clear();
  e.Scenes().LoadScene("Second");
  e.Scenes().LoadScene("Second");
  // Three frames rather than one, so that a second load, if the repeated request caused one, would
  // have time to show up as another "new:create".
  Frames(3);
  EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "new:create"), 1);
  std::vector<Recorder*> all;
  e.FindAll(all);
  EXPECT_EQ(all.size(), 2u);  // keep + new
}

TEST_F(SceneLoadTest, BrokenSceneFileKeepsTheCurrentScene) {
  ASSERT_TRUE(e.Scenes().LoadNow("First"));
  Write("Broken",
        R"({"objects": [ {"name": "X", "components": [ {"type": "Recorder", "id": 1} ]} ]})");
  e.Scenes().LoadScene("Broken");
  Frames(1);
  EXPECT_EQ(e.Scenes().ActiveSceneName(), "First");
  EXPECT_NE(e.FindActiveObject("Temp"), nullptr);
  // LoadScene returns before the file is read, so the error cannot reach the caller through a
  // string as with LoadNow; it is looked up in the console lines logged since SetUp.
  auto lines = ConsoleLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), ::testing::HasSubstr("Broken.json: /objects/0/components/0/id"));
}

// Going back and forth between scenes builds each one afresh from its file every time: the
// same file gives the same objects and field values, an edited file is read as edited (even
// at the same length), and a file that broke reports its error again and keeps the scene.
TEST_F(SceneLoadTest, LoadingTheSameFileAgainBuildsItAfreshAndAnEditedFileIsReadAsEdited) {
  // The ids are sorted so that the comparisons don't depend on the order in which FindAll returns
  // components. Scene First is not loaded in this test, so no persistent "keep" joins the lists.
  auto recorderIds = [this] {
    std::vector<Recorder*> all;
    e.FindAll(all);
    std::vector<std::string> ids;
    for (Recorder* r : all) ids.push_back(r->id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  Write("Third", R"({"objects": [
        {"name": "A", "components": [ {"type": "Recorder", "id": "a", "recordFrames": false} ]},
        {"name": "B", "components": [ {"type": "Recorder", "id": "b", "recordFrames": false} ]} ]})");
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(e.Scenes().LoadNow("Second"));
    EXPECT_EQ(recorderIds(), (std::vector<std::string>{"new"})) << "round " << round;
    ASSERT_TRUE(e.Scenes().LoadNow("Third"));
    EXPECT_EQ(recorderIds(), (std::vector<std::string>{"a", "b"})) << "round " << round;
    // The text of Third has no "name" field, so the expected name can only come from the one
    // passed to LoadNow.
    EXPECT_EQ(e.Scenes().ActiveSceneName(), "Third");
  }
  // The same length, one letter changed: "new" -> "nex".
  Write("Second", R"({"name": "Second", "objects": [
        {"name": "New", "components": [ {"type": "Recorder", "id": "nex", "recordFrames": false} ]} ]})");
  ASSERT_TRUE(e.Scenes().LoadNow("Second"));
  EXPECT_EQ(recorderIds(), (std::vector<std::string>{"nex"}));
  // The second round writes the same faulty text again: the error must come back in full, and
  // "nex" must still be there after both failures.
  for (int round = 0; round < 2; ++round) {
    Write(
        "Second",
        R"({"name": "Second", "objects": [ {"name": "New", "components": [ {"type": "Recorder", "id": 7} ]} ]})");
    std::string error;
    EXPECT_FALSE(e.Scenes().LoadNow("Second", &error));
    EXPECT_THAT(error, ::testing::HasSubstr("Second.json: /objects/0/components/0/id"));
    EXPECT_EQ(recorderIds(), (std::vector<std::string>{"nex"}));
  }
}

}  // namespace
}  // namespace enginetest
