// SleepingFixedWorld against Bullet's own world: the same bodies stepped side by side must end
// every step with the same poses, velocities and sleep states, bit for bit, while bodies come
// and go (which reorders the world's object array), change between dynamic and kinematic,
// stack into islands that fall asleep and are woken, and move fast with continuous detection.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/physics/SleepingFixedWorld.h"

namespace {

using physics::SleepingFixedWorld;

// One Bullet world and everything in it.
struct Side {
  // Bullet's own world is given this world's settings unless `configured` is false.
  explicit Side(bool lean, bool configured = true) : configured(configured || lean) {
    dispatcher = std::make_unique<btCollisionDispatcher>(&config);
    if (lean)
      world = std::make_unique<SleepingFixedWorld>(dispatcher.get(), &broadphase, &solver, &config);
    else
      world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), &broadphase, &solver,
                                                        &config);
    // Bullet's world runs with the settings the lean one starts with, so that the two
    // differ only in the walks.
    if (!lean && configured) SleepingFixedWorld::Configure(*world);
    world->setGravity({0, -9.81f, 0});
    world->setForceUpdateAllAabbs(false);
    this->lean = lean;
  }
  ~Side() {
    for (auto& b : bodies)
      if (b->isInWorld()) world->removeRigidBody(b.get());
  }

  btRigidBody* Add(btCollisionShape* shape, const btVector3& at, float mass, bool kinematic) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform.setOrigin(at);
    bodies.push_back(std::make_unique<btRigidBody>(info));
    btRigidBody* body = bodies.back().get();
    if (mass > 0 && configured) SleepingFixedWorld::PrepareDynamicBody(*body);
    if (kinematic)
      body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    Insert(body);
    return body;
  }
  // Adds with the groups and the sleep rule BulletWorld uses.
  void Insert(btRigidBody* body) {
    const bool fixed = body->isStaticOrKinematicObject();
    world->addRigidBody(body, fixed ? int(btBroadphaseProxy::StaticFilter) : 1,
                        fixed ? int(btBroadphaseProxy::DefaultFilter) : -1);
    if (fixed) {
      if (lean)
        SleepingFixedWorld::PrepareFixedBody(*body);
      else
        body->forceActivationState(ISLAND_SLEEPING);
    } else {
      body->forceActivationState(ACTIVE_TAG);
    }
  }
  void MakeKinematic(btRigidBody* body) {
    world->removeRigidBody(body);
    body->setMassProps(0, btVector3(0, 0, 0));
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT |
                            btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setLinearVelocity({0, 0, 0});
    body->setAngularVelocity({0, 0, 0});
    body->updateInertiaTensor();
    Insert(body);
  }
  void MakeDynamic(btRigidBody* body, float mass) {
    world->removeRigidBody(body);
    btVector3 inertia;
    body->getCollisionShape()->calculateLocalInertia(mass, inertia);
    body->setCollisionFlags(body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                                          btCollisionObject::CF_KINEMATIC_OBJECT));
    body->setMassProps(mass, inertia);
    body->updateInertiaTensor();
    SleepingFixedWorld::PrepareDynamicBody(*body);
    body->setGravity({0, -9.81f, 0});
    Insert(body);
  }

  btDefaultCollisionConfiguration config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  btBoxShape floorShape{{20, 0.5f, 20}};
  btBoxShape slabShape{{0.6f, 0.05f, 0.6f}};
  btBoxShape boxShape{{0.2f, 0.2f, 0.2f}};
  btSphereShape ballShape{0.1f};
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  bool lean = false;
  bool configured = true;
};

// The scene: a floor, a field of hanging kinematic props, kinematic slabs, a stack of boxes on
// one slab (an island that falls asleep), loose boxes, and a fast ball with continuous
// detection thrown into the stack later.
struct Scene {
  explicit Scene(Side& s) : side(s) {
    side.Add(&side.floorShape, {0, -0.5f, 0}, 0, false);
    for (int i = 0; i < 60; ++i)
      side.Add(&side.boxShape, {-4.0f + 0.5f * float(i % 12), 2.0f + 0.5f * float(i / 12), 3}, 0,
               true);
    slabA = side.Add(&side.slabShape, {0, 0.5f, 0}, 0, true);
    slabB = side.Add(&side.slabShape, {2, 0.8f, 0}, 0, true);
    for (int i = 0; i < 4; ++i)
      stack.push_back(
          side.Add(&side.boxShape, {0.01f * float(i), 0.8f + 0.41f * float(i), 0}, 1, false));
    for (int i = 0; i < 3; ++i)
      loose.push_back(side.Add(&side.boxShape,
                               {2.0f + 0.1f * float(i), 1.5f + 0.5f * float(i), 0.05f * float(i)},
                               1, false));
    ball = side.Add(&side.ballShape, {-3, 1.2f, 0}, 0.2f, false);
    ball->setCcdMotionThreshold(0.1f);
    ball->setCcdSweptSphereRadius(0.09f);
    ball->setGravity({0, 0, 0});
    // The ball waits out of the way, asleep, until it is thrown.
    ball->forceActivationState(ISLAND_SLEEPING);
  }

  // What happens at a step: the events every test run goes through.
  void At(int step) {
    if (step == 200) {  // the ball is thrown hard into the resting stack
      ball->forceActivationState(ACTIVE_TAG);
      ball->setLinearVelocity({60, 0, 0});
    }
    // A prop is hung last, then a loose box is taken away: the world's object array puts the
    // prop in the box's place, while Bullet's list of non-static bodies puts the ball there.
    if (step == 250) side.Add(&side.boxShape, {-4, 5, 3}, 0, true);
    if (step == 260) side.world->removeRigidBody(loose[0]);
    if (step == 300) side.MakeKinematic(loose[1]);  // caught and held
    if (step == 340) {                              // the slab under the stack moves
      btTransform t = slabA->getWorldTransform();
      t.setOrigin(t.getOrigin() + btVector3(0, -0.2f, 0));
      slabA->setWorldTransform(t);
      slabA->setInterpolationWorldTransform(t);
      side.world->updateSingleAabb(slabA);
      for (btRigidBody* b : stack) b->activate();
    }
    if (step == 400) side.MakeDynamic(loose[1], 1);  // let go again
    if (step == 420) side.Insert(loose[0]);          // and the first comes back
  }

  Side& side;
  btRigidBody* slabA = nullptr;
  btRigidBody* slabB = nullptr;
  std::vector<btRigidBody*> stack, loose;
  btRigidBody* ball = nullptr;
};

bool SameBits(const btTransform& a, const btTransform& b) {
  btScalar x[16], y[16];
  a.getOpenGLMatrix(x);
  b.getOpenGLMatrix(y);
  return std::memcmp(x, y, sizeof x) == 0;
}
bool SameBits(const btVector3& a, const btVector3& b) {
  return std::memcmp(&a, &b, 3 * sizeof(btScalar)) == 0;
}

TEST(SleepingFixedWorld, StepsExactlyAsBulletsOwnWorld) {
  Side reference(false), lean(true);
  Scene a(reference), b(lean);
  bool stackSlept = false, stackWoke = false;
  for (int step = 0; step < 700; ++step) {
    a.At(step);
    b.At(step);
    reference.world->stepSimulation(0.02f, 0, 0.02f);
    lean.world->stepSimulation(0.02f, 0, 0.02f);
    ASSERT_EQ(reference.bodies.size(), lean.bodies.size());
    for (size_t i = 0; i < reference.bodies.size(); ++i) {
      const btRigidBody& x = *reference.bodies[i];
      const btRigidBody& y = *lean.bodies[i];
      ASSERT_TRUE(SameBits(x.getWorldTransform(), y.getWorldTransform()))
          << "body " << i << " at step " << step;
      ASSERT_TRUE(SameBits(x.getLinearVelocity(), y.getLinearVelocity()))
          << "body " << i << " at step " << step;
      ASSERT_EQ(x.getActivationState(), y.getActivationState())
          << "body " << i << " at step " << step;
      ASSERT_EQ(x.getIslandTag(), y.getIslandTag()) << "body " << i << " at step " << step;
      ASSERT_EQ(x.getWorldArrayIndex(), y.getWorldArrayIndex());
    }
    ASSERT_EQ(reference.dispatcher->getNumManifolds(), lean.dispatcher->getNumManifolds())
        << "step " << step;
    bool asleep = a.stack[0]->getActivationState() == ISLAND_SLEEPING;
    if (step < 200 && asleep) stackSlept = true;
    if (step > 200 && stackSlept && !asleep) stackWoke = true;
  }
  // The run went through what it is meant to: the stack slept, the ball woke it.
  EXPECT_TRUE(stackSlept);
  EXPECT_TRUE(stackWoke);
  EXPECT_GT(a.ball->getWorldTransform().getOrigin().x(), -2.0f);
}

// Hangs a prop, steps, moves it 5 m without telling the world, steps again and answers the
// bounds the broadphase holds for it.
btVector3 BoundsAfterAnUnannouncedMove(Side& side, btRigidBody*& prop) {
  prop = side.Add(&side.boxShape, {0, 2, 0}, 0, true);
  side.world->stepSimulation(0.02f, 0, 0.02f);
  btTransform t = prop->getWorldTransform();
  t.setOrigin({5, 2, 0});
  prop->setWorldTransform(t);
  side.world->stepSimulation(0.02f, 0, 0.02f);
  btVector3 lo, hi;
  side.broadphase.getAabb(prop->getBroadphaseHandle(), lo, hi);
  return lo;
}

TEST(SleepingFixedWorld, HangingBodiesAreLeftOutOfTheWalks) {
  // A hanging prop's bounds are refreshed by whoever moves it, not by the step: one moved
  // without telling the world keeps its old bounds, in Bullet's world as in this one.
  for (bool leanWorld : {false, true}) {
    Side side(leanWorld);
    btRigidBody* prop = nullptr;
    EXPECT_LT(BoundsAfterAnUnannouncedMove(side, prop).x(), 1.0f)
        << (leanWorld ? "lean" : "reference");
    EXPECT_EQ(prop->getActivationState(), ISLAND_SLEEPING);
    EXPECT_EQ(prop->getIslandTag(), -1);
    EXPECT_EQ(prop->getCompanionId(), -2);
  }
}

TEST(SleepingFixedWorld, ForcedFullBoundsStillRefreshEverything) {
  Side side(true);
  side.world->setForceUpdateAllAabbs(true);
  btRigidBody* prop = nullptr;
  EXPECT_GT(BoundsAfterAnUnannouncedMove(side, prop).x(), 4.0f);
}

// Boxes dropped on a floor, in this world or in Bullet's own with its default settings.
struct Drop {
  // `count` boxes, one above the other.
  Drop(bool configured, const btVector3& half, const btQuaternion& tilt, const btVector3& push,
       int count = 1)
      : shape(half), side(configured, configured) {
    floor = side.Add(&floorShape, {0, -0.5f, 0}, 0, false);
    for (int i = 0; i < count; ++i) {
      btRigidBody* body =
          side.Add(&shape, {0.01f * float(i), 0.6f + 2.2f * half.y() * float(i), 0}, 1, false);
      btTransform pose = body->getWorldTransform();
      pose.setRotation(tilt);
      body->setWorldTransform(pose);
      body->setInterpolationWorldTransform(pose);
      body->setActivationState(DISABLE_DEACTIVATION);
      body->setLinearVelocity(push);
      boxes.push_back(body);
    }
    box = boxes.front();
  }
  void Step(int n) {
    for (int i = 0; i < n; ++i) side.world->stepSimulation(0.02f, 0, 0.02f);
  }

  btBoxShape floorShape{{50, 0.5f, 50}};
  btBoxShape shape;
  Side side;  // after the shapes: its bodies leave the world before the shapes go
  btRigidBody* floor = nullptr;
  std::vector<btRigidBody*> boxes;
  btRigidBody* box = nullptr;  // the lowest
};

TEST(SleepingFixedWorld, DroppedBoxesComeToRestWhereBulletsDefaultSolverPutsThem) {
  // The early stop and the full warm start must not let a resting box sink, creep or jitter:
  // each case settles where the default settings settle it and then stays put.
  struct Case {
    const char* name;
    btVector3 half;
    btQuaternion tilt;
    btVector3 push;
  };
  const btQuaternion level(0, 0, 0, 1);
  const Case cases[] = {
      {"cube", {0.15f, 0.15f, 0.15f}, level, {0, 0, 0}},
      {"flat slab", {0.4f, 0.05f, 0.25f}, level, {0, 0, 0}},
      {"tall post", {0.05f, 0.3f, 0.05f}, level, {0, 0, 0}},
      {"tilted cube, lands on an edge",
       {0.15f, 0.15f, 0.15f},
       btQuaternion({1, 0, 1}, 0.6f),
       {0, 0, 0}},
      {"cube thrown sideways, slides to a stop", {0.15f, 0.15f, 0.15f}, level, {3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop ours(true, c.half, c.tilt, c.push), bullets(false, c.half, c.tilt, c.push);
    ours.Step(150);
    bullets.Step(150);
    const btTransform settled = ours.box->getWorldTransform();
    // At rest: no speed left, and the pose of Bullet's own settings within a few millimetres
    // (the two differ only in how exactly each step's contact impulses are solved).
    EXPECT_LT(ours.box->getLinearVelocity().length(), 1e-3f);
    EXPECT_LT(ours.box->getAngularVelocity().length(), 1e-2f);
    const btVector3 gap = settled.getOrigin() - bullets.box->getWorldTransform().getOrigin();
    EXPECT_LT(std::fabs(gap.y()), 2e-3f) << "height " << settled.getOrigin().y();
    EXPECT_LT(btVector3(gap.x(), 0, gap.z()).length(), 0.05f);
    // Resting on a face: its lowest corner is at the floor, give or take Bullet's tolerance.
    btVector3 lo, hi;
    ours.box->getAabb(lo, hi);
    const float margin = ours.shape.getMargin();
    EXPECT_NEAR(lo.y() + margin, 0.0f, 0.02f);
    // And it stays put: another 10 s of steps move it a few millimetres at most (Bullet's
    // friction lets a box that landed turning creep by a fraction of a millimetre a second,
    // with its default settings too).
    ours.Step(500);
    EXPECT_LT((ours.box->getWorldTransform().getOrigin() - settled.getOrigin()).length(), 5e-3f);
    EXPECT_LT(ours.box->getWorldTransform().getRotation().angle(settled.getRotation()), 1e-2f);
  }
}

TEST(SleepingFixedWorld, AStackOfBoxesStandsStill) {
  // Full warm starting is what makes a stack jitter if anything does.
  const btQuaternion level(0, 0, 0, 1);
  Drop ours(true, {0.15f, 0.15f, 0.15f}, level, {0, 0, 0}, 4),
      bullets(false, {0.15f, 0.15f, 0.15f}, level, {0, 0, 0}, 4);
  ours.Step(250);
  bullets.Step(250);
  std::vector<btVector3> settled;
  for (size_t i = 0; i < ours.boxes.size(); ++i) {
    const btVector3 at = ours.boxes[i]->getWorldTransform().getOrigin();
    settled.push_back(at);
    EXPECT_NEAR(at.y(), 0.15f + 0.3f * float(i), 0.01f) << "box " << i;
    EXPECT_NEAR(at.y(), bullets.boxes[i]->getWorldTransform().getOrigin().y(), 2e-3f)
        << "box " << i;
    EXPECT_LT(ours.boxes[i]->getLinearVelocity().length(), 1e-3f) << "box " << i;
  }
  ours.Step(500);
  for (size_t i = 0; i < ours.boxes.size(); ++i)
    EXPECT_LT((ours.boxes[i]->getWorldTransform().getOrigin() - settled[i]).length(), 5e-3f)
        << "box " << i;
}

TEST(SleepingFixedWorld, BoxContactsFollowWhatMovesUnderTheBox) {
  // The box-box test keeps a resting pair's points while the two have not moved against each
  // other; moves below its tolerance at each step add up, and a box that changes size moves
  // its faces without moving its pose. After each change the box must rest on the floor's
  // current top face, with the contact normals along the floor's up axis.
  struct Case {
    const char* name;
    btVector3 shift;  // of the floor, per step
    float turn;       // of the floor about z, per step (radians)
    int steps;
    float grow;  // box scale, set once before the steps (1 = none)
  };
  const Case cases[] = {
      {"floor raised 5 mm at once", {0, 0.005f, 0}, 0, 1, 1},
      {"floor lowered 3 cm at once", {0, -0.03f, 0}, 0, 1, 1},
      {"floor raised 50 um a step, 5 mm in all", {0, 5e-5f, 0}, 0, 100, 1},
      {"floor slid 50 um a step, 1 cm in all", {5e-5f, 0, 0}, 0, 200, 1},
      {"floor tilted 50 urad a step, 0.2 rad in all", {0, 0, 0}, 5e-5f, 4000, 1},
      {"box grown by 10 %", {0, 0, 0}, 0, 1, 1.1f},
  };
  const btQuaternion level(0, 0, 0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop ours(true, {0.15f, 0.15f, 0.15f}, level, {0, 0, 0});
    ours.Step(100);
    if (c.grow != 1) {
      ours.shape.setLocalScaling({c.grow, c.grow, c.grow});
      ours.side.world->updateSingleAabb(ours.box);
    }
    for (int i = 0; i < c.steps; ++i) {
      btTransform t = ours.floor->getWorldTransform();
      t.setOrigin(t.getOrigin() + c.shift);
      t.setRotation(btQuaternion({0, 0, 1}, c.turn) * t.getRotation());
      ours.floor->setWorldTransform(t);
      ours.side.world->updateSingleAabb(ours.floor);
      ours.Step(1);
    }
    ours.Step(50);
    const btTransform& floor = ours.floor->getWorldTransform();
    const btVector3 up = floor.getBasis().getColumn(1);
    const btVector3 top = floor.getOrigin() + up * 0.5f;
    // The box's centre is its half height above the top face (give or take Bullet's margin).
    const float half = 0.15f * c.grow;
    EXPECT_NEAR((ours.box->getWorldTransform().getOrigin() - top).dot(up), half, 3e-3f);
    btPersistentManifold* contacts = nullptr;
    for (int i = 0; i < ours.side.dispatcher->getNumManifolds(); ++i)
      contacts = ours.side.dispatcher->getManifoldByIndexInternal(i);
    ASSERT_NE(contacts, nullptr);
    ASSERT_GT(contacts->getNumContacts(), 0);
    for (int i = 0; i < contacts->getNumContacts(); ++i) {
      const btManifoldPoint& p = contacts->getContactPoint(i);
      const btVector3 normal =
          contacts->getBody0() == ours.floor ? -p.m_normalWorldOnB : p.m_normalWorldOnB;
      EXPECT_GT(normal.dot(up), 1 - 1e-6f) << "point " << i;
      EXPECT_LT(std::fabs(p.getDistance()), 5e-3f) << "point " << i;
    }
  }
}

TEST(SleepingFixedWorld, GyroscopicTermIsLeftOutOnlyWhereItIsZero) {
  struct Case {
    const char* name;
    btVector3 inertia;
    bool gyroscopic;
  };
  const Case cases[] = {
      {"cube", {0.015f, 0.015f, 0.015f}, false},
      {"sphere", {0.004f, 0.004f, 0.004f}, false},
      {"flat box", {0.01f, 0.03f, 0.02f}, true},
      {"capsule (two axes equal)", {0.02f, 0.005f, 0.02f}, true},
  };
  btBoxShape shape({0.1f, 0.1f, 0.1f});
  for (const Case& c : cases) {
    btRigidBody body(1, nullptr, &shape, c.inertia);
    // Whatever the flag was before: an earlier call, or Bullet's default.
    for (bool before : {false, true}) {
      body.setFlags(before ? BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY : 0);
      SleepingFixedWorld::PrepareDynamicBody(body);
      EXPECT_EQ((body.getFlags() & BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY) != 0, c.gyroscopic)
          << c.name;
    }
  }
}

}  // namespace
