// Ray casts: the nearest hit, the maximum distance, the layer mask, triggers, inactive
// objects, rays starting inside a collider, child colliders of a body, and scaled shapes.
#include <algorithm>
#include <functional>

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

// Every kind of change to a collider is seen by the next ray, whether a frame ran in between
// or the change came after this frame's ray, in the same frame (a hook casting after another
// hook changed the scene). "Prop" starts beside the lane (x 0.3..1.3) at z 5, "Wall" across it
// at z 10; the ray runs up the lane along +z.
TEST_F(PhysicsTest, EveryColliderChangeIsSeenByTheNextRay) {
  const std::string scene = R"(
    {"name": "Wall", "position": [0, 0, 10], "components": [{"type": "BoxCollider", "size": [4, 4, 1]}]},
    {"name": "Holder", "children": [
      {"name": "Prop", "position": [0.8, 0, 5], "components": [{"type": "BoxCollider"}]}]},
    {"name": "Mover", "position": [3, 0, 7],
     "components": [{"type": "Rigidbody", "isKinematic": true}, {"type": "BoxCollider"}]},
    {"name": "Hidden", "position": [0, 0, 3], "layer": 2, "components": [{"type": "BoxCollider"}]},
    {"name": "Dormant", "active": false, "position": [0, 0, 4], "components": [{"type": "BoxCollider"}]})";
  const int kNoIgnore = ~(1 << 2);
  struct Case {
    const char* label;
    std::function<void()> change;
    int mask;
    const char* expected;
  };
  const Case cases[] = {
      {"unchanged", [] {}, kNoIgnore, "Wall"},
      {"static collider moved onto the lane",
       [this] {
         Get("Prop")->SetPosition({0, 0, 5});
       },
       kNoIgnore, "Prop"},
      {"its parent moved",
       [this] {
         Get("Holder")->SetPosition({-0.8f, 0, 0});
       },
       kNoIgnore, "Prop"},
      {"scaled onto the lane",
       [this] {
         Get("Prop")->SetLocalScale({3, 1, 1});
       },
       kNoIgnore, "Prop"},
      {"grown by its size",
       [this] {
         Get("Prop")->GetComponent<physics::BoxCollider>()->SetSize({3, 1, 1});
       },
       kNoIgnore, "Prop"},
      {"centre moved onto the lane",
       [this] {
         Get("Prop")->GetComponent<physics::BoxCollider>()->SetCenter({-0.8f, 0, 0});
       },
       kNoIgnore, "Prop"},
      {"kinematic body moved onto the lane",
       [this] {
         Get("Mover")->SetPosition({0, 0, 7});
       },
       kNoIgnore, "Mover"},
      {"layer changed to one the mask takes", [this] { Get("Hidden")->SetLayer(0); }, kNoIgnore,
       "Hidden"},
      {"layer changed to one the mask skips",
       [this] {
         Get("Prop")->SetPosition({0, 0, 5});
         Get("Prop")->SetLayer(2);
       },
       kNoIgnore, "Wall"},
      {"activated", [this] { Get("Dormant")->SetActive(true); }, kNoIgnore, "Dormant"},
      {"deactivated", [this] { Get("Wall")->SetActive(false); }, kNoIgnore, ""},
      {"parent deactivated",
       [this] {
         Get("Prop")->SetPosition({0, 0, 5});
         world.Frames(1);
         Get("Holder")->SetActive(false);
       },
       kNoIgnore, "Wall"},
      {"made a trigger",
       [this] { Get("Wall")->GetComponent<physics::BoxCollider>()->SetTrigger(true); }, kNoIgnore,
       ""},
      {"destroyed", [this] { world.engine().Destroy(Get("Wall")); }, kNoIgnore, ""},
  };
  for (bool sameFrame : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (sameFrame ? ", same frame" : ", next frame"));
      Load(scene);
      world.Frames(2);
      ASSERT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, kNoIgnore), "Wall");  // this frame's ray
      c.change();
      if (!sameFrame) world.Frames(1);
      EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, kNoIgnore), c.expected);
      // And it stays seen after steps (the ray's tree and Bullet's world agree).
      world.Frames(3);
      EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}, 100, kNoIgnore), c.expected);
    }
  }
}

TEST_F(PhysicsTest, RaySeesANewSceneAndNotTheUnloadedOne) {
  Load(R"({"name": "Old", "position": [0, 0, 5], "components": [{"type": "BoxCollider"}]})");
  world.Frames(1);
  EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "Old");
  Load(R"({"name": "New", "position": [0, 0, 8], "components": [{"type": "BoxCollider"}]})");
  EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "New");
  Load(R"({"name": "Empty"})");
  EXPECT_EQ(HitName({0, 0, 0}, {0, 0, 1}), "");
}

// Many colliders moved, added and removed between rays (the ray's tree rebuilds itself past a
// share of changes): each ray still finds exactly the nearest of the boxes on its lane.
TEST_F(PhysicsTest, RayFollowsManyChangesAcrossTreeRebuilds) {
  std::string objects;
  const int kLanes = 40;
  for (int i = 0; i < kLanes; ++i) {
    if (i) objects += ",";
    objects += R"({"name": "B)" + std::to_string(i) + R"(", "position": [)" +
               std::to_string(i * 2) + R"(, 0, 10], "components": [{"type": "BoxCollider"}]})";
  }
  Load(objects);
  world.Frames(1);
  std::vector<float> nearest(kLanes, 10);  // z of the nearest box on each lane
  std::vector<engine::SceneObject*> extra;
  for (int round = 0; round < 30; ++round) {
    for (int i = round % 3; i < kLanes; i += 3) {  // a third of the boxes move each round
      float z = 5.0f + static_cast<float>((i * 7 + round * 3) % 11);
      Get("B" + std::to_string(i))->SetPosition({static_cast<float>(i * 2), 0, z});
      nearest[i] = z;
    }
    if (round % 5 == 4) {  // and now and then new boxes come in front, or go again
      for (engine::SceneObject* o : extra) world.engine().Destroy(o);
      extra.clear();
      for (int i = round % 4; i < kLanes; i += 4) {
        engine::SceneObject* o = world.engine().CreateObject("X" + std::to_string(i), nullptr);
        o->SetPosition({static_cast<float>(i * 2), 0, 2.0f});
        o->AddComponent<physics::BoxCollider>();
        extra.push_back(o);
      }
    }
    world.Frames(1);
    for (int i = 0; i < kLanes; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + " lane " + std::to_string(i));
      bool front = std::any_of(extra.begin(), extra.end(), [&](engine::SceneObject* o) {
        return o->Name() == "X" + std::to_string(i);
      });
      physics::RaycastHit hit;
      ASSERT_TRUE(Cast({static_cast<float>(i * 2), 0, 0}, {0, 0, 1}, hit));
      EXPECT_EQ(hit.object->Name(), (front ? "X" : "B") + std::to_string(i));
      EXPECT_NEAR(hit.distance, front ? 1.5f : nearest[i] - 0.5f, 1e-3f);
    }
  }
}

}  // namespace
