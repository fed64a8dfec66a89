// Pickable items: a rigid body hangs in place from the first frame; a breakable swaps to its
// broken form on contacts only once thrown and never on the player, every time; a simple item
// never reacts. One test drives the real physics: thrown onto the floor versus merely dropped.
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;
using gpfix::Level;
using gpfix::SceneParts;
using Names = std::vector<std::string>;

// Checks an item in two ways. Most tests build a lone Pot and call its collision handler directly
// with a made-up contact, so the tag and name are chosen exactly and no physics step is involved.
// The last test lets the physics engine produce the contacts, with a player who picks and throws.
// In both, a frame runs first, since that is when the item sets up its body, and a break is read
// from three signs: the log line, the active Broken child and the disabled mesh.
class HitobjectsTest : public GameplayTest {};

std::string Pot(const std::string& type, bool enableHit, const std::string& children) {
  return R"({"name": "H", "objects": [{"name": "Pot", "position": [0, 3, 0], "components": [
      {"type": "Hitobjects", "itemType": ")" +
         type + R"(", "EnableHit": )" + (enableHit ? "true" : "false") + R"(},
      {"type": "MeshRenderer"}, {"type": "SphereCollider"}, {"type": "Rigidbody"}],
      "children": [)" +
         children + "]}]}";
}
// Broken comes first and Other second, both inactive, so a swap that activated more than the first
// child would show.
const char* kBroken =
    R"({"name": "Broken", "active": false, "children": [{"name": "Shard"}]},
       {"name": "Other", "active": false})";

// Only the name, which ends up in the log line, and the tag, which decides about the player, are
// filled in. The first member keeps its default.
engine::Collision Contact(const std::string& name, const std::string& tag) {
  return {{}, name, tag};
}

TEST_F(HitobjectsTest, FirstFrameHangsTheItemInPlace) {
  Level level;
  ASSERT_TRUE(level.Load(Pot("Simple", false, "")));
  auto* body = level.Comp<physics::Rigidbody>("Pot");
  // Makes sure the body starts out movable, so the kinematic state seen later was set by the
  // frames and not by the scene.
  ASSERT_FALSE(body->IsKinematic());
  level.Frames(30);
  EXPECT_TRUE(body->IsKinematic());
  EXPECT_FALSE(body->UseGravity());
  EXPECT_EQ(body->CollisionDetection(), physics::CollisionDetectionMode::ContinuousDynamic);
  // There is nothing beneath the pot, so under gravity it would have dropped visibly below 3
  // within 30 frames.
  EXPECT_NEAR(level.Obj("Pot")->Position().y, 3, 1e-4f);
}

struct HitCase {
  const char* label;
  const char* type;
  bool enableHit;
  const char* otherTag;
  bool breaks;
};

TEST_F(HitobjectsTest, OnlyAnArmedBreakableHitByANonPlayerBreaks) {
  // Each false case differs from a breaking one by type, arming or tag, so every condition is
  // shown to be needed. The Needle tag shows that only Player is exempt, not every special tag.
  const HitCase cases[] = {
      {"armed breakable, floor", "Breakable", true, "Untagged", true},
      {"armed breakable, anything not tagged Player", "Breakable", true, "Needle", true},
      {"armed breakable, the player", "Breakable", true, "Player", false},
      {"unarmed breakable", "Breakable", false, "Untagged", false},
      {"armed simple item", "Simple", true, "Untagged", false},
      {"simple item", "Simple", false, "Untagged", false},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.label);
    Level level;
    // Load has already recorded the failure, so the loop goes on with the remaining cases.
    if (!level.Load(Pot(c.type, c.enableHit, kBroken))) continue;
    level.Frames(1);
    level.world.ClearLog();
    auto* item = level.Comp<Hitobjects>("Pot");
    auto* body = level.Comp<physics::Rigidbody>("Pot");
    item->OnCollisionBegin(Contact("Floor", c.otherTag));
    EXPECT_EQ(level.world.Lines(), c.breaks ? Names{"Breakable item hit!Floor"} : Names{});
    EXPECT_EQ(level.Obj("Broken")->ActiveSelf(), c.breaks);
    EXPECT_FALSE(level.Obj("Other")->ActiveSelf());  // only the first child
    EXPECT_EQ(level.Comp<engine::MeshRenderer>("Pot")->enabled, !c.breaks);
    // Collider and body stay as they were.
    EXPECT_NE(level.Comp<physics::SphereCollider>("Pot"), nullptr);
    // The body was made kinematic by the first frame, and breaking must not release it.
    EXPECT_TRUE(body->IsKinematic());
  }
}

TEST_F(HitobjectsTest, EveryQualifyingContactBreaksAgain) {
  Level level;
  ASSERT_TRUE(level.Load(Pot("Breakable", true, kBroken)));
  level.Frames(1);
  level.world.ClearLog();
  auto* item = level.Comp<Hitobjects>("Pot");
  item->OnCollisionBegin(Contact("Floor", "Untagged"));
  // Undoes the first break by hand, so the final checks can pass only if the wall contact swaps
  // the forms again. The player contact in between must leave no log line.
  level.Obj("Broken")->SetActive(false);
  level.Comp<engine::MeshRenderer>("Pot")->enabled = true;
  item->OnCollisionBegin(Contact("Player", "Player"));
  item->OnCollisionBegin(Contact("WallNorth", "Untagged"));
  EXPECT_EQ(level.world.Lines(),
            (Names{"Breakable item hit!Floor", "Breakable item hit!WallNorth"}));
  EXPECT_TRUE(level.Obj("Broken")->ActiveSelf());
  EXPECT_FALSE(level.Comp<engine::MeshRenderer>("Pot")->enabled);
}

TEST_F(HitobjectsTest, BreakableWithoutBrokenFormOrMeshStillLogs) {
  Level level;
  ASSERT_TRUE(level.Load(R"({"name": "H", "objects": [{"name": "Pot", "components": [
      {"type": "Hitobjects", "itemType": "Breakable", "EnableHit": true}]}]})"));
  level.Frames(1);
  // The pot has no child, mesh, collider or body here, so the handler has to get past each missing
  // piece and still log.
  level.Comp<Hitobjects>("Pot")->OnCollisionBegin(Contact("Floor", "Untagged"));
  EXPECT_TRUE(level.world.Logged("Breakable item hit!Floor"));
}

// With the real physics: a breakable that falls without being thrown stays whole; the same
// item picked and thrown breaks on the floor.
TEST_F(HitobjectsTest, BreaksOnTheFloorOnlyAfterAThrow) {
  Level level;
  SceneParts parts;
  parts.stack = "";
  parts.items = R"({"name": "Pot", "position": [0, 1.6, 2], "scale": [0.4, 0.4, 0.4],
      "components": [{"type": "Hitobjects", "itemType": "Breakable"}, {"type": "MeshRenderer"},
        {"type": "SphereCollider"}, {"type": "Rigidbody", "mass": 0.3}, {"type": "Outline"}],
      "children": [{"name": "Broken", "active": false}]})";
  parts.roots = R"(, {"name": "Floor", "position": [0, -0.1, 0], "scale": [40, 0.2, 40],
      "components": [{"type": "BoxCollider"}]})";
  ASSERT_TRUE(level.Load(parts));
  level.Frames(1);
  auto* body = level.Comp<physics::Rigidbody>("Pot");

  // Dropped by other means: falls and lands, but is not armed.
  body->SetKinematic(false);
  // The first frame also switched gravity off, so making the body movable alone would leave it
  // floating at 1.6.
  body->SetUseGravity(true);
  level.world.Seconds(2);
  // Starting from 1.6, the pot must have fallen more than 1.1, which proves that the missing break
  // is not due to a missing fall.
  EXPECT_LT(level.Obj("Pot")->Position().y, 0.5f);
  EXPECT_EQ(level.world.CountContaining("Breakable item hit!"), 0);
  EXPECT_FALSE(level.Obj("Broken")->ActiveSelf());

  level.AimAt("Pot");
  level.Frames(2);
  ASSERT_EQ(level.TargetName(), "Pot");
  level.Invoke("PickButton");
  // Raises the view from the landed pot to slightly above level, 0.3 up for each 1 forward, before
  // letting go.
  level.AimAt(level.Cam()->Object().Position() + engine::Vec3{0, 0.3f, 1});
  level.Invoke("ThrowButton");
  level.world.Seconds(3);
  // At least one, not exactly one, because each qualifying contact logs again and a bouncing pot
  // may touch the floor several times.
  EXPECT_GE(level.world.Count("Breakable item hit!Floor"), 1);
  EXPECT_TRUE(level.Obj("Broken")->ActiveSelf());
  EXPECT_FALSE(level.Comp<engine::MeshRenderer>("Pot")->enabled);
}

}  // namespace
