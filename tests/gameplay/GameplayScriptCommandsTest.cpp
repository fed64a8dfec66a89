// The session-script queries on the player's hands: expect-hold and expect-target pass on the
// right name (or none), fail with a message naming what is there, and reject bad use.
#include "qa/CommandTable.h"
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;
using gpfix::Level;
using gpfix::Prop;
using gpfix::SceneParts;

// Runs script commands by name against a loaded level and compares both the returned flag and the
// exact error text. The test with a player aims at A first, so its table sees a target and an
// empty hand, then presses pick and asks again with the answers swapped. Each test builds its own
// Level, while the commands come from one shared table.
class GameplayScriptCommandsTest : public GameplayTest {};

struct CommandCase {
  const char* command;
  std::vector<std::string> args;
  bool ok;
  const char* error;
};

// An unknown command is recorded as a test failure and returns false, so the null pointer is not
// followed. The ok and error fields are left for the caller to compare.
bool RunCommand(Level& level, const CommandCase& c, std::string& error) {
  const qa::ScriptCommand* cmd = qa::CommandTable::Instance().Find(c.command);
  EXPECT_NE(cmd, nullptr) << c.command;
  return cmd && cmd->run(level.world.engine(), c.args, error);
}

TEST_F(GameplayScriptCommandsTest, HoldAndTargetQueries) {
  Level level;
  SceneParts parts;
  parts.items = Prop("A", 0, 1.6f, 3) + "," + Prop("B", 1.5f, 1.6f, 3);
  ASSERT_TRUE(level.Load(parts));
  level.AimAt("A");
  level.Frames(2);
  const CommandCase aiming[] = {
      {"expect-target", {"A"}, true, ""},
      {"expect-target", {"B"}, false, "the player's target is A, not B"},
      {"expect-hold", {"none"}, true, ""},
      {"expect-hold", {"A"}, false, "the player's hold is none, not A"},
      {"expect-hold", {}, false, "expected one name (or none) after expect-hold"},
      {"expect-target", {"A", "B"}, false, "expected one name (or none) after expect-target"},
  };
  for (const CommandCase& c : aiming) {
    SCOPED_TRACE(std::string(c.command) + " " + (c.args.empty() ? "" : c.args[0]));
    std::string error;
    EXPECT_EQ(RunCommand(level, c, error), c.ok);
    EXPECT_EQ(error, c.error);
  }
  level.Invoke("PickButton");
  std::string error;
  // No frame runs after the click, so the pick itself must already have changed both the hand and
  // the target.
  EXPECT_TRUE(RunCommand(level, {"expect-hold", {"A"}, true, ""}, error)) << error;
  EXPECT_TRUE(RunCommand(level, {"expect-target", {"none"}, true, ""}, error)) << error;
}

TEST_F(GameplayScriptCommandsTest, WithoutAPlayerTheQueriesFail) {
  Level level;
  ASSERT_TRUE(level.Load(R"({"name": "Empty", "objects": []})"));
  std::string error;
  // With a player whose hands are empty "none" would pass, so this failure can only come from the
  // absent player.
  EXPECT_FALSE(RunCommand(level, {"expect-hold", {"none"}, false, ""}, error));
  EXPECT_EQ(error, "no player in the loaded scenes");
}

}  // namespace
