// Rigid bodies on small scenes: falling and resting, fixed steps of game time, kinematic bodies
// following their objects through re-parenting, detaching, forces, scene fields, continuous
// collision detection, and removal with their objects; a world at rest stepping short until
// something changes.
#include <algorithm>
#include <functional>

#include "tests/platform/physics/PhysicsFixtures.h"

namespace {

using physfix::Contact;
using physfix::ContactRecorder;
using physfix::Contacts;
using physfix::Crate;
using physfix::ExpectNear;
using physfix::kFloor;
using physfix::PhysicsTest;

// Free fall is checked against the steps' own sums: 25 steps of 0.02 s at 9.81 m/s² drop the crate
// about 1.275 m, from y = 3 to about 1.73, and leave it at about -4.9 m/s. The bounds leave room
// on both sides of these figures.
TEST_F(PhysicsTest, DynamicBoxFallsOntoStaticFloorAndRests) {
  Load(std::string(kFloor) + "," + Crate("Crate", 0, 3, 0));
  engine::SceneObject* crate = Get("Crate");
  Steps(25);  // 0.5 s of free fall: about 1.3 m
  EXPECT_GT(crate->Position().y, 1.6f);
  EXPECT_LT(crate->Position().y, 1.85f);
  EXPECT_LT(crate->GetComponent<physics::Rigidbody>()->Velocity().y, -4.0f);
  // Three more seconds, well past the landing. A unit crate at rest has its centre half its
  // height, 0.5, above the floor.
  Steps(150);
  EXPECT_NEAR(crate->Position().y, 0.5f, 0.03f);  // resting on the floor's top at y = 0
  EXPECT_NEAR(crate->GetComponent<physics::Rigidbody>()->Velocity().Length(), 0, 0.05f);
  EXPECT_NEAR(crate->Position().x, 0, 1e-3f);
  EXPECT_EQ(Stats().staticBodies, 1u);
  EXPECT_EQ(Stats().dynamicBodies, 1u);
}

// Frames advance real time and steps advance game time, which is real time multiplied by the time
// scale. The step counter runs on through the test, so each expected count includes the steps
// taken earlier.
TEST_F(PhysicsTest, StepsRunInFixedGameTimeAndNotAtTimeScaleZero) {
  Load(std::string(kFloor) + "," + Crate("Crate", 0, 3, 0));
  world.Frames(6);  // 6 / 60 s = 0.1 s = 5 steps
  EXPECT_EQ(Stats().steps, 5u);
  world.engine().SetTimeScale(0);
  // The height is read after the pause is set, while the crate is still falling. Two seconds of
  // frames at scale 0 must then leave both the step count and this height unchanged.
  float y = Get("Crate")->Position().y;
  world.Frames(120);
  EXPECT_EQ(Stats().steps, 5u);
  EXPECT_FLOAT_EQ(Get("Crate")->Position().y, y);
  world.engine().SetTimeScale(0.5f);
  // At half scale, 12 frames of 1/60 s are 0.2 s of real time and 0.1 s of game time, so 5 more
  // steps bring the total to 10.
  world.Frames(12);  // 0.1 s of game time
  EXPECT_EQ(Stats().steps, 10u);
  EXPECT_LT(Get("Crate")->Position().y, y);
}

TEST_F(PhysicsTest, KinematicBodyFollowsItsObjectUnderAMovingParent) {
  Load(std::string(kFloor) + R"(,
    {"name": "Player", "position": [0, 1, 0], "children": [
      {"name": "Hold", "position": [0, 0.5, 1]}]},
    {"name": "Item", "position": [5, 2, 0], "scale": [0.5, 0.5, 0.5],
     "components": [{"type": "Rigidbody", "isKinematic": true, "useGravity": false},
                    {"type": "BoxCollider"}]})");
  engine::SceneObject* item = Get("Item");
  Steps(10);
  ExpectNear(item->Position(), {5, 2, 0}, 1e-5f);  // kinematic: gravity does not move it
  // The ray falls from y = 10 through x = 5, so it meets the item at y = 2 before the floor. This
  // shows the body is at the old place before the item is re-parented.
  EXPECT_EQ(HitName({5, 10, 0}, {0, -1, 0}), "Item");

  // Keeping the world pose also keeps the world size of 0.5. The next line then drops the kept
  // offset, so that the item sits exactly on Hold.
  item->SetParent(Get("Hold"), true);
  item->SetLocalPosition({0, 0, 0});
  engine::SceneObject* player = Get("Player");
  // Only the grandparent is moved, one step at a time. The item's own local position stays at
  // zero, so its body can follow only through the world pose that it inherits.
  for (int i = 1; i <= 20; ++i) {
    player->SetPosition({i * 0.5f, 1, 0});
    Steps(1);
  }
  // Hold is at (10, 1.5, 1); the body is there with its world size (0.5).
  ExpectNear(item->Position(), {10, 1.5f, 1}, 1e-4f);
  physics::RaycastHit hit;
  ASSERT_TRUE(Cast({10, 10, 1}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.object->Name(), "Item");
  // The item's centre is at y = 1.5 and half its world size is 0.25, which puts its top at 1.75. A
  // body that had lost its scale would be hit at 2.0.
  EXPECT_NEAR(hit.point.y, 1.75f, 1e-3f);
  EXPECT_EQ(HitName({5, 10, 0}, {0, -1, 0}), "Floor");  // nothing left at the old place
  // The floor is static and the item kinematic, and such a pair is not formed in the broadphase.
  EXPECT_EQ(Stats().broadphasePairs, 0u);
}

// The item's world pose comes from two parents. Player's turn of 90 degrees about Y carries Hold's
// local +Z offset onto world +X, so Hold is at (2 + 1, 1 + 0.5, 0) = (3, 1.5, 0). The item's world
// size is 2 * 0.25 = 0.5.
TEST_F(PhysicsTest, DetachingKeepsTheWorldPoseAndAThrownBodyFallsFromThere) {
  Load(std::string(kFloor) + R"(,
    {"name": "Player", "position": [2, 1, 0], "rotation": [0, 90, 0], "children": [
      {"name": "Hold", "position": [0, 0.5, 1], "scale": [2, 2, 2], "children": [
        {"name": "Item", "scale": [0.25, 0.25, 0.25],
         "components": [{"type": "Rigidbody", "isKinematic": true, "useGravity": false},
                        {"type": "BoxCollider"}]}]}]})");
  engine::SceneObject* item = Get("Item");
  Steps(3);
  engine::Vec3 pos = item->Position();
  ExpectNear(pos, {3, 1.5f, 0}, 1e-4f);
  item->SetParent(nullptr, true);
  ExpectNear(item->Position(), pos, 1e-4f);
  // With no parent left, the local scale has to take up Hold's factor of 2, so 0.25 becomes 0.5
  // and the world size does not change.
  ExpectNear(item->LocalScale(), {0.5f, 0.5f, 0.5f}, 1e-5f);
  auto* body = item->GetComponent<physics::Rigidbody>();
  // The scene loaded the item as kinematic and without gravity. Both have to be switched for it to
  // fall.
  body->SetKinematic(false);
  body->SetUseGravity(true);
  Steps(1);
  EXPECT_LT(item->Position().y, pos.y);
  // One step from rest falls about 9.81 * 0.02 * 0.02 = 0.004 m. A larger drop would mean that the
  // body started from another pose or with a speed left over from being carried.
  EXPECT_GT(item->Position().y, pos.y - 0.01f);
  EXPECT_NEAR(item->Position().x, 3, 1e-4f);
  Steps(150);
  EXPECT_NEAR(item->Position().y, 0.25f, 0.03f);  // rests with its world size 0.5
}

// Impulse divides by the mass: 3 / 2 = 1.5. VelocityChange takes the vector as it is. Force acts
// over one step of 0.02 s and divides by the mass: 3 * 0.02 / 2 = 0.03. Acceleration acts over the
// step without the mass: 3 * 0.02 = 0.06.
struct ForceCase {
  physics::ForceMode mode;
  engine::Vec3 expected;  // velocity after AddForce({3, 0, 4}) on mass 2
};

TEST_F(PhysicsTest, AddForceChangesVelocityByMode) {
  const ForceCase cases[] = {
      {physics::ForceMode::Impulse, {1.5f, 0, 2}},
      {physics::ForceMode::VelocityChange, {3, 0, 4}},
      {physics::ForceMode::Force, {0.03f, 0, 0.04f}},
      {physics::ForceMode::Acceleration, {0.06f, 0, 0.08f}},
  };
  for (const ForceCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // A fresh scene for each mode, so that the velocity of one case does not carry into the next.
    Load(Crate("Ball", 0, 5, 0, R"(, "mass": 2, "useGravity": false)"));
    Steps(1);
    auto* body = Get("Ball")->GetComponent<physics::Rigidbody>();
    body->AddForce({3, 0, 4}, c.mode);
    // Read before any step runs: the new velocity shows as soon as AddForce returns, in the Force
    // and Acceleration modes too.
    ExpectNear(body->Velocity(), c.expected, 1e-5f);
    Steps(10);
    ExpectNear(body->Velocity(), c.expected, 1e-4f);  // no drag, no gravity
    // Ten steps are 0.2 s, so at constant velocity the ball has moved by 0.2 times the expected
    // velocity. This also shows that a Force lasts for one step and is not applied again in later
    // ones.
    ExpectNear(Get("Ball")->Position(), engine::Vec3{0, 5, 0} + c.expected * 0.2f, 1e-4f);
  }
}

// Follows one body from kinematic to dynamic and back. The broadphase pair count shows that its
// collision filtering changes along with its motion type.
TEST_F(PhysicsTest, ThrowFromKinematicGivesImpulseOverMassAndPairsAgain) {
  Load(std::string(kFloor) + "," + Crate("Item", 0, 2, 0, R"(, "mass": 0.5, "isKinematic": true)"));
  Steps(2);
  auto* body = Get("Item")->GetComponent<physics::Rigidbody>();
  body->AddForce({0, 0, 2}, physics::ForceMode::Impulse);  // ignored while kinematic
  EXPECT_EQ(body->Velocity(), (engine::Vec3{0, 0, 0}));
  EXPECT_EQ(Stats().broadphasePairs, 0u);
  // The switch has to come before the force, since the same call made while kinematic had no
  // effect. Now the impulse of 2 on a mass of 0.5 gives 4 m/s.
  body->SetKinematic(false);
  body->AddForce({0, 0, 2}, physics::ForceMode::Impulse);
  ExpectNear(body->Velocity(), {0, 0, 4}, 1e-5f);
  Steps(1);
  EXPECT_NEAR(body->Velocity().z, 4, 1e-3f);
  // One step at 4 m/s covers 4 * 0.02 = 0.08 m.
  EXPECT_NEAR(Get("Item")->Position().z, 0.08f, 1e-3f);
  // Two seconds, while the fall from y = 2 to 0.5 takes about 0.55 s, so the item has landed by
  // the time the pairs are counted.
  Steps(100);
  EXPECT_GT(Stats().broadphasePairs, 0u);               // dynamic: pairs with the floor
  EXPECT_NEAR(Get("Item")->Position().y, 0.5f, 0.05f);  // and lands on it
  // The item now lies on the floor, so the two still touch. The pair has to go because of the
  // change to kinematic, not because of distance.
  body->SetKinematic(true);
  Steps(1);
  EXPECT_EQ(Stats().broadphasePairs, 0u);
}

// Every value in this scene differs from its component's default, at least for the Rigidbody, so a
// field that the loader skipped would show up here.
TEST_F(PhysicsTest, SceneFieldsLoadAndBadValuesAreReported) {
  Load(R"({"name": "Body", "components": [{"type": "Rigidbody", "mass": 3, "isKinematic": true,
            "useGravity": false, "drag": 0.5, "angularDrag": 1,
            "collisionDetection": "ContinuousDynamic"},
           {"type": "CapsuleCollider", "radius": 0.25, "height": 3, "direction": 2,
            "isTrigger": true, "center": [0, 1, 0]}]})");
  auto* body = Get("Body")->GetComponent<physics::Rigidbody>();
  EXPECT_EQ(body->Mass(), 3);
  EXPECT_TRUE(body->IsKinematic());
  EXPECT_FALSE(body->UseGravity());
  EXPECT_EQ(body->Drag(), 0.5f);
  EXPECT_EQ(body->AngularDrag(), 1);
  EXPECT_EQ(body->CollisionDetection(), physics::CollisionDetectionMode::ContinuousDynamic);
  auto* capsule = Get("Body")->GetComponent<physics::CapsuleCollider>();
  EXPECT_EQ(capsule->Radius(), 0.25f);
  EXPECT_EQ(capsule->Height(), 3);
  EXPECT_EQ(capsule->Direction(), 2);
  EXPECT_TRUE(capsule->IsTrigger());
  EXPECT_EQ(capsule->Center(), (engine::Vec3{0, 1, 0}));

  // A component built on its own, with no object or scene, gives the values that a scene gets when
  // it leaves the fields out.
  physics::Rigidbody defaults;
  EXPECT_EQ(defaults.Mass(), 1);
  EXPECT_FALSE(defaults.IsKinematic());
  EXPECT_TRUE(defaults.UseGravity());
  EXPECT_EQ(defaults.Drag(), 0);
  EXPECT_EQ(defaults.AngularDrag(), 0.05f);
  EXPECT_EQ(defaults.CollisionDetection(), physics::CollisionDetectionMode::Discrete);

  std::string error;
  // Load must return false and name the offending field in the error. The first scene has an
  // unknown mode name, the second a single number where size takes three.
  EXPECT_FALSE(world.Load(R"({"name": "Bad", "objects": [{"name": "B", "components": [
      {"type": "Rigidbody", "collisionDetection": "Sometimes"}]}]})",
                          &error));
  EXPECT_NE(error.find("collisionDetection"), std::string::npos) << error;
  EXPECT_FALSE(world.Load(R"({"name": "Bad", "objects": [{"name": "B", "components": [
      {"type": "BoxCollider", "size": 2}]}]})",
                          &error));
  EXPECT_NE(error.find("size"), std::string::npos) << error;
}

// At 3 m a step the bullet's centre goes from x = 3 to x = 6. With its radius of 0.1 it touches
// the wall, which spans 4.95 to 5.05, only between 4.85 and 5.15, so discrete steps miss it. Both
// continuous modes must catch it.
TEST_F(PhysicsTest, ContinuousDetectionStopsAFastSmallBodyAtAThinWall) {
  struct Case {
    const char* mode;
    bool stopped;
  };
  for (const Case& c :
       {Case{"Discrete", false}, Case{"ContinuousDynamic", true}, Case{"Continuous", true}}) {
    SCOPED_TRACE(c.mode);
    Load(std::string(R"({"name": "Wall", "position": [5, 0, 0],
          "components": [{"type": "BoxCollider", "size": [0.1, 10, 10]}]},
        {"name": "Bullet", "components": [{"type": "Rigidbody", "useGravity": false,
          "collisionDetection": ")") +
         c.mode + R"("}, {"type": "SphereCollider", "radius": 0.1}]})");
    // The bullet has no gravity and no velocity yet, so this step leaves it at x = 0 and the fast
    // steps start from there.
    Steps(1);
    Get("Bullet")->GetComponent<physics::Rigidbody>()->SetVelocity({150, 0, 0});  // 3 m a step
    Steps(10);
    // Ten steps without a stop would carry the bullet to x = 30, so the side of the wall it ends
    // on tells the two outcomes apart.
    EXPECT_EQ(Get("Bullet")->Position().x < 5, c.stopped) << Get("Bullet")->Position().x;
  }
}

TEST_F(PhysicsTest, InactiveAndDestroyedObjectsLeaveTheWorld) {
  Load(std::string(kFloor) + "," + Crate("Crate", 0, 3, 0) + R"(,
    {"name": "Post", "position": [4, 1, 0], "components": [{"type": "BoxCollider"}]})");
  Steps(2);
  EXPECT_EQ(Stats().staticBodies, 2u);
  EXPECT_EQ(HitName({4, 10, 0}, {0, -1, 0}), "Post");

  Get("Post")->SetActive(false);
  // No step has run since the deactivation, so the ray must already pass through the post. The
  // body count is checked after a step.
  EXPECT_EQ(HitName({4, 10, 0}, {0, -1, 0}), "Floor");
  Steps(1);
  EXPECT_EQ(Stats().staticBodies, 1u);
  Get("Post")->SetActive(true);
  world.Frames(1);  // ray casts see newly active colliders from the next frame on
  EXPECT_EQ(HitName({4, 10, 0}, {0, -1, 0}), "Post");

  world.engine().Destroy(Get("Post"));
  world.engine().Destroy(Get("Crate"));                 // mid-fall
  EXPECT_EQ(HitName({4, 10, 0}, {0, -1, 0}), "Floor");  // destroying: no longer hit
  Steps(1);
  // The object can no longer be found by name once the step has run. The steps after that would
  // show a leftover body still being simulated or counted.
  EXPECT_EQ(world.FindAny("Crate"), nullptr);
  Steps(5);
  EXPECT_EQ(Stats().staticBodies, 1u);
  EXPECT_EQ(Stats().dynamicBodies, 0u);
  EXPECT_EQ(Stats().colliders, 1u);
}

// Only the Rigidbody component is destroyed; the object and its collider stay. The crate must stop
// in mid-air as a second static body that rays still hit.
TEST_F(PhysicsTest, RemovingARigidbodyLeavesItsCollidersStatic) {
  Load(std::string(kFloor) + "," + Crate("Crate", 0, 3, 0));
  Steps(5);
  engine::SceneObject* crate = Get("Crate");
  world.engine().Destroy(crate->GetComponent<physics::Rigidbody>());
  Steps(2);
  // Taken two steps after the removal, so that the height is compared once the body has changed
  // its kind.
  float y = crate->Position().y;
  Steps(20);
  EXPECT_FLOAT_EQ(crate->Position().y, y);
  EXPECT_EQ(Stats().staticBodies, 2u);
  EXPECT_EQ(Stats().dynamicBodies, 0u);
  EXPECT_EQ(HitName({0, 10, 0}, {0, -1, 0}), "Crate");
}

TEST_F(PhysicsTest, ThousandKinematicPropsFormNoBroadphasePairs) {
  std::string objects = kFloor;
  std::vector<engine::Vec3> at;
  for (int i = 0; i < 1000; ++i) {
    // A dense heap of unit boxes 0.3 apart: each overlaps up to 342 others, the bottom layer
    // also the floor.
    at.push_back({static_cast<float>(i % 10) * 0.3f, static_cast<float>(i / 100) * 0.3f,
                  static_cast<float>((i / 10) % 10) * 0.3f});
    objects += "," + Crate("Prop" + std::to_string(i), at[i].x, at[i].y, at[i].z,
                           R"(, "isKinematic": true, "useGravity": false)");
  }
  // The floor and all the props are loaded as one scene, so the counts below cover the whole heap
  // at once.
  Load(objects);
  Steps(5);
  EXPECT_EQ(Stats().kinematicBodies, 1000u);
  EXPECT_EQ(Stats().broadphasePairs, 0u);
  EXPECT_EQ(Stats().contactManifolds, 0u);

  // The same heap with one prop thrown: it pairs with its neighbours, the rest still do not.
  auto* thrown = Get("Prop555")->GetComponent<physics::Rigidbody>();
  thrown->SetKinematic(false);
  Steps(1);
  // The expected pair count is worked out from the start positions: unit boxes overlap where their
  // centres are less than 1 apart on each axis, which is up to 3 places at 0.3 (0.9, against 1.2
  // for 4). Prop555 is at place 5 of 0 to 9 on each axis, so it has 7 * 7 * 7 = 343 matches,
  // itself included.
  size_t overlapping = 0;
  for (const engine::Vec3& p : at) {
    engine::Vec3 d = p - at[555];
    overlapping += std::abs(d.x) < 1 && std::abs(d.y) < 1 && std::abs(d.z) < 1 ? 1 : 0;
  }
  // The floor adds no pair: this prop's centre is at y = 1.5, so its bottom is at 1.0, well above
  // the floor.
  EXPECT_EQ(Stats().broadphasePairs, overlapping - 1);  // not with itself
  thrown->SetKinematic(true);
  Steps(1);
  EXPECT_EQ(Stats().broadphasePairs, 0u);
}

// Bounciness (the colliders' restitution): a 1 m box let go with its bottom 1 m above the
// floor. A contact's restitution is the product of its two bodies' bounciness, so the box
// rebounds to about that squared times the drop; 0 on either side (the default) stops it dead.
float ReboundHeight(engine::Engine& engine, engine::SceneObject* box) {
  auto* body = box->GetComponent<physics::Rigidbody>();
  // The peak counts only once the box has moved upward. Without this the starting height of 1 m
  // would be taken as the rebound.
  bool rising = false;
  float peak = 0;
  // One fixed step per frame, 3 s in all. The drop of 1 m takes about 0.45 s and a full rebound as
  // long again, so the first peak falls well within the loop.
  for (int i = 0; i < 150; ++i) {
    engine.Frame(engine::Engine::kFixedStep);
    if (body->Velocity().y > 0.05f) rising = true;
    // The box's half height is taken off, so the peak is measured at its bottom, like the drop.
    if (rising) peak = std::max(peak, box->Position().y - 0.5f);
  }
  return peak;
}

// Rebound height goes with the square of the speed. With 0.9 on both sides the speed is multiplied
// by 0.81, and the height is about 0.81 * 0.81 = 0.66 of the 1 m drop. The product also explains
// why one bouncy side alone gives nothing: 0.9 * 0 = 0.
TEST_F(PhysicsTest, BouncinessReboundsByTheProductOfBothSides) {
  struct Case {
    const char* label;
    // Each string starts with a comma because it is spliced in after the collider's existing
    // fields. An empty string leaves the field out, which tests the default.
    const char* floor;  // the floor's and the box's collider fields
    const char* box;
    float lo, hi;  // the rebound's peak, metres above the floor
  };
  const Case cases[] = {
      {"neither set: no bounce", "", "", 0, 0.02f},
      {"only the box", "", R"(, "bounciness": 0.9)", 0, 0.02f},
      {"only the floor", R"(, "bounciness": 0.9)", "", 0, 0.02f},
      {"both 0.9: 0.81 of the speed", R"(, "bounciness": 0.9)", R"(, "bounciness": 0.9)", 0.55f,
       0.75f},
      {"both 1: back to the top", R"(, "bounciness": 1)", R"(, "bounciness": 1)", 0.9f, 1.1f},
      {"above 1 counts as 1", R"(, "bounciness": 7)", R"(, "bounciness": 1)", 0.9f, 1.1f},
      {"below 0 counts as 0", R"(, "bounciness": -3)", R"(, "bounciness": 1)", 0, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Load(std::string(R"({"name": "Floor", "position": [0, -0.5, 0],
                         "components": [{"type": "BoxCollider", "size": [40, 1, 40])") +
         c.floor + R"(}]},
         {"name": "Box", "position": [0, 1.5, 0],
          "components": [{"type": "Rigidbody"}, {"type": "BoxCollider")" +
         c.box + "}]}");
    float peak = ReboundHeight(world.engine(), Get("Box"));
    EXPECT_GE(peak, c.lo);
    EXPECT_LE(peak, c.hi);
  }
}

// The knob has a radius of 0.2 at the centre of a unit box, so it cannot reach the floor itself.
// Its bounciness can act only by way of the body that it shares with the box's collider.
TEST_F(PhysicsTest, BouncinessSetAtRunTimeAndOnAnyColliderOfTheBody) {
  // The box's body has two colliders; the child's bounciness is the body's (the larger).
  Load(R"({"name": "Floor", "position": [0, -0.5, 0],
           "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
          {"name": "Box", "position": [0, 1.5, 0],
           "components": [{"type": "Rigidbody"}, {"type": "BoxCollider"}],
           "children": [{"name": "Knob", "position": [0, 0, 0],
                         "components": [{"type": "SphereCollider", "radius": 0.2,
                                         "bounciness": 0.9}]}]})");
  engine::SceneObject* box = Get("Box");
  auto* body = box->GetComponent<physics::Rigidbody>();
  // Puts the box back and clears both velocities, so that each drop starts the same and the
  // results differ by bounciness alone.
  auto drop = [&] {
    box->SetPositionAndRotation({0, 1.5f, 0}, engine::Quat::Identity());
    body->SetVelocity({0, 0, 0});
    body->SetAngularVelocity({0, 0, 0});
    return ReboundHeight(world.engine(), box);
  };
  EXPECT_LT(drop(), 0.02f);  // the floor is not bouncy
  auto* floor = Get("Floor")->GetComponent<physics::BoxCollider>();
  floor->SetBounciness(0.9f);
  float peak = drop();
  EXPECT_GT(peak, 0.55f);
  EXPECT_LT(peak, 0.75f);
  // With the knob at 0 the larger of the body's two values is 0 as well, and the bouncy floor no
  // longer makes the box rebound.
  Get("Knob")->GetComponent<physics::SphereCollider>()->SetBounciness(0);
  EXPECT_LT(drop(), 0.02f);
  EXPECT_FLOAT_EQ(floor->Bounciness(), 0.9f);
}

TEST_F(PhysicsTest, BouncinessOfTheWrongTypeIsAnErrorNamingTheField) {
  std::string error;
  EXPECT_FALSE(world.Load(R"({"name": "P", "objects": [{"name": "Ball",
      "components": [{"type": "SphereCollider", "bounciness": "high"}]}]})",
                          &error));
  // The message has to give the full path to the value, with the indexes of the object and the
  // component, not just the field's name.
  EXPECT_NE(error.find("/objects/0/components/0/bounciness"), std::string::npos) << error;
}

TEST_F(PhysicsTest, AWorldAtRestStepsShortUntilSomethingChanges) {
  // Once everything sleeps, a step is the broadphase's upkeep only (no write-back, no contact
  // walk). Every kind of change must still act at once, and the world go back to short steps
  // when it is still again.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<void()> check;  // 1 s later
  };
  // These helpers look objects up by name at each call. The scene is loaded again for every case,
  // so a pointer taken here would not belong to the scene being tested.
  auto y = [this](const char* name) { return Get(name)->Position().y; };
  auto body = [this](const char* name) { return Get(name)->GetComponent<physics::Rigidbody>(); };
  auto began = [](const std::string& self, const std::string& other) {
    return std::count_if(Contacts().begin(), Contacts().end(),
                         [&](const Contact& c) { return c.self == self && c.otherName == other; });
  };
  const Case cases[] = {
      {"a velocity set",
       [&] {
         body("Crate")->SetVelocity({2, 0, 0});
       },
       [&] { EXPECT_GT(Get("Crate")->Position().x, 0.2f); }},
      {"a force added",
       [&] {
         body("Crate")->AddForce({3, 0, 0}, physics::ForceMode::Impulse);
       },
       [&] { EXPECT_GT(Get("Crate")->Position().x, 0.5f); }},
      {"its support moved away",
       [&] {
         // Riding rests on the platform and is asleep. Moving the kinematic platform has to wake
         // it, or it would stay hanging at y = 1.5.
         Get("Platform")->SetPosition({5, -5, 0});
       },
       [&] { EXPECT_NEAR(y("Riding"), 0.5f, 0.05f) << "fallen onto the floor"; }},
      {"a crate dropped on it", [&] { Get("Dropped")->SetActive(true); },
       [&] {
         // Exactly one recorded contact between the two. Dropped comes to rest on the unit crate,
         // whose top is at 1.0, so its centre ends at 1.5.
         EXPECT_EQ(began("Crate", "Dropped"), 1);
         EXPECT_NEAR(y("Dropped"), 1.5f, 0.05f);
       }},
      {"taken out of the world and put back",
       [&] {
         Get("Crate")->SetActive(false);
         // Steps while the crate is inactive let the world take its body out. The contacts are
         // then cleared, so that the check counts only what follows the return.
         Steps(3);
         Contacts().clear();
         Get("Crate")->SetActive(true);
         // Slightly above its resting height of 0.5, so that the crate has to fall and touch the
         // floor anew.
         Get("Crate")->SetPosition({0, 0.8f, 0});
       },
       [&] { EXPECT_EQ(began("Crate", "Floor"), 1); }},
      {"its collider grown",
       [&] {
         // The crate's bottom is now half a metre inside the floor. It has to wake and be pushed
         // up until its centre is at half the new size, 1.0.
         Get("Crate")->GetComponent<physics::BoxCollider>()->SetSize({2, 2, 2});
       },
       [&] { EXPECT_NEAR(y("Crate"), 1.0f, 0.05f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(std::string(kFloor) + "," + Crate("Crate", 0, 0.5f, 0) + R"(,
      {"name": "Platform", "position": [5, 0.5, 0], "scale": [3, 1, 3],
       "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "isKinematic": true}]},
      {"name": "Riding", "position": [5, 1.5, 0],
       "components": [{"type": "BoxCollider"}, {"type": "Rigidbody"}]},
      {"name": "Dropped", "active": false, "position": [0, 3, 0],
       "components": [{"type": "BoxCollider"}, {"type": "Rigidbody"}]})");
    // Added after loading and before the steps, so that the crate's contacts are recorded from the
    // start. Case changes that need a clean list rely on the clearing further down.
    Get("Crate")->AddComponent<ContactRecorder>();
    Steps(250);  // settled and asleep
    const float rest = y("Crate");
    const size_t quiet = Stats().quietSteps;
    Steps(50);
    EXPECT_EQ(Stats().quietSteps, quiet + 50) << "a world at rest steps short";
    // Exact equality is meant: a short step writes no pose back, so the height may not change even
    // in its last digit.
    EXPECT_EQ(y("Crate"), rest);
    Contacts().clear();
    c.change();
    // Read after the change and before the next step. If either of the two steps that follow were
    // a short one, the count would differ.
    const size_t before = Stats().quietSteps;
    Steps(2);
    EXPECT_EQ(Stats().quietSteps, before) << "a changed world takes full steps";
    // With the two steps above this makes 50 steps, the 1 s after which the checks are written to
    // hold.
    Steps(48);
    c.check();
    // Eight seconds for the changed scene to settle and fall asleep again before short steps are
    // expected.
    Steps(400);
    const size_t settled = Stats().quietSteps;
    Steps(20);
    EXPECT_EQ(Stats().quietSteps, settled + 20) << "and short ones once it is still again";
  }
}

}  // namespace
