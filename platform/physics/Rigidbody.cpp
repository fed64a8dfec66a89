/*
 * Stores a body's settings and velocities in fields and lists its object as touched after a write,
 * so that the physics world takes them over at its next sync. Velocity writes also raise a dirty
 * flag, and AddForce ends in SetVelocity, so forces take the same path.
 */
#include "platform/physics/Rigidbody.h"

#include <algorithm>
#include <array>

#include "platform/engine/Engine.h"
#include "platform/physics/BulletWorld.h"

namespace physics {

namespace {
// In the order of the CollisionDetectionMode values: index 2 is ContinuousDynamic.
constexpr std::array<const char*, 4> kCollisionDetectionNames = {
    "Discrete", "Continuous", "ContinuousDynamic", "ContinuousSpeculative"};
}

void Rigidbody::OnCreate() {
  if (BulletWorld* world = BulletWorld::Of(GetEngine())) world->Add(this);
}

void Rigidbody::Announce() {
  // Not yet in the world: joining it brings a full sync, which reads every setting.
  if (record_) GetEngine().NoteTouched(&Object());
}

void Rigidbody::SetMass(float mass) {
  mass_ = mass;
  Announce();
}

void Rigidbody::SetKinematic(bool kinematic) {
  isKinematic_ = kinematic;
  Announce();
}

void Rigidbody::SetUseGravity(bool use) {
  useGravity_ = use;
  Announce();
}

void Rigidbody::SetDrag(float drag) {
  drag_ = drag;
  Announce();
}

void Rigidbody::SetAngularDrag(float drag) {
  angularDrag_ = drag;
  Announce();
}

void Rigidbody::SetCollisionDetection(CollisionDetectionMode mode) {
  collisionDetection_ = mode;
  Announce();
}

void Rigidbody::SetVelocity(engine::Vec3 velocity) {
  velocity_ = velocity;
  velocityDirty_ = true;
  Announce();
}

void Rigidbody::SetAngularVelocity(engine::Vec3 velocity) {
  angularVelocity_ = velocity;
  angularDirty_ = true;
  Announce();
}

void Rigidbody::AddForce(engine::Vec3 force, ForceMode mode) {
  if (isKinematic_) return;
  // SetMass stores what it is given, so the floor is applied here to keep the divisions finite.
  const float m = std::max(mass_, 1e-4f);
  const float dt = engine::Engine::kFixedStep;
  engine::Vec3 change;
  switch (mode) {
    case ForceMode::Force:
      // A force of 10 on a mass of 2 adds 5 * dt; the same value as an Impulse adds 5.
      change = force * (dt / m);
      break;
    case ForceMode::Impulse:
      change = force / m;
      break;
    case ForceMode::VelocityChange:
      change = force;
      break;
    case ForceMode::Acceleration:
      change = force * dt;
      break;
  }
  // Builds on velocity_, so several calls before a step add up.
  SetVelocity(velocity_ + change);
}

void Rigidbody::Reflect(Rigidbody& self, engine::FieldVisitor& v) {
  v.Value("mass", self.mass_);
  v.Value("isKinematic", self.isKinematic_);
  v.Value("useGravity", self.useGravity_);
  v.Value("drag", self.drag_);
  v.Value("angularDrag", self.angularDrag_);
  v.Value("collisionDetection", self.collisionDetection_, kCollisionDetectionNames);
  // Writes through the visitor bypass the setters and their announcements.
  self.Announce();  // a visitor may have written the fields
}

}  // namespace physics
