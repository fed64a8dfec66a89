/*
 * Builds a repeatable scene of a static floor, kinematic box props and five dynamic boxes directly
 * on Bullet, and plays it frame by frame as a baseline cost. The constructor lays the scene out
 * once; after that each Frame() runs the physics steps that are due, putting the dynamic boxes
 * back every 100 steps, and then casts one camera ray. The ray comes after the steps so that it
 * sees the poses they left, and before the frame count rises because its direction is taken from
 * that count.
 */
#include "bench/ReferenceFloor.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/physics/RayQuery.h"
#include "platform/physics/SleepingFixedWorld.h"

namespace bench {
namespace {

// The workload's collision layers: the floor and the props collide with the bouncers only.
constexpr int kFloorLayer = 1;
constexpr int kPropLayer = 2;
constexpr int kBouncerLayer = 4;
constexpr int kRaySkipsLayer = 8;
constexpr int kPropTag = 1;  // user index of a prop: a hit on it counts
constexpr float kGravity = -9.8f;
constexpr float kStep = 0.02f;
constexpr float kRayLength = 4.0f;
constexpr float kRayOrigin[3] = {0.0f, 1.6f, -4.0f};

// The workload's generator: a 32-bit LCG, Next() in [0, 1).
struct Lcg {
  std::uint32_t s = 20240601u;
  double Next() {
    // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus. The largest state,
    // 4294967295, still divides to less than 1.
    s = s * 1664525u + 1013904223u;
    return s / 4294967296.0;
  }
};

btVector3 Bt(const float v[3]) { return {v[0], v[1], v[2]}; }

}  // namespace

// Each prop takes eight draws in a fixed order: three half extents, angle, radius, height, yaw,
// tilt. Adding or reordering a draw changes the layout, while a smaller count gives a prefix of a
// larger one. A negative count gives an empty layout.
std::vector<ReferenceProp> ReferenceLayout(int propCount) {
  Lcg rng;
  std::vector<ReferenceProp> props(static_cast<std::size_t>(std::max(propCount, 0)));
  for (ReferenceProp& p : props) {
    for (float& h : p.half) h = static_cast<float>(0.05 + 0.15 * rng.Next());
    const double ang = 2 * std::numbers::pi * rng.Next();
    // Uniform in radius rather than in area, so props crowd towards the centre.
    const double r = 1.5 * rng.Next();
    p.position[0] = static_cast<float>(r * std::cos(ang));
    p.position[2] = static_cast<float>(r * std::sin(ang));
    // The height range shrinks linearly to nothing at the 1.5 m rim. With half[1] = 0.1, r = 0.75
    // and a draw of 0.5, the centre is at 0.1 + 1.2 * 0.5 * 0.5 = 0.4.
    p.position[1] = static_cast<float>(p.half[1] + 1.2 * (1 - r / 1.5) * rng.Next());
    p.yaw = 2 * std::numbers::pi * rng.Next();
    p.tilt = (rng.Next() - 0.5) * 1.0;
  }
  return props;
}

void ReferenceBouncerHome(int i, float out[3]) {
  out[0] = -2.0f + static_cast<float>(i);
  out[1] = 1.0f;
  out[2] = 2.5f;
}

// The pitch is constant, about 15 degrees down; the yaw swings 30 degrees each way over 8 s, so
// frame 120 is at the positive peak and frame 240 is back at the middle.
void ReferenceRayDirection(int frame, float out[3]) {
  const double t = frame / 60.0;
  const double pitch = std::atan2(0.5 - 1.6, 4.0);
  const double yaw = 30.0 * std::numbers::pi / 180.0 * std::sin(2 * std::numbers::pi * t / 8.0);
  out[0] = static_cast<float>(std::sin(yaw) * std::cos(pitch));
  out[1] = static_cast<float>(std::sin(pitch));
  out[2] = static_cast<float>(std::cos(yaw) * std::cos(pitch));
}

ReferenceFloor::ReferenceFloor(int propCount)
    : collisionConfig(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher(std::make_unique<btCollisionDispatcher>(collisionConfig.get())),
      broadphase(std::make_unique<btDbvtBroadphase>()),
      solver(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world(std::make_unique<physics::SleepingFixedWorld>(dispatcher.get(), broadphase.get(),
                                                          solver.get(), collisionConfig.get())) {
  rayStack.reserve(64);
  world->setGravity(btVector3(0.0f, kGravity, 0.0f));
  // Fixed bodies never move here, so only the bouncers' bounds are refreshed, as the engine does.
  world->setForceUpdateAllAabbs(false);
  const std::vector<ReferenceProp> layout = ReferenceLayout(propCount);
  bodies.reserve(layout.size() + 1 + kReferenceBouncers);
  shapes.reserve(layout.size() + 2);

  auto addFixed = [&](btBoxShape* shape, const btTransform& pose, int layer, bool kinematic) {
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
    info.m_startWorldTransform = pose;
    info.m_restitution = 0.0f;
    auto& body = bodies.emplace_back(std::make_unique<btRigidBody>(info));
    if (kinematic) {
      body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      body->setUserIndex(kPropTag);
    }
    // Bullet's default filter needs each body's group in the other's mask. Floor and props accept
    // only the bouncer bit, so they never pair with each other.
    world->addRigidBody(body.get(), layer, kBouncerLayer);
    physics::SleepingFixedWorld::PrepareFixedBody(*body);
  };

  btTransform floorPose = btTransform::getIdentity();
  floorPose.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
  addFixed(shapes.emplace_back(std::make_unique<btBoxShape>(btVector3(50.0f, 0.5f, 50.0f))).get(),
           floorPose, kFloorLayer, false);
  for (const ReferenceProp& p : layout) {
    btTransform pose = btTransform::getIdentity();
    pose.setOrigin(Bt(p.position));
    // The right-hand factor acts first: tilt about x, then yaw about the vertical.
    pose.setRotation(btQuaternion(btVector3(0, 1, 0), static_cast<btScalar>(p.yaw)) *
                     btQuaternion(btVector3(1, 0, 0), static_cast<btScalar>(p.tilt)));
    addFixed(shapes.emplace_back(std::make_unique<btBoxShape>(Bt(p.half))).get(), pose, kPropLayer,
             true);
  }

  btBoxShape* bouncerShape =
      shapes
          .emplace_back(std::make_unique<btBoxShape>(
              btVector3(kReferenceBouncerHalf, kReferenceBouncerHalf, kReferenceBouncerHalf)))
          .get();
  const btScalar mass = 1.0f;
  btVector3 inertia(0.0f, 0.0f, 0.0f);
  bouncerShape->calculateLocalInertia(mass, inertia);
  for (int i = 0; i < kReferenceBouncers; ++i) {
    float home[3];
    ReferenceBouncerHome(i, home);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, bouncerShape, inertia);
    info.m_startWorldTransform.setOrigin(Bt(home));
    info.m_restitution = 0.0f;
    auto& body = bodies.emplace_back(std::make_unique<btRigidBody>(info));
    // A sleeping bouncer would ignore the velocities ResetBouncers sets, since setting them does
    // not wake a body.
    body->setActivationState(DISABLE_DEACTIVATION);
    physics::SleepingFixedWorld::PrepareDynamicBody(*body);
    world->addRigidBody(body.get(), kBouncerLayer, kFloorLayer | kPropLayer | kBouncerLayer);
    bouncers.push_back(body.get());
  }
}

// The world holds raw pointers to the bodies, and the bodies are destroyed before it, so they must
// leave it first.
ReferenceFloor::~ReferenceFloor() {
  for (auto& body : bodies) world->removeRigidBody(body.get());
}

void ReferenceFloor::ResetBouncers() {
  for (int i = 0; i < kReferenceBouncers; ++i) {
    float home[3];
    ReferenceBouncerHome(i, home);
    btRigidBody* body = bouncers[static_cast<std::size_t>(i)];
    btTransform pose = btTransform::getIdentity();
    pose.setOrigin(Bt(home));
    body->setWorldTransform(pose);
    body->setLinearVelocity(btVector3(0.0f, 2.0f, 0.0f));
    body->setAngularVelocity(btVector3(0.0f, 1.0f, 0.0f));
  }
}

void ReferenceFloor::CastRay() {
  float direction[3];
  ReferenceRayDirection(frames, direction);
  const physics::DRay ray{physics::ToD(Bt(kRayOrigin)), physics::ToD(Bt(direction).normalized())};
  bool hit = false;
  // The filter (layer, trigger) before the exact shape test, as the engine's aim does.
  auto leaf = [&](const btBroadphaseProxy* proxy, double reach) {
    if ((proxy->m_collisionFilterGroup & kRaySkipsLayer) != 0) return reach;
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if ((object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0)
      return reach;
    double t;
    physics::DVec3 normal;
    if (!physics::RayShape(*object, *object->getCollisionShape(), object->getWorldTransform(), ray,
                           reach, t, normal) ||
        t >= reach)
      return reach;
    // Overwritten by each nearer hit, so a floor or bouncer in front of a prop clears it and only
    // the closest body decides.
    hit = object->getUserIndex() == kPropTag;
    return t;
  };
  // The cast relies on the constructor having created a btDbvtBroadphase.
  physics::WalkRay(static_cast<const btDbvtBroadphase&>(*broadphase), ray, kRayLength, leaf,
                   rayStack);
  if (hit) ++rayHits;
}

void ReferenceFloor::Frame() {
  // Whole units keep the 5:6 ratio free of rounding drift. From zero, the first frame leaves 5 and
  // does not step; the next five each step once, leaving 4, 3, 2, 1 and 0.
  accumulator += 5;  // 1/60 s in units of 1/300 s; a step is 6 units
  while (accumulator >= 6) {
    accumulator -= 6;
    // True at step 0 too, which gives the bouncers their first velocities.
    if (steps % 100 == 0) ResetBouncers();
    // With zero substeps Bullet advances exactly once by the given time and keeps no time
    // accumulator of its own.
    world->stepSimulation(kStep, 0, kStep);
    ++steps;
  }
  CastRay();
  ++frames;
}

}  // namespace bench
