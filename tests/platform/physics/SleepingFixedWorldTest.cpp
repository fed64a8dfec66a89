// SleepingFixedWorld against Bullet's own world: the same bodies stepped side by side must end
// every step with the same poses, velocities and sleep states, bit for bit, while bodies come
// and go (which reorders the world's object array), change between dynamic and kinematic,
// stack into islands that fall asleep and are woken, and move fast with continuous detection.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/physics/SleepingFixedWorld.h"

namespace {

using physics::SleepingFixedWorld;

// One Bullet world and everything in it.
struct Side {
  explicit Side(bool lean) {
    dispatcher = std::make_unique<btCollisionDispatcher>(&config);
    if (lean)
      world = std::make_unique<SleepingFixedWorld>(dispatcher.get(), &broadphase, &solver, &config);
    else
      world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), &broadphase, &solver,
                                                        &config);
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

}  // namespace
