#include "bench/FloorWorld.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "platform/physics/RayQuery.h"
#include "platform/physics/RayTree.h"
#include "platform/physics/SleepingFixedWorld.h"

namespace bench {
namespace {

// Broadphase groups of our own, as plain ints: OR-ing Bullet's enumerators with other enums
// warns in C++20.
constexpr int kStaticGroup = btBroadphaseProxy::StaticFilter;
constexpr int kStaticMask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
constexpr int kPropRuleGroup = btBroadphaseProxy::StaticFilter;
constexpr int kPropRuleMask = btBroadphaseProxy::DefaultFilter;
constexpr int kPropPairGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kPropPairMask = btBroadphaseProxy::AllFilter;
constexpr int kDynamicGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kDynamicMask = btBroadphaseProxy::AllFilter;

constexpr float kHeapRadius = 1.5f;  // the heap is about 3 m across
constexpr float kHeapHeight = 1.5f;

btVector3 Bt(const float v[3]) { return btVector3(v[0], v[1], v[2]); }

// Every 8th prop sits on "Ignore Raycast" so the ray's layer filter has work to do.
constexpr int kIgnoredPropEvery = 8;

// Closest hit that skips triggers and the layers outside `layerMask`; the layer is the
// object's user index.
struct CameraRayCallback : btCollisionWorld::ClosestRayResultCallback {
  CameraRayCallback(const btVector3& from, const btVector3& to, unsigned mask)
      : ClosestRayResultCallback(from, to), layerMask(mask) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (!ClosestRayResultCallback::needsCollision(proxy)) return false;
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if ((object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0) {
      return false;
    }
    const int layer = object->getUserIndex();
    return layer >= 0 && layer < 32 && ((layerMask >> layer) & 1u) != 0;
  }

  unsigned layerMask;
};

// Uniform in [0, 1) from the raw engine, so the heap is the same with every standard library.
float Unit(std::mt19937& rng) { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); }

btVector3 BouncerHomeBt(int i) {
  float home[3];
  BouncerHome(i, home);
  return Bt(home);
}

}  // namespace

std::vector<PropPlacement> HeapLayout(int propCount, std::uint32_t seed) {
  // A few prop sizes (half extents, metres): stalks, lumps, slabs, rods.
  constexpr float kSizes[][3] = {
      {0.12f, 0.02f, 0.02f}, {0.05f, 0.05f, 0.05f}, {0.08f, 0.02f, 0.05f}, {0.02f, 0.02f, 0.15f}};
  std::mt19937 rng(seed);
  std::vector<PropPlacement> heap;
  heap.reserve(static_cast<std::size_t>(std::max(propCount, 0)));
  for (int i = 0; i < propCount; ++i) {
    // A mound: denser in the middle, lower towards the rim.
    const float r = kHeapRadius * std::sqrt(Unit(rng));
    const float angle = 2.0f * std::numbers::pi_v<float> * Unit(rng);
    const float top = kHeapHeight * (1.0f - r / kHeapRadius);
    const float y = 0.05f + top * Unit(rng);
    float axis[3] = {Unit(rng) - 0.5f, Unit(rng) - 0.5f, Unit(rng) - 0.5f};
    float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (length < 1e-3f) axis[0] = 0.0f, axis[1] = 1.0f, axis[2] = 0.0f, length = 1.0f;
    const float turn = 2.0f * std::numbers::pi_v<float> * Unit(rng);
    const int kind = static_cast<int>(rng() % std::size(kSizes));
    const float* half = kSizes[kind];
    PropPlacement& prop = heap.emplace_back();
    prop.position[0] = r * std::cos(angle);
    prop.position[1] = y;
    prop.position[2] = r * std::sin(angle);
    for (int k = 0; k < 3; ++k) {
      prop.axis[k] = axis[k] / length;
      prop.half[k] = half[k];
    }
    prop.turnRadians = turn;
    prop.kind = kind;
    prop.layer = i % kIgnoredPropEvery == 0 ? kLayerIgnoreRaycast : kLayerDefault;
  }
  return heap;
}

void BouncerHome(int i, float out[3]) {
  out[0] = -3.0f + 1.5f * static_cast<float>(i);
  out[1] = 1.0f + 0.4f * static_cast<float>(i);
  out[2] = 4.0f;
}

double CameraYaw(int frame) {
  const double seconds = frame * kFrameSeconds;
  return kYawAmplitudeDegrees * std::numbers::pi / 180.0 *
         std::sin(2.0 * std::numbers::pi * seconds / kYawPeriodSeconds);
}

FloorWorld::FloorWorld(const FloorConfig& config)
    : collisionConfig(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher(std::make_unique<btCollisionDispatcher>(collisionConfig.get())),
      broadphase(std::make_unique<btDbvtBroadphase>()),
      solver(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world(config.engineWorld
                ? std::make_unique<physics::SleepingFixedWorld>(dispatcher.get(), broadphase.get(),
                                                                solver.get(), collisionConfig.get())
                : std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                            solver.get(), collisionConfig.get())),
      restitution(config.restitution),
      engineWorld(config.engineWorld) {
  rayStack.reserve(64);
  world->setGravity(btVector3(0.0f, -9.81f, 0.0f));
  // Refresh only active objects' bounding boxes; sleeping props then stay in the fixed tree.
  world->setForceUpdateAllAabbs(config.propsAwake);
  AddFloor();
  AddHeap(config);
  AddTrigger();
  AddBouncers();
  if (config.engineWorld && config.rayTree) BuildRayTree();
}

namespace {
physics::RayBounds BoundsOf(const btCollisionObject& object) {
  btVector3 lo, hi;
  object.getCollisionShape()->getAabb(object.getWorldTransform(), lo, hi);
  return {{lo.x(), lo.y(), lo.z()}, {hi.x(), hi.y(), hi.z()}};
}
}  // namespace

void FloorWorld::BuildRayTree() {
  rayTree = std::make_unique<physics::RayTree>();
  for (auto& body : bodies) {
    // The trigger is left out, as the engine keeps triggers out of its world.
    if ((body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0) continue;
    const unsigned layers = 1u << static_cast<unsigned>(body->getUserIndex());
    const physics::RayTree::Handle h = rayTree->Insert(body.get(), BoundsOf(*body), layers);
    if (std::find(bouncers.begin(), bouncers.end(), body.get()) != bouncers.end())
      bouncerEntries.push_back(h);
  }
}

void FloorWorld::MoveBouncerEntries() {
  for (std::size_t i = 0; i < bouncers.size(); ++i)
    rayTree->Move(bouncerEntries[i], BoundsOf(*bouncers[i]));
}

FloorWorld::~FloorWorld() {
  for (auto& body : bodies) world->removeRigidBody(body.get());
}

void FloorWorld::AddFloor() {
  auto& shape = shapes.emplace_back(std::make_unique<btBoxShape>(btVector3(20.0f, 0.5f, 20.0f)));
  btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape.get());
  info.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
  info.m_restitution = restitution;
  auto& body = bodies.emplace_back(std::make_unique<btRigidBody>(info));
  body->setUserIndex(kLayerDefault);
  AddFixed(body.get(), kStaticGroup, kStaticMask);
}

void FloorWorld::AddFixed(btRigidBody* body, int group, int mask) {
  world->addRigidBody(body, group, mask);
  // The engine's world walks only non-static bodies: fixed ones carry the state it expects.
  if (engineWorld) physics::SleepingFixedWorld::PrepareFixedBody(*body);
}

void FloorWorld::AddHeap(const FloorConfig& config) {
  const int group = config.pairing == PropPairing::kStaticRule ? kPropRuleGroup : kPropPairGroup;
  const int mask = config.pairing == PropPairing::kStaticRule ? kPropRuleMask : kPropPairMask;
  const std::vector<PropPlacement> heap = HeapLayout(config.propCount, config.seed);
  btCollisionShape* kindShapes[kPropKinds] = {};
  bodies.reserve(bodies.size() + heap.size() + 8);
  for (const PropPlacement& prop : heap) {
    btCollisionShape*& shape = kindShapes[prop.kind];
    if (!shape) shape = shapes.emplace_back(std::make_unique<btBoxShape>(Bt(prop.half))).get();
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
    info.m_startWorldTransform.setOrigin(Bt(prop.position));
    info.m_startWorldTransform.setRotation(btQuaternion(Bt(prop.axis), prop.turnRadians));
    auto& body = bodies.emplace_back(std::make_unique<btRigidBody>(info));
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    // Mass 0 marks the body static to Bullet, so it never enters the sleep bookkeeping: a
    // prop that should cost nothing while it hangs is put to sleep here.
    body->setActivationState(config.propsAwake ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    body->setUserIndex(prop.layer);
    AddFixed(body.get(), group, mask);
  }
}

void FloorWorld::AddTrigger() {
  // A trigger volume in front of the heap, in the ray's path: the ray must pass through it.
  auto& shape = shapes.emplace_back(std::make_unique<btBoxShape>(Bt(kTriggerHalf)));
  btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape.get());
  info.m_startWorldTransform.setOrigin(Bt(kTriggerCentre));
  auto& body = bodies.emplace_back(std::make_unique<btRigidBody>(info));
  body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  body->setUserIndex(kLayerDefault);
  AddFixed(body.get(), kStaticGroup, kStaticMask);
}

void FloorWorld::AddBouncers() {
  auto& shape = shapes.emplace_back(
      std::make_unique<btBoxShape>(btVector3(kBouncerHalf, kBouncerHalf, kBouncerHalf)));
  const btScalar mass = 1.0f;
  btVector3 inertia(0.0f, 0.0f, 0.0f);
  shape->calculateLocalInertia(mass, inertia);
  for (int i = 0; i < kBouncerCount; ++i) {
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.get(), inertia);
    info.m_startWorldTransform.setOrigin(BouncerHomeBt(i));
    info.m_restitution = restitution;
    auto& body = bodies.emplace_back(std::make_unique<btRigidBody>(info));
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setUserIndex(kLayerDefault);
    world->addRigidBody(body.get(), kDynamicGroup, kDynamicMask);
    if (engineWorld) physics::SleepingFixedWorld::PrepareDynamicBody(*body);
    bouncers.push_back(body.get());
  }
}

void FloorWorld::KeepBouncing() {
  // Restitution alone lets the boxes settle; a box at rest on the floor is thrown up again,
  // and one that has wandered is put back, so every step has live contacts to solve.
  for (int i = 0; i < kBouncerCount; ++i) {
    btRigidBody* body = bouncers[static_cast<std::size_t>(i)];
    const btVector3 position = body->getWorldTransform().getOrigin();
    const btVector3 home = BouncerHomeBt(i);
    const btScalar drift =
        btVector3(position.x() - home.x(), 0.0f, position.z() - home.z()).length();
    if (drift > kBouncerMaxDrift) {
      btTransform transform = btTransform::getIdentity();
      transform.setOrigin(home);
      body->setWorldTransform(transform);
      body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
      body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    } else if (position.y() < 0.5f && body->getLinearVelocity().length2() < 0.01f) {
      body->setLinearVelocity(btVector3(0.0f, kBouncerKickSpeed, 0.0f));
    }
  }
}

void FloorWorld::CastCameraRay() {
  const btVector3 camera = Bt(kCameraPosition);
  const btVector3 toHeap = (Bt(kCameraTarget) - camera).normalized();
  const btVector3 forward =
      toHeap.rotate(btVector3(0.0f, 1.0f, 0.0f), static_cast<btScalar>(CameraYaw(frames)));
  const btVector3 from = camera;
  const btVector3 to = camera + forward * kRayLength;
  if (engineWorld) {
    // The engine's query: the filter (trigger, layer) before the exact shape test.
    const unsigned mask = ~(1u << kLayerIgnoreRaycast);
    const physics::DRay ray{physics::ToD(from), physics::ToD(forward.normalized())};
    bool hit = false;
    // The exact shape test, shortening the ray at a hit.
    auto shapeTest = [&](const btCollisionObject* object, double reach) {
      double t;
      physics::DVec3 normal;
      if (!physics::RayShape(*object, *object->getCollisionShape(), object->getWorldTransform(),
                             ray, reach, t, normal) ||
          t >= reach)
        return reach;
      hit = true;
      return t;
    };
    auto leaf = [&](const btBroadphaseProxy* proxy, double reach) {
      const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      if ((object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0)
        return reach;
      const int layer = object->getUserIndex();
      if (layer < 0 || layer >= 32 || ((mask >> layer) & 1u) == 0) return reach;
      return shapeTest(object, reach);
    };
    if (rayTree) {
      // The tree holds the layers in its leaves and no triggers: only the shape test is left.
      const uint64_t before = rayTree->NodeVisits();
      rayTree->Walk(ray, kRayLength, mask, [&](void* payload, double reach) {
        return shapeTest(static_cast<const btCollisionObject*>(payload), reach);
      });
      rayNodeVisits += rayTree->NodeVisits() - before;
    } else {
      physics::WalkRay(static_cast<const btDbvtBroadphase&>(*broadphase), ray, kRayLength, leaf,
                       rayStack, &rayNodeVisits);
    }
    if (hit) ++rayHits;
    return;
  }
  CameraRayCallback callback(from, to, ~(1u << kLayerIgnoreRaycast));
  world->rayTest(from, to, callback);
  if (callback.hasHit()) ++rayHits;
}

void FloorWorld::Frame() {
  accumulator += kFrameSeconds;
  // The epsilon keeps 60 frames at exactly 50 steps despite rounding in the sum.
  while (accumulator + 1e-9 >= kFixedStepSeconds) {
    world->stepSimulation(static_cast<btScalar>(kFixedStepSeconds), 0);
    accumulator -= kFixedStepSeconds;
    ++steps;
    KeepBouncing();
    if (rayTree) MoveBouncerEntries();
  }
  CastCameraRay();
  ++frames;
}

int FloorWorld::OverlappingPairs() const {
  return broadphase->getOverlappingPairCache()->getNumOverlappingPairs();
}

}  // namespace bench
