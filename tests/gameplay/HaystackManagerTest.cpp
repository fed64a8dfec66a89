// The haystack's rule: props counted on the first frame (inactive ones and one on the haystack
// itself included), each prop reports once on its first parent change, the pile hides and the
// needle shows when the last one reports, and the cases that never reveal the needle.
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;
using gpfix::Level;
using gpfix::Prop;
using gpfix::SceneParts;
using Names = std::vector<std::string>;

// Builds haystack scenes as JSON, runs a frame so the props are counted, then moves objects with
// SetParent and reads the log and the active flags. The log is the main evidence: each report
// prints its running number and the total, so a double or lost report changes the text. Tests that
// compare the whole log usually clear it after the first frame, because the total is logged there.
// One test goes through the player's pick and throw buttons instead of moving props directly.
class HaystackManagerTest : public GameplayTest {};

// A haystack "Stack" with a pile and a needle, and the given props; no player, no HUD.
std::string Stack(const std::string& props, const std::string& stackComponents = "",
                  const std::string& fields =
                      R"("haystackVisual": "/Stack/Pile", "needleObject": "/Stack/Needle")",
                  const std::string& roots = "") {
  // Elsewhere lies inside the haystack and Away outside it, so a test can move a prop within the
  // pile or out of it. The pile, needle and Elsewhere always come first, so props are passed
  // without a leading comma, while stackComponents and roots must bring their own.
  return R"({"name": "H", "objects": [
    {"name": "Stack", "components": [{"type": "HaystackManager")" +
         (fields.empty() ? "" : ", " + fields) + "}" + stackComponents + R"(], "children": [
      {"name": "Pile"}, {"name": "Needle", "tag": "Needle"}, {"name": "Elsewhere"})" +
         (props.empty() ? "" : ", " + props) + R"(]},
    {"name": "Away"})" +
         roots + "]}";
}

// A bare prop without collider or body, enough for tests that move it by SetParent. The extra text
// starts with a comma, the children text does not.
std::string P(const std::string& name, const std::string& extra = "",
              const std::string& children = "") {
  return R"({"name": ")" + name + R"(")" + extra + R"(, "components": [{"type": "PropItem"}])" +
         (children.empty() ? "" : R"(, "children": [)" + children + "]") + "}";
}

TEST_F(HaystackManagerTest, CountsEveryPropOnceIncludingInactiveAndTheHaystackItself) {
  Level level;
  ASSERT_TRUE(
      level.Load(Stack(P("A") + "," + P("B", R"(, "active": false)") + "," +
                           R"({"name": "Group", "active": false, "children": [)" + P("C") + "]}",
                       R"(, {"type": "PropItem"})")));
  level.Frames(1);
  // Four is A, the inactive B, C under the inactive Group, and the haystack object's own PropItem.
  EXPECT_EQ(level.world.Lines(), Names{"Haystack mein total props: 4"});
  EXPECT_FALSE(level.Obj("Needle")->ActiveSelf());
  EXPECT_TRUE(level.Obj("Pile")->ActiveSelf());
}

TEST_F(HaystackManagerTest, LastReportHidesThePileAndShowsTheNeedle) {
  Level level;
  ASSERT_TRUE(level.Load(Stack(P("A") + "," + P("B"))));
  level.Frames(1);
  level.world.ClearLog();
  level.Obj("A")->SetParent(level.Obj("Away"));
  EXPECT_EQ(level.world.Lines(), Names{"Prop pick hua (1/2)"});
  EXPECT_FALSE(level.Obj("Needle")->ActiveSelf());
  // Becoming a root object counts like a move to Away. The needle has to appear within this call,
  // as no frame runs before the checks.
  level.Obj("B")->SetParent(nullptr);
  EXPECT_EQ(level.world.Lines(), (Names{"Prop pick hua (1/2)", "Prop pick hua (2/2)",
                                        "Saare props hat gaye! Needle active ho gayi."}));
  EXPECT_FALSE(level.Obj("Pile")->ActiveSelf());
  EXPECT_TRUE(level.Obj("Needle")->ActiveSelf());
}

TEST_F(HaystackManagerTest, AnyParentChangeCountsOnceDirectOrIndirect) {
  Level level;
  ASSERT_TRUE(level.Load(
      Stack(R"({"name": "Group", "children": [)" + P("A") + "," + P("B") + "]}," + P("C"))));
  level.Frames(1);
  level.world.ClearLog();
  // Moving the group re-parents its props indirectly: both report.
  level.Obj("Group")->SetParent(level.Obj("Elsewhere"));
  // One move of Group yields two reports out of three, and C is still outstanding.
  EXPECT_EQ(level.world.Lines(), (Names{"Prop pick hua (1/3)", "Prop pick hua (2/3)"}));
  // A prop that has reported never reports again, wherever it goes.
  level.Obj("A")->SetParent(level.Obj("Stack"));
  level.Obj("A")->SetParent(level.Obj("Away"));
  // Only C is left to report, so a repeated report from A would have logged 3/3 and revealed the
  // needle.
  EXPECT_EQ(level.world.Count("Prop pick hua (3/3)"), 0);
  EXPECT_FALSE(level.Obj("Needle")->ActiveSelf());
}

TEST_F(HaystackManagerTest, InactivePropReportsOnlyAfterActivationAndARemove) {
  Level level;
  ASSERT_TRUE(level.Load(Stack(P("A", R"(, "active": false)"))));
  level.Frames(1);
  level.world.ClearLog();
  level.Obj("A")->SetParent(level.Obj("Elsewhere"));  // inactive: no hook
  level.Obj("A")->SetActive(true);
  EXPECT_EQ(level.world.Lines(), Names{});
  // Moving back under the haystack still counts: what matters is the first parent change while
  // active, not leaving the pile. With a total of 1 it also ends the round.
  level.Obj("A")->SetParent(level.Obj("Stack"));
  EXPECT_EQ(level.world.Lines(),
            (Names{"Prop pick hua (1/1)", "Saare props hat gaye! Needle active ho gayi."}));
}

TEST_F(HaystackManagerTest, PickThrowAndPickAgainCountsOnce) {
  Level level;
  SceneParts parts;
  // No rigid body: the thrown prop stays where it was let go, so it can be aimed at again.
  parts.items = R"({"name": "A", "position": [0, 1.6, 3], "components": [{"type": "Hitobjects"},
      {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}, {"type": "PropItem"}]},)" +
                Prop("B", 5, 1.6f, 3);
  ASSERT_TRUE(level.Load(parts));
  // B stays in the pile to keep the total at 2, so a second report from A would show up as 2/2.
  // The asserts in the loop make sure A really is targeted and held in both rounds.
  for (int round = 0; round < 2; ++round) {
    level.AimAt("A");
    level.Frames(2);
    ASSERT_EQ(level.TargetName(), "A");
    level.Invoke("PickButton");
    ASSERT_EQ(level.HeldName(), "A");
    level.Invoke("ThrowButton");
  }
  EXPECT_EQ(level.world.Count("Prop pick hua (1/2)"), 1);
  // The exact line above could occur once beside a wrong 2/2, so this also counts reports with any
  // number.
  EXPECT_EQ(level.world.CountContaining("Prop pick hua"), 1);
}

TEST_F(HaystackManagerTest, NeverRevealsWhenEmptyOrWhenAPropSitsOnTheHiddenNeedle) {
  {
    SCOPED_TRACE("no props: the count is only tested when a prop reports");
    Level level;
    ASSERT_TRUE(level.Load(Stack("")));
    level.Frames(5);
    EXPECT_EQ(level.world.Lines(), Names{"Haystack mein total props: 0"});
    EXPECT_FALSE(level.Obj("Needle")->ActiveSelf());
    EXPECT_TRUE(level.Obj("Pile")->ActiveSelf());
  }
  {
    SCOPED_TRACE("a prop on the needle is counted but cannot be taken");
    Level level;
    std::string json = Stack(P("A"));
    // The searched text must match the needle's entry in Stack() character for character. If it is
    // not found, find returns npos and replace throws.
    json.replace(json.find(R"({"name": "Needle", "tag": "Needle"})"),
                 std::string(R"({"name": "Needle", "tag": "Needle"})").size(),
                 R"({"name": "Needle", "tag": "Needle", "components": [{"type": "PropItem"}]})");
    ASSERT_TRUE(level.Load(json));
    level.Frames(1);
    // Two is A plus the needle's own PropItem. The needle is hidden from the first frame on, so
    // its report never comes and the count stops at 1/2.
    EXPECT_TRUE(level.world.Logged("Haystack mein total props: 2"));
    level.Obj("A")->SetParent(nullptr);
    level.Frames(3);
    EXPECT_TRUE(level.world.Logged("Prop pick hua (1/2)"));
    EXPECT_FALSE(level.world.Logged("Saare props hat gaye! Needle active ho gayi."));
    EXPECT_FALSE(level.Obj("Needle")->ActiveSelf());
    EXPECT_TRUE(level.Obj("Pile")->ActiveSelf());
  }
}

TEST_F(HaystackManagerTest, PropWithoutHaystackWarnsAtCreationAndNeverReports) {
  Level level;
  ASSERT_TRUE(level.Load(
      Stack(P("A"), "", R"("haystackVisual": "/Stack/Pile", "needleObject": "/Stack/Needle")",
            ", " + P("Loose"))));
  // Read before any frame has run, so the warning must come from loading. The console is used
  // directly because the level is checked as well as the text.
  const auto& lines = engine::Console::Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, "Loose ko koi HaystackManager parent mein nahi mila!");
  EXPECT_EQ(lines.back().level, engine::LogLevel::Warning);
  level.Frames(1);
  level.world.ClearLog();
  // A later move under the haystack does not connect the prop: it neither reports nor warns again.
  level.Obj("Loose")->SetParent(level.Obj("Stack"));
  level.Frames(1);
  EXPECT_EQ(level.world.Lines(), Names{});
}

TEST_F(HaystackManagerTest, MissingPileOrNeedleIsSkippedSilently) {
  const char* fields[] = {R"("needleObject": "/Stack/Needle")",
                          R"("haystackVisual": "/Stack/Pile")", ""};
  for (const char* f : fields) {
    SCOPED_TRACE(f);
    Level level;
    ASSERT_TRUE(level.Load(Stack(P("A"), "", f)));
    level.Frames(1);
    level.Obj("A")->SetParent(nullptr);
    EXPECT_EQ(level.world.Lines(), (Names{"Haystack mein total props: 1", "Prop pick hua (1/1)",
                                          "Saare props hat gaye! Needle active ho gayi."}));
    // Derived from the case's own fields: only the second case names the pile, so only there is it
    // hidden. In the other two it stays visible although the last prop has reported.
    bool hasPile = std::string(f).find("Pile") != std::string::npos;
    EXPECT_TRUE(level.Obj("Needle")->ActiveSelf());  // shown, or never hidden
    EXPECT_EQ(level.Obj("Pile")->ActiveSelf(), !hasPile);
  }
}

}  // namespace
