#include "platform/physics/Rigidbody.h"

#include <algorithm>
#include <array>

#include "platform/engine/Engine.h"
#include "platform/physics/BulletWorld.h"

namespace physics {

namespace {
constexpr std::array<const char*, 4> kCollisionDetectionNames = {
    "Discrete", "Continuous", "ContinuousDynamic", "ContinuousSpeculative"};
}

void Rigidbody::OnCreate() {
  if (BulletWorld* world = BulletWorld::Of(GetEngine())) world->Add(this);
}

void Rigidbody::SetVelocity(engine::Vec3 velocity) {
  velocity_ = velocity;
  velocityDirty_ = true;
}

void Rigidbody::SetAngularVelocity(engine::Vec3 velocity) {
  angularVelocity_ = velocity;
  angularDirty_ = true;
}

void Rigidbody::AddForce(engine::Vec3 force, ForceMode mode) {
  if (isKinematic) return;
  const float m = std::max(mass, 1e-4f);
  const float dt = engine::Engine::kFixedStep;
  engine::Vec3 change;
  switch (mode) {
    case ForceMode::Force:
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
  SetVelocity(velocity_ + change);
}

void Rigidbody::Reflect(Rigidbody& self, engine::FieldVisitor& v) {
  v.Value("mass", self.mass);
  v.Value("isKinematic", self.isKinematic);
  v.Value("useGravity", self.useGravity);
  v.Value("drag", self.drag);
  v.Value("angularDrag", self.angularDrag);
  v.Value("collisionDetection", self.collisionDetection, kCollisionDetectionNames);
}

}  // namespace physics
