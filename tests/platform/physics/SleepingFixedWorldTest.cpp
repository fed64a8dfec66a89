// SleepingFixedWorld against Bullet's own world: the same bodies stepped side by side must end
// every step with the same poses, velocities and sleep states, bit for bit, while bodies come
// and go (which reorders the world's object array), change between dynamic and kinematic,
// stack into islands that fall asleep and are woken, and move fast with continuous detection.
// A still world's short step (StepAsleep) must leave everything as Bullet's full step does.
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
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

// Everything a step can change, compared bit for bit: each body's pose, predicted pose,
// velocities, forces, sleep state and timer, island tag, companion id and hit fraction; the
// broadphase's pairs in their order; the contacts, manifold by manifold, point by point.
void ExpectSameWorld(const Side& x, const Side& y, int step) {
  ASSERT_EQ(x.bodies.size(), y.bodies.size());
  for (size_t i = 0; i < x.bodies.size(); ++i) {
    const btRigidBody& a = *x.bodies[i];
    const btRigidBody& b = *y.bodies[i];
    SCOPED_TRACE(testing::Message() << "body " << i << " at step " << step);
    ASSERT_EQ(a.isInWorld(), b.isInWorld());
    ASSERT_TRUE(SameBits(a.getWorldTransform(), b.getWorldTransform()));
    ASSERT_TRUE(SameBits(a.getInterpolationWorldTransform(), b.getInterpolationWorldTransform()));
    ASSERT_TRUE(SameBits(a.getLinearVelocity(), b.getLinearVelocity()));
    ASSERT_TRUE(SameBits(a.getAngularVelocity(), b.getAngularVelocity()));
    ASSERT_TRUE(SameBits(a.getTotalForce(), b.getTotalForce()));
    ASSERT_EQ(a.getActivationState(), b.getActivationState());
    ASSERT_EQ(a.getDeactivationTime(), b.getDeactivationTime());
    ASSERT_EQ(a.getIslandTag(), b.getIslandTag());
    // A fixed body's companion id is whatever the solver left, in this world, negative either
    // way (-1 or -2: not in the solver's pool); Bullet's own world walks every object to set it.
    if (a.isStaticOrKinematicObject())
      ASSERT_EQ(a.getCompanionId() < 0, b.getCompanionId() < 0);
    else
      ASSERT_EQ(a.getCompanionId(), b.getCompanionId());
    ASSERT_EQ(a.getHitFraction(), b.getHitFraction());
    ASSERT_EQ(a.getWorldArrayIndex(), b.getWorldArrayIndex());
  }
  const btBroadphasePairArray& pa = x.world->getPairCache()->getOverlappingPairArray();
  const btBroadphasePairArray& pb = y.world->getPairCache()->getOverlappingPairArray();
  ASSERT_EQ(pa.size(), pb.size()) << "step " << step;
  for (int i = 0; i < pa.size(); ++i) {
    ASSERT_EQ(pa[i].m_pProxy0->getUid(), pb[i].m_pProxy0->getUid()) << "pair " << i;
    ASSERT_EQ(pa[i].m_pProxy1->getUid(), pb[i].m_pProxy1->getUid()) << "pair " << i;
  }
  ASSERT_EQ(x.dispatcher->getNumManifolds(), y.dispatcher->getNumManifolds()) << "step " << step;
  for (int i = 0; i < x.dispatcher->getNumManifolds(); ++i) {
    const btPersistentManifold* ma = x.dispatcher->getManifoldByIndexInternal(i);
    const btPersistentManifold* mb = y.dispatcher->getManifoldByIndexInternal(i);
    SCOPED_TRACE(testing::Message() << "manifold " << i << " at step " << step);
    ASSERT_EQ(ma->getBody0()->getWorldArrayIndex(), mb->getBody0()->getWorldArrayIndex());
    ASSERT_EQ(ma->getBody1()->getWorldArrayIndex(), mb->getBody1()->getWorldArrayIndex());
    ASSERT_EQ(ma->getNumContacts(), mb->getNumContacts());
    for (int k = 0; k < ma->getNumContacts(); ++k) {
      const btManifoldPoint& p = ma->getContactPoint(k);
      const btManifoldPoint& q = mb->getContactPoint(k);
      ASSERT_TRUE(SameBits(p.getPositionWorldOnB(), q.getPositionWorldOnB())) << "point " << k;
      ASSERT_EQ(p.getDistance(), q.getDistance()) << "point " << k;
      ASSERT_EQ(p.getAppliedImpulse(), q.getAppliedImpulse()) << "point " << k;
      ASSERT_EQ(p.getLifeTime(), q.getLifeTime()) << "point " << k;
    }
  }
}

bool AllAsleep(const btDiscreteDynamicsWorld& world) {
  const btCollisionObjectArray& objects = world.getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i)
    if (objects[i]->isActive()) return false;
  return true;
}

// Steps a lean world as BulletWorld does: the short step once every body has been asleep since
// the start of the last step and nothing was changed since but the poses of fixed bodies.
struct QuietStepper {
  // Answers whether the step was the short one.
  bool Step(SleepingFixedWorld& world, bool changed) {
    const bool asleep = asleepAfter && !changed;
    if (asleep && lastBeganAsleep && world.StepAsleep(0.02f)) return true;
    world.stepSimulation(0.02f, 0, 0.02f);
    lastBeganAsleep = asleep;
    asleepAfter = AllAsleep(world);
    return false;
  }
  bool asleepAfter = false;
  bool lastBeganAsleep = false;
};

// A still scene: boxes and stacks resting on hanging slabs and on the floor. Most slabs are
// then lowered away from under their sleeping boxes without waking them, and one is nudged again
// and again (the broadphase drops the parted pairs during the short steps that follow); later a
// floating box is woken and falls, a box is dropped on another, and one is taken away.
struct StillScene {
  explicit StillScene(Side& s) : side(s) {
    side.Add(&side.floorShape, {0, -0.5f, 0}, 0, false);
    for (int i = 0; i < 8; ++i) side.Add(&side.boxShape, {-6.0f + 1.5f * float(i), 4, -3}, 0, true);
    for (int i = 0; i < 6; ++i) {
      slabs.push_back(side.Add(&side.slabShape, {1.5f * float(i), 1.0f, 3}, 0, true));
      boxes.push_back(side.Add(&side.boxShape, {1.5f * float(i) + 0.02f, 1.3f, 3}, 1, false));
    }
    for (int i = 0; i < 3; ++i)
      boxes.push_back(side.Add(&side.boxShape, {1.5f * float(i), 0.25f, 0}, 1, false));
    // Islands of several bodies, whose tags depend on the order of the pairs: a stack of three
    // on the floor, and on a slab that goes, a plank with a box at each end. The second box
    // lands last, so that its pair is the last one, the one that takes the place of a pair the
    // broadphase drops.
    for (int i = 0; i < 3; ++i)
      boxes.push_back(side.Add(&side.boxShape,
                               {-3.0f + 0.01f * float(i), 0.22f + 0.42f * float(i), 3}, 1, false));
    boxes.push_back(side.Add(&side.slabShape, {10.5f, 1.12f, 3}, 1, false));
    boxes.push_back(side.Add(&side.boxShape, {10.2f, 1.37f, 3}, 1, false));
    boxes.push_back(side.Add(&side.boxShape, {10.8f, 2.3f, 3}, 1, false));
    slabs.push_back(side.Add(&side.slabShape, {10.5f, 1.0f, 3}, 0, true));
  }
  static void Move(Side& side, btRigidBody* fixed, const btVector3& by) {
    btTransform t = fixed->getWorldTransform();
    t.setOrigin(t.getOrigin() + by);
    fixed->setWorldTransform(t);
    side.world->updateSingleAabb(fixed);
  }
  // The events before a step; answers whether one changed more than a fixed body's pose.
  bool At(int step) {
    if (step == 250)
      for (int i : {0, 2, 4, 5, 6}) Move(side, slabs[i], {0, -3, 0});
    // A slab nudged every few steps: each move has the broadphase look at its pairs again.
    if (step >= 300 && step < 340 && step % 4 == 0) Move(side, slabs[1], {0.01f, 0, 0.005f});
    if (step == 350) {
      boxes[0]->activate();
      return true;
    }
    if (step == 450) {
      boxes.push_back(side.Add(&side.boxShape, {0.05f, 1.0f, 0}, 1, false));
      return true;
    }
    if (step == 560) {
      side.world->removeRigidBody(boxes[8]);
      return true;
    }
    return false;
  }

  Side& side;
  std::vector<btRigidBody*> slabs, boxes;
};

TEST(SleepingFixedWorld, AStillWorldsShortStepEndsAsBulletsOwnStep) {
  Side reference(false), lean(true);
  StillScene a(reference), b(lean);
  auto& world = static_cast<SleepingFixedWorld&>(*lean.world);
  QuietStepper stepper;
  int shortSteps = 0, shortStepsDroppingPairs = 0;
  for (int step = 0; step < 700; ++step) {
    a.At(step);
    const bool changed = b.At(step);
    reference.world->stepSimulation(0.02f, 0, 0.02f);
    const int pairs = world.getPairCache()->getNumOverlappingPairs();
    if (stepper.Step(world, changed)) {
      ++shortSteps;
      if (world.getPairCache()->getNumOverlappingPairs() != pairs) ++shortStepsDroppingPairs;
    }
    ExpectSameWorld(reference, lean, step);
    if (testing::Test::HasFatalFailure()) return;
    if (step == 249) {
      EXPECT_TRUE(AllAsleep(world)) << "the scene came to rest";
    }
  }
  // The run went through what it is meant to: long still stretches taken short, pairs dropped
  // during them, and the woken box fell from its lowered slab to the floor.
  EXPECT_GT(shortSteps, 300);
  EXPECT_GT(shortStepsDroppingPairs, 0);
  EXPECT_LT(b.boxes[0]->getWorldTransform().getOrigin().y(), 0.3f);
}

struct IdleAction final : btActionInterface {
  void updateAction(btCollisionWorld*, btScalar) override {}
  void debugDraw(btIDebugDraw*) override {}
};
btActionInterface& Action() {
  static IdleAction action;
  return action;
}
std::unique_ptr<btTypedConstraint>& Joint() {
  static std::unique_ptr<btTypedConstraint> joint;
  return joint;
}

TEST(SleepingFixedWorld, NoShortStepWhereItWouldDifferFromAFullOne) {
  // Each of these can make a still world's step more than its broadphase pass: the short step
  // refuses while it is there, and is taken again once it is gone.
  struct Case {
    const char* name;
    void (*set)(Side&, btRigidBody& box);
    void (*undo)(Side&, btRigidBody& box);
  };
  const Case cases[] = {
      {"a constraint",
       [](Side& s, btRigidBody& box) {
         Joint() = std::make_unique<btPoint2PointConstraint>(box, btVector3(0, 0.2f, 0));
         s.world->addConstraint(Joint().get());
       },
       [](Side& s, btRigidBody&) {
         s.world->removeConstraint(Joint().get());
         Joint().reset();
       }},
      {"deferred pairing in the broadphase",
       [](Side& s, btRigidBody&) { s.broadphase.m_deferedcollide = true; },
       [](Side& s, btRigidBody&) { s.broadphase.m_deferedcollide = false; }},
      {"an action", [](Side& s, btRigidBody&) { s.world->addAction(&Action()); },
       [](Side& s, btRigidBody&) { s.world->removeAction(&Action()); }},
      {"deactivation switched off", [](Side&, btRigidBody&) { gDisableDeactivation = true; },
       [](Side&, btRigidBody&) { gDisableDeactivation = false; }},
      {"every body's bounds refreshed",
       [](Side& s, btRigidBody&) { s.world->setForceUpdateAllAabbs(true); },
       [](Side& s, btRigidBody&) { s.world->setForceUpdateAllAabbs(false); }},
      {"islands not split",
       [](Side& s, btRigidBody&) { s.world->getSimulationIslandManager()->setSplitIslands(false); },
       [](Side& s, btRigidBody&) { s.world->getSimulationIslandManager()->setSplitIslands(true); }},
      {"a tick callback",
       [](Side& s, btRigidBody&) {
         s.world->setInternalTickCallback([](btDynamicsWorld*, btScalar) {});
       },
       [](Side& s, btRigidBody&) { s.world->setInternalTickCallback(nullptr); }},
      {"a near callback of its own",
       [](Side& s, btRigidBody&) {
         s.dispatcher->setNearCallback(
             [](btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
               btCollisionDispatcher::defaultNearCallback(pair, d, info);
             });
       },
       [](Side& s, btRigidBody&) {
         s.dispatcher->setNearCallback(&btCollisionDispatcher::defaultNearCallback);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Side side(true);
    side.Add(&side.floorShape, {0, -0.5f, 0}, 0, false);
    btRigidBody* box = side.Add(&side.boxShape, {0, 0.25f, 0}, 1, false);
    auto& world = static_cast<SleepingFixedWorld&>(*side.world);
    for (int i = 0; i < 200; ++i) world.stepSimulation(0.02f, 0, 0.02f);
    ASSERT_TRUE(AllAsleep(world));
    EXPECT_TRUE(world.StepAsleep(0.02f));
    c.set(side, *box);
    EXPECT_FALSE(world.StepAsleep(0.02f));
    c.undo(side, *box);
    EXPECT_TRUE(world.StepAsleep(0.02f));
  }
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
