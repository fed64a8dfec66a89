// The committed level and the autoplay player: GamePlay.json holds what the level needs (HUD
// buttons, camera, layers, a heap of props, breakables, a hidden needle), and the AutoPlayer
// clears the heap, breaks the pots on the way and picks the needle within the time limit.
#include <set>

#include "gameplay/AutoPlayer.h"
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;

class AutoPlayerTest : public GameplayTest {
 protected:
  bool LoadLevel() {
    std::string error;
    bool ok = world.engine().Scenes().LoadNow("GamePlay", &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  testsupport::TestWorld world;
};

TEST_F(AutoPlayerTest, CommittedLevelHasWhatTheGameNeeds) {
  ASSERT_TRUE(LoadLevel());
  engine::Engine& e = world.engine();
  EXPECT_EQ(e.Scenes().ActiveSceneName(), "GamePlay");
  EXPECT_EQ(e.LayerFromName("Default"), 0);
  EXPECT_EQ(e.LayerFromName("Ignore Raycast"), 2);
  EXPECT_EQ(e.LayerFromName("HoldItem"), 8);
  ASSERT_NE(e.MainCamera(), nullptr);
  auto* player = e.FindFirst<Playercontroller>();
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->holdPoint);
  EXPECT_EQ(player->Object().Tag(), "Player");
  for (const char* name : {"PickButton", "ThrowButton", "PauseButton"})
    EXPECT_NE(world.Find(name), nullptr) << name;

  std::vector<HaystackManager*> stacks;
  e.FindAll(stacks);
  ASSERT_EQ(stacks.size(), 1u);
  std::vector<PropItem*> props;
  stacks[0]->Object().GetComponentsInChildren(props, true);
  EXPECT_GE(props.size(), 150u);
  EXPECT_LE(props.size(), 300u);
  int breakables = 0;
  for (PropItem* p : props) {
    auto* h = p->Object().GetComponent<Hitobjects>();
    ASSERT_NE(h, nullptr) << p->Object().Name();
    if (h->itemType != Hitobjects::ItemType::Breakable) continue;
    ++breakables;
    engine::SceneObject* broken = p->Object().Child(0);
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->ActiveSelf());
    EXPECT_GE(broken->ChildCount(), 2u);
  }
  EXPECT_GE(breakables, 3);
  ASSERT_TRUE(stacks[0]->needleObject);
  EXPECT_EQ(stacks[0]->needleObject->Tag(), "Needle");
  EXPECT_NE(stacks[0]->needleObject->GetComponent<Hitobjects>(), nullptr);

  world.Frames(1);
  EXPECT_FALSE(stacks[0]->needleObject->ActiveSelf());
  EXPECT_TRUE(world.Logged("Haystack mein total props: " + std::to_string(props.size())));
}

TEST_F(AutoPlayerTest, PlaysTheCommittedLevelToTheNeedle) {
  ASSERT_TRUE(LoadLevel());
  AutoPlayer* bot = AutoPlayer::Attach(world.engine());
  const int kMaxFrames = 600 * 60;  // ten minutes of game time at 60 frames a second
  int frames = 0;
  while (frames < kMaxFrames && !world.Logged("Needle found! Level Complete.")) {
    world.Frames(60);
    frames += 60;
  }
  ASSERT_TRUE(world.Logged("Needle found! Level Complete.")) << "after " << frames / 60 << " s";
  EXPECT_TRUE(bot->Finished());
  EXPECT_TRUE(world.Logged("Saare props hat gaye! Needle active ho gayi."));
  EXPECT_EQ(world.Count("Needle found! Level Complete."), 1);
  EXPECT_GE(world.CountContaining("Breakable item hit!"), 3);
  world.Frames(60);                                      // the short celebration comes first
  EXPECT_NE(world.Find("LevelCompletePanel"), nullptr);  // the scene's win screen
  EXPECT_EQ(world.Count("Needle found! Level Complete."), 1);
  // Every prop was counted exactly once.
  std::set<std::string> counts;
  for (const std::string& line : world.Lines()) {
    if (line.rfind("Prop pick hua (", 0) == 0) {
      EXPECT_TRUE(counts.insert(line).second) << line;
    }
  }
  RecordProperty("game_seconds", frames / 60);
}

TEST_F(AutoPlayerTest, WaitsOutsideTheGameplayScene) {
  AutoPlayer* bot = AutoPlayer::Attach(world.engine());
  EXPECT_EQ(AutoPlayer::Attach(world.engine()), bot);  // one player, however often attached
  ASSERT_TRUE(world.Load(R"({"name": "MainMenu", "objects": [{"name": "Menu"}]})"));
  world.Frames(30);
  EXPECT_FALSE(bot->Finished());
  EXPECT_EQ(bot->Picks(), 0);
  // It is kept across scene loads and takes up the level once it is there.
  ASSERT_TRUE(LoadLevel());
  world.Seconds(20);
  EXPECT_GT(bot->Picks(), 3);
}

}  // namespace
