// Ray casts: the nearest hit, the maximum distance, the layer mask, triggers, inactive
// objects, rays starting inside a collider, child colliders of a body, and scaled shapes.
#include "tests/platform/physics/PhysicsFixtures.h"

namespace {

using physfix::PhysicsTest;

// Along +Z from the origin: a trigger at 2, a layer-2 box at 3, a near box at 5, a layer-8
// box at 7, a far box at 10, an inactive box at 1. Each box is 1 unit deep.
const char* kLane = R"(
  {"name": "Inactive", "active": false, "position": [0, 0, 1], "components": [{"type": "BoxCollider"}]},
  {"name": "Zone", "position": [0, 0, 2], "components": [{"type": "BoxCollider", "isTrigger": true}]},
  {"name": "NoRay", "layer": 2, "position": [0, 0, 3], "components": [{"type": "BoxCollider"}]},
  {"name": "Near", "position": [0, 0, 5], "components": [{"type": "BoxCollider"}]},
  {"name": "Hold", "layer": 8, "position": [0, 0, 7], "components": [{"type": "SphereCollider"}]},
  {"name": "Far", "position": [0, 0, 10], "components": [{"type": "BoxCollider"}]})";

struct LaneCase {
  const char* label;
  float maxDistance;
  int mask;
  const char* expected;  // "" for no hit
  float distance;
};

TEST_F(PhysicsTest, RaycastTakesTheNearestAcceptedHitWithinReach) {
  Load(kLane, R"({"8": "HoldItem"})");
  const LaneCase cases[] = {
      {"every layer: layer 2 box is nearest (trigger, inactive skipped)", 100, -1, "NoRay", 2.5f},
      {"mask -5 skips layer 2", 100, -5, "Near", 4.5f},
      {"beyond max distance", 4.4f, -5, "", 0},
      {"just within max distance", 4.6f, -5, "Near", 4.5f},
      {"only layer 8", 100, 1 << 8, "Hold", 6.5f},
      {"all but layers 0 and 2", 100, ~((1 << 0) | (1 << 2)), "Hold", 6.5f},
      {"no layer", 100, 0, "", 0},
      {"zero reach", 0, -1, "", 0},
  };
  for (const LaneCase& c : cases) {
    SCOPED_TRACE(c.label);
    physics::RaycastHit hit;
    bool found = Cast({0, 0, 0}, {0, 0, 1}, hit, c.maxDistance, c.mask);
    EXPECT_EQ(found ? hit.object->Name() : std::string(), c.expected);
    if (!found) continue;
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    physfix::ExpectNear(hit.point, {0, 0, c.distance}, 1e-3f);
    physfix::ExpectNear(hit.normal, {0, 0, -1}, 1e-3f);
    ASSERT_TRUE(hit.collider);
    EXPECT_EQ(&hit.collider->Object(), hit.object.Get());
  }
}

TEST_F(PhysicsTest, RaycastFindsANewSceneAtTimeScaleZeroAndSeesActivation) {
  world.engine().SetTimeScale(0);
  Load(kLane);
  EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, -5), "Near");
  world.FindAny("Inactive")->SetActive(true);
  world.Frames(1);
  EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, -5), "Inactive");
  EXPECT_EQ(Stats().steps, 0u);
}

TEST_F(PhysicsTest, RayStartingInsideAColliderIgnoresIt) {
  Load(R"({"name": "Player", "position": [0, 1, 0],
           "components": [{"type": "CapsuleCollider", "radius": 0.5, "height": 2}]},
          {"name": "Box", "position": [0, 1.5, 2], "components": [{"type": "BoxCollider"}]},
          {"name": "Ball", "position": [0, 1.5, 5], "components": [{"type": "SphereCollider", "radius": 1}]})");
  EXPECT_EQ(HitName({0, 1.5f, 0.3f}, {0, 0, 1}), "Box");   // from the eye, inside the capsule
  EXPECT_EQ(HitName({0, 1.5f, 2.2f}, {0, 0, 1}), "Ball");  // from inside the box
  EXPECT_EQ(HitName({0, 1.5f, 5.5f}, {0, 0, 1}), "");      // from inside the ball
  EXPECT_EQ(HitName({0, 1.5f, 8}, {0, 0, -1}), "Ball");
  EXPECT_EQ(HitName({0, 1.5f, -3}, {0, 0, 1}), "Player");  // from outside it is hit
}

TEST_F(PhysicsTest, ChildColliderOfABodyReportsTheChildObject) {
  Load(R"({"name": "Item", "position": [0, 0, 5], "rotation": [0, 90, 0],
           "components": [{"type": "Rigidbody", "isKinematic": true},
                          {"type": "BoxCollider", "size": [0.2, 0.2, 0.2]}],
           "children": [{"name": "Handle", "position": [0, 0, 2],
                         "components": [{"type": "SphereCollider", "radius": 0.5}]}]})");
  // Item's local +Z points along world +X: the handle sits at (2, 0, 5).
  physics::RaycastHit hit;
  ASSERT_TRUE(Cast({2, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.object->Name(), "Handle");
  EXPECT_EQ(hit.collider.Get(), world.FindAny("Handle")->GetComponent<physics::Collider>());
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "Item");
  EXPECT_EQ(Stats().kinematicBodies, 1u);
  EXPECT_EQ(Stats().colliders, 2u);

  // The handle moved on its own: the compound follows.
  world.FindAny("Handle")->SetLocalPosition({0, 0, -2});
  world.Frames(1);
  EXPECT_EQ(HitName({-2, 0, 0}, {0, 0, 1}), "Handle");
  EXPECT_EQ(HitName({2, 0, 0}, {0, 0, 1}), "");
}

struct ShapeCase {
  const char* label;
  std::string object;  // at z = 10
  float distance;      // along +Z from the origin
};

TEST_F(PhysicsTest, ShapesUseTheObjectsWorldScaleAndCentre) {
  const ShapeCase cases[] = {
      {"box scaled", R"("scale": [1, 1, 4], "components": [{"type": "BoxCollider"}])", 8},
      {"box under a scaled parent",
       R"("scale": [1, 1, 2], "components": [{"type": "BoxCollider", "size": [1, 1, 2]}])", 8},
      {"box centre offset",
       R"("scale": [2, 2, 2], "components": [{"type": "BoxCollider", "center": [0, 0, -1]}])", 7},
      {"sphere takes the largest axis",
       R"("scale": [3, 1, 1], "components": [{"type": "SphereCollider"}])", 8.5f},
      {"capsule along Z",
       R"("components": [{"type": "CapsuleCollider", "radius": 0.5, "height": 4, "direction": 2}])",
       8},
      {"capsule along Y",
       R"("components": [{"type": "CapsuleCollider", "radius": 0.5, "height": 4}])", 9.5f},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Load(R"({"name": "Shape", "position": [0, 0, 10], )" + c.object + "}");
    physics::RaycastHit hit;
    ASSERT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, c.distance, 5e-3f);  // convex ray casts are good to a few mm
  }
}

TEST_F(PhysicsTest, ScaleChangeRebuildsTheShape) {
  Load(R"({"name": "Box", "position": [0, 0, 10], "components": [{"type": "BoxCollider"}]})");
  physics::RaycastHit hit;
  ASSERT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
  world.FindAny("Box")->SetLocalScale({1, 1, 6});
  world.Frames(1);
  ASSERT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 7, 1e-3f);
  world.FindAny("Box")->GetComponent<physics::BoxCollider>()->SetSize({1, 1, 0.5f});
  world.Frames(1);
  ASSERT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 8.5f, 1e-3f);
}

}  // namespace
