// The first-run hint: on a fresh data folder it waits out of sight while the instruction panel
// is up, then reads "Aim at the pile", "Tap PICK", "Throw it away" as the player aims, picks and
// throws; after the throw it is gone and the stored flag keeps it gone on a restart and on the
// next launch (a new engine on the same data folder). Stopping half-way brings it back from
// the start next time. It is a label: a click on it reaches nothing and is not blocked.
#include "gameplay/FirstTimeHint.h"
#include "platform/engine/Prefs.h"
#include "platform/render/UiLayout.h"
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;
using gpfix::Level;
using gpfix::SceneParts;

SceneParts HintScene() {
  SceneParts p;
  p.items = gpfix::Prop("A", 0, 1.6f, 2) + "," + gpfix::Prop("B", 0.8f, 1.6f, 2.5f);
  p.roots = R"(,
    {"name": "Instructions"},
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "UIRect", "anchorMin": [0, 0],
       "anchorMax": [1, 1], "offsetMin": [0, 0], "offsetMax": [0, 0]}],
     "children": [{"name": "FirstTimeHint", "components": [{"type": "FirstTimeHint",
        "player": "/Player", "box": "/Canvas/FirstTimeHint/HintBox",
        "label": "/Canvas/FirstTimeHint/HintBox/HintText", "hideWhile": "/Instructions"}],
      "children": [{"name": "HintBox", "active": false, "components": [
          {"type": "UIRect", "offsetMin": [-170, -30], "offsetMax": [170, 30]},
          {"type": "Image", "color": "#101828d9", "blocksInput": false}],
        "children": [{"name": "HintText", "components": [{"type": "Text"}]}]}]}]})";
  return p;
}

class FirstTimeHintTest : public GameplayTest {
 protected:
  static std::string Text(Level& l) { return l.Comp<engine::Text>("HintText")->text; }
  static bool BoxShown(Level& l) {
    engine::SceneObject* box = l.world.FindAny("HintBox");
    return box && box->ActiveInHierarchy();
  }
  // Aims at A, picks it, turns away and throws it, checking the hint after each step.
  static void PlayTheThreeSteps(Level& l) {
    l.AimAt("A");
    l.Frames(2);
    EXPECT_EQ(Text(l), "Tap PICK");
    l.Invoke("PickButton");
    l.Frames(2);
    EXPECT_EQ(Text(l), "Throw it away");
    EXPECT_TRUE(BoxShown(l));
    l.AimAway();
    l.Invoke("ThrowButton");
    l.Frames(2);
  }
};

TEST_F(FirstTimeHintTest, AFreshPlayerIsTaughtEachStepThenNeverAgain) {
  Level l;
  {
    ASSERT_TRUE(l.Load(HintScene()));
    l.AimAway();
    l.Frames(2);
    EXPECT_TRUE(l.Obj("FirstTimeHint")->ActiveSelf());
    EXPECT_FALSE(BoxShown(l)) << "waits while the instruction panel is up";
    l.Obj("Instructions")->SetActive(false);
    l.Frames(2);
    EXPECT_TRUE(BoxShown(l));
    EXPECT_EQ(Text(l), "Aim at the pile");
    PlayTheThreeSteps(l);
    EXPECT_FALSE(l.Obj("FirstTimeHint")->ActiveSelf());
    EXPECT_EQ(l.world.engine().GetPrefs().GetInt("FirstTimeHint", 0), 1);

    // A restart (the scene loaded again) does not bring it back.
    ASSERT_TRUE(l.Load(HintScene()));
    l.Obj("Instructions")->SetActive(false);
    l.Frames(3);
    EXPECT_FALSE(l.Obj("FirstTimeHint")->ActiveSelf());
    EXPECT_FALSE(BoxShown(l));
  }
  // The flag was saved at once: the next launch reads it from the file.
  engine::Prefs next;
  next.SetPath((l.world.DataDir() / "prefs.json").string());
  ASSERT_EQ(next.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(next.GetInt("FirstTimeHint", 0), 1);
}

TEST_F(FirstTimeHintTest, StoppingHalfWayShowsItFromTheStartNextTime) {
  Level l;
  ASSERT_TRUE(l.Load(HintScene()));
  l.Obj("Instructions")->SetActive(false);
  l.AimAt("A");
  l.Frames(2);
  l.Invoke("PickButton");
  l.Frames(2);
  ASSERT_EQ(Text(l), "Throw it away");
  ASSERT_TRUE(l.Load(HintScene()));  // restart while holding
  l.Obj("Instructions")->SetActive(false);
  l.AimAway();
  l.Frames(2);
  EXPECT_TRUE(BoxShown(l));
  EXPECT_EQ(Text(l), "Aim at the pile");
  EXPECT_FALSE(l.world.engine().GetPrefs().HasKey("FirstTimeHint"));
  PlayTheThreeSteps(l);
  EXPECT_FALSE(l.Obj("FirstTimeHint")->ActiveSelf());
}

TEST_F(FirstTimeHintTest, ItNeverTakesAClick) {
  Level l;
  ASSERT_TRUE(l.Load(HintScene()));
  l.Obj("Instructions")->SetActive(false);
  l.Frames(2);
  ASSERT_TRUE(BoxShown(l));
  render::UiLayout layout = render::LayoutUi(l.world.engine(), 1280, 720);
  bool blocked = true;
  EXPECT_EQ(render::ButtonAt(layout, 640, 360, &blocked), nullptr);
  EXPECT_FALSE(blocked) << "a tap on the hint reaches the view behind it";
}

}  // namespace
