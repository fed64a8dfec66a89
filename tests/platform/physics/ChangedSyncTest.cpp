// After the first sync the world looks only at the objects the engine lists as changed (and at
// the components' own fields): changes made above a collider, several levels up, and changes of
// activity, parent and destruction must all still reach the world; hanging (kinematic) bodies
// are asleep and must still carry and release what rests on them.
#include <functional>

#include "platform/engine/Engine.h"
#include "tests/platform/physics/PhysicsFixtures.h"

namespace {

using physfix::PhysicsTest;

// A static box two levels below its root, 10 units along +Z; a kinematic item off the ray.
const char* kChain = R"(
  {"name": "Root", "position": [0, 0, 10], "children": [
    {"name": "Mid", "children": [
      {"name": "Box", "components": [{"type": "BoxCollider"}]}]}]},
  {"name": "Item", "position": [3, 0, 10],
   "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "isKinematic": true}]})";

struct ChangeCase {
  const char* label;
  std::function<void(testsupport::TestWorld&)> change;
  bool runFrame;         // false: cast in the same frame as the change
  const char* expected;  // the object the ray from the origin along +Z hits, "" for none
  float distance;
};

TEST_F(PhysicsTest, ChangesAboveAndAroundAColliderReachTheWorld) {
  const ChangeCase cases[] = {
      {"root moved two levels up", [](auto& w) { w.FindAny("Root")->SetLocalPosition({0, 0, 20}); },
       true, "Box", 19.5f},
      {"middle object turned away",
       [](auto& w) { w.FindAny("Mid")->SetLocalPosition({0, 4, 0}); }, true, "", 0},
      {"middle object deactivated", [](auto& w) { w.FindAny("Mid")->SetActive(false); }, true, "",
       0},
      {"middle object destroyed: skipped at once",
       [](auto& w) { w.engine().Destroy(w.FindAny("Mid")); }, false, "", 0},
      {"middle object destroyed, next frame",
       [](auto& w) { w.engine().Destroy(w.FindAny("Mid")); }, true, "", 0},
      {"box re-parented under the kinematic item, which then moves",
       [](auto& w) {
         w.FindAny("Box")->SetParent(w.FindAny("Item"), true);
         w.FindAny("Item")->SetPosition({3, 0, 30});  // the box, 3 units to its -X, follows
       },
       true, "Box", 29.5f},
      {"kinematic item moved into the ray", [](auto& w) { w.FindAny("Item")->SetPosition({0, 0, 5}); },
       true, "Item", 4.5f},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Load(kChain);
    world.Frames(3);  // past the first, full sync
    ASSERT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "Box");
    c.change(world);
    if (c.runFrame) world.Frames(1);
    physics::RaycastHit hit;
    const bool found = Cast({0, 0, 0}, {0, 0, 1}, hit);
    EXPECT_EQ(found ? hit.object->Name() : std::string(), c.expected);
    if (found) {
      EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    }
  }
}

TEST_F(PhysicsTest, ASleepingKinematicPlatformCarriesAndDropsWhatRestsOnIt) {
  Load(R"(
    {"name": "Platform", "position": [0, 0, 0], "scale": [6, 1, 6],
     "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "isKinematic": true}]},
    {"name": "Crate", "position": [0, 1.2, 0],
     "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "mass": 1}]})");
  world.Seconds(4);  // the crate settles on the platform (and may fall asleep)
  engine::SceneObject* crate = world.FindAny("Crate");
  EXPECT_NEAR(crate->Position().y, 1.0f, 0.05f);
  world.FindAny("Platform")->SetPosition({0, -5, 0});
  world.Seconds(0.5);
  EXPECT_LT(crate->Position().y, 0.0f) << "the crate must fall when its support moves away";
}

}  // namespace
