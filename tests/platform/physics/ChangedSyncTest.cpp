// After the first sync the world looks only at the objects the engine lists as changed: changes
// made above a collider, several levels up, changes of activity, parent and destruction, and
// the components' settings set through their setters must all still reach the world; hanging
// (kinematic) bodies are asleep and must still carry and release what rests on them.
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

// Each case loads the chain fresh, lets the first full sync happen, makes its change and casts
// the ray from the origin along +Z.
class ChangedSyncTest : public PhysicsTest {
 protected:
  template <size_t N>
  void RunCases(const ChangeCase (&cases)[N]) {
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
};

TEST_F(ChangedSyncTest, ChangesAboveAndAroundAColliderReachTheWorld) {
  const ChangeCase cases[] = {
      {"root moved two levels up",
       [](auto& w) {
         w.FindAny("Root")->SetLocalPosition({0, 0, 20});
       },
       true, "Box", 19.5f},
      {"middle object turned away",
       [](auto& w) {
         w.FindAny("Mid")->SetLocalPosition({0, 4, 0});
       },
       true, "", 0},
      {"middle object deactivated", [](auto& w) { w.FindAny("Mid")->SetActive(false); }, true, "",
       0},
      {"middle object destroyed: skipped at once",
       [](auto& w) { w.engine().Destroy(w.FindAny("Mid")); }, false, "", 0},
      {"middle object destroyed, next frame", [](auto& w) { w.engine().Destroy(w.FindAny("Mid")); },
       true, "", 0},
      {"box re-parented under the kinematic item, which then moves",
       [](auto& w) {
         w.FindAny("Box")->SetParent(w.FindAny("Item"), true);
         w.FindAny("Item")->SetPosition({3, 0, 30});  // the box, 3 units to its -X, follows
       },
       true, "Box", 29.5f},
      {"kinematic item moved into the ray",
       [](auto& w) {
         w.FindAny("Item")->SetPosition({0, 0, 5});
       },
       true, "Item", 4.5f},
  };
  RunCases(cases);
}

physics::BoxCollider* BoxOf(testsupport::TestWorld& w, const char* name) {
  return w.FindAny(name)->GetComponent<physics::BoxCollider>();
}

TEST_F(ChangedSyncTest, ColliderSettingsSetAfterTheFirstSyncReachTheWorld) {
  const ChangeCase cases[] = {
      {"box made deeper",
       [](testsupport::TestWorld& w) {
         BoxOf(w, "Box")->SetSize({1, 1, 3});
       },
       true, "Box", 8.5f},
      {"box centre moved towards the ray's origin",
       [](testsupport::TestWorld& w) {
         BoxOf(w, "Box")->SetCenter({0, 0, -2});
       },
       true, "Box", 7.5f},
      {"box made a trigger", [](testsupport::TestWorld& w) { BoxOf(w, "Box")->SetTrigger(true); },
       true, "", 0},
      {"box set while its object is inactive, then activated",
       [](auto& w) {
         w.FindAny("Mid")->SetActive(false);
         w.Frames(1);
         BoxOf(w, "Box")->SetSize({1, 1, 5});
         w.Frames(1);
         w.FindAny("Mid")->SetActive(true);
       },
       true, "Box", 7.5f},
      {"kinematic item's collider centred on the ray",
       [](testsupport::TestWorld& w) {
         BoxOf(w, "Item")->SetCenter({-3, 0, -5});
       },
       true, "Item", 4.5f},
  };
  RunCases(cases);
}

class ShapeTest : public PhysicsTest {
 protected:
  // Distance to what a ray from `from` along +Z hits, -1 for nothing.
  float Distance(engine::Vec3 from) {
    physics::RaycastHit hit;
    return Cast(from, {0, 0, 1}, hit) ? hit.distance : -1;
  }
};

TEST_F(ShapeTest, SphereAndCapsuleSizesSetAfterTheFirstSyncReachTheWorld) {
  Load(R"({"name": "Ball", "position": [0, 0, 10], "components": [{"type": "SphereCollider"}]},
    {"name": "Pill", "position": [5, 0, 10], "components": [{"type": "CapsuleCollider"}]})");
  world.Frames(3);
  EXPECT_NEAR(Distance({0, 0, 0}), 9.5f, 1e-3f);
  EXPECT_NEAR(Distance({5, 0, 0}), 9.5f, 1e-3f);
  world.FindAny("Ball")->GetComponent<physics::SphereCollider>()->SetRadius(2);
  auto* pill = world.FindAny("Pill")->GetComponent<physics::CapsuleCollider>();
  pill->SetDirection(2);  // lies along the ray: half its height of 2 in front of the centre
  world.Frames(1);
  EXPECT_NEAR(Distance({0, 0, 0}), 8, 1e-3f);
  EXPECT_NEAR(Distance({5, 0, 0}), 9, 1e-3f);
  pill->SetHeight(6);
  pill->SetRadius(0.25f);
  world.Frames(1);
  EXPECT_NEAR(Distance({5, 0, 0}), 7, 1e-3f);
  EXPECT_NEAR(Distance({5, 0.4f, 0}), -1, 1e-3f) << "thinner: a ray 0.4 off the axis misses";
}

// A body hanging kinematic, with gravity, as the game's props do; each case changes one
// setting after the first sync and checks the world's behaviour over the following half second.
TEST_F(PhysicsTest, RigidbodySettingsSetAfterTheFirstSyncReachTheWorld) {
  struct SettingCase {
    const char* label;
    const char* fields;  // the body's scene fields
    std::function<void(physics::Rigidbody&)> change;
    float minDrop, maxDrop;  // how far it falls in 0.5 s
  };
  const SettingCase cases[] = {
      {"unchanged kinematic body hangs", R"("isKinematic": true)", [](auto&) {}, 0, 0},
      {"made dynamic: falls", R"("isKinematic": true)", [](auto& b) { b.SetKinematic(false); },
       1.1f, 1.4f},
      {"dynamic without gravity floats", R"("useGravity": false)", [](auto&) {}, 0, 0},
      {"gravity turned on: falls", R"("useGravity": false)", [](auto& b) { b.SetUseGravity(true); },
       1.1f, 1.4f},
      {"heavy drag set: falls slowly", R"("useGravity": true)", [](auto& b) { b.SetDrag(20); },
       0.1f, 0.5f},
      {"velocity set on a floating body", R"("useGravity": false)",
       [](auto& b) {
         b.SetVelocity({0, -2, 0});
       },
       0.95f, 1.05f},
      {"made kinematic mid-fall: stops", R"("useGravity": true)",
       [](auto& b) { b.SetKinematic(true); }, 0, 0.01f},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.label);
    Load(std::string(R"({"name": "Item", "position": [0, 10, 0], "components": [
        {"type": "BoxCollider"}, {"type": "Rigidbody", )") +
         c.fields + "}]}");
    Steps(1);  // the first, full sync
    auto* body = Get("Item")->GetComponent<physics::Rigidbody>();
    c.change(*body);
    const float y = Get("Item")->Position().y;
    Steps(25);
    const float drop = y - Get("Item")->Position().y;
    EXPECT_GE(drop, c.minDrop - 1e-4f);
    EXPECT_LE(drop, c.maxDrop + 1e-4f);
  }
}

TEST_F(PhysicsTest, MassSetAfterTheFirstSyncDecidesWhatAHitDoes) {
  // A box moving at 4 m/s along +X runs into a resting one; their masses share the momentum.
  for (float targetMass : {1.0f, 100.0f}) {
    SCOPED_TRACE(targetMass);
    Load(R"({"name": "Mover", "position": [0, 0, 0],
              "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "useGravity": false}]},
            {"name": "Target", "position": [3, 0, 0],
              "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "useGravity": false}]})");
    Steps(1);
    Get("Target")->GetComponent<physics::Rigidbody>()->SetMass(targetMass);
    Get("Mover")->GetComponent<physics::Rigidbody>()->SetVelocity({4, 0, 0});
    Steps(50);
    const float speed = Get("Target")->GetComponent<physics::Rigidbody>()->Velocity().x;
    if (targetMass == 1)
      EXPECT_GT(speed, 1.5f);
    else
      EXPECT_LT(speed, 0.2f);
    EXPECT_GT(speed, 0.0f);
  }
}

TEST_F(PhysicsTest, CollisionDetectionSetAfterTheFirstSyncStopsAFastBody) {
  Load(R"({"name": "Wall", "position": [5, 0, 0],
          "components": [{"type": "BoxCollider", "size": [0.1, 10, 10]}]},
        {"name": "Bullet", "components": [{"type": "Rigidbody", "useGravity": false},
          {"type": "SphereCollider", "radius": 0.1}]})");
  Steps(1);
  auto* body = Get("Bullet")->GetComponent<physics::Rigidbody>();
  body->SetCollisionDetection(physics::CollisionDetectionMode::ContinuousDynamic);
  body->SetVelocity({150, 0, 0});  // 3 m a step: passes the wall without continuous detection
  Steps(10);
  EXPECT_LT(Get("Bullet")->Position().x, 5);
}

TEST_F(PhysicsTest, ARigidbodyActivatedAfterTheFirstSyncJoinsWithItsColliders) {
  Load(R"({"name": "Holder", "children": [
      {"name": "Item", "position": [0, 10, 0],
       "components": [{"type": "Rigidbody", "isKinematic": true}],
       "children": [{"name": "Part", "position": [0, 0, 5], "components": [{"type": "BoxCollider"}]}]}]})");
  Steps(2);
  EXPECT_EQ(Stats().kinematicBodies, 1u);
  Get("Holder")->SetActive(false);
  Steps(2);
  EXPECT_EQ(Stats().kinematicBodies, 0u);
  EXPECT_EQ(Stats().colliders, 0u);
  Get("Item")->GetComponent<physics::Rigidbody>()->SetKinematic(false);  // while inactive
  Get("Holder")->SetActive(true);
  Steps(25);
  EXPECT_EQ(Stats().dynamicBodies, 1u);
  EXPECT_EQ(Stats().colliders, 1u);
  EXPECT_LT(Get("Item")->Position().y, 9.0f);  // falls, as one body with its child's collider
  EXPECT_NEAR(Get("Part")->Position().z, 5, 1e-3f);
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
