// Rigidbody: makes its scene object (and the colliders on it and below it) a simulated body.
// Dynamic bodies fall under gravity and write their pose back to the object after each fixed
// step; kinematic bodies follow the object's world transform. Hooks: OnCreate (joins the
// physics world). Talks to the Bullet-backed world installed by InstallPhysics.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace physics {

class BulletWorld;
struct RigidbodyRecord;

// How AddForce changes the velocity.
enum class ForceMode {
  Force,           // mass x distance / time^2, applied over one fixed step
  Impulse,         // momentum change: velocity += impulse / mass, at once
  VelocityChange,  // velocity += value, at once, whatever the mass
  Acceleration     // distance / time^2, applied over one fixed step, whatever the mass
};

enum class CollisionDetectionMode {
  Discrete,
  Continuous,
  ContinuousDynamic,
  ContinuousSpeculative
};

class Rigidbody : public engine::Component {
 public:
  void OnCreate() override;
  int PhysicsKind() const final { return kPhysicsKind; }
  static constexpr int kPhysicsKind = 2;

  // The settings below are announced to the physics world when set (it applies them at its
  // next sync instead of reading them every step), so they are only reachable through these.
  float Mass() const { return mass_; }  // kilograms; values <= 0 count as a tiny mass
  void SetMass(float mass);
  // Kinematic: follows its object, is not moved by forces or contacts.
  bool IsKinematic() const { return isKinematic_; }
  void SetKinematic(bool kinematic);
  bool UseGravity() const { return useGravity_; }  // gravity (0, -9.81, 0) while dynamic
  void SetUseGravity(bool use);
  float Drag() const { return drag_; }  // linear damping per second (0 = none)
  void SetDrag(float drag);
  float AngularDrag() const { return angularDrag_; }  // angular damping per second
  void SetAngularDrag(float drag);
  CollisionDetectionMode CollisionDetection() const { return collisionDetection_; }
  void SetCollisionDetection(CollisionDetectionMode mode);
  // World-space linear velocity (units per second), as of the last step or the last Set.
  engine::Vec3 Velocity() const { return velocity_; }
  void SetVelocity(engine::Vec3 velocity);
  // World-space angular velocity (radians per second).
  engine::Vec3 AngularVelocity() const { return angularVelocity_; }
  void SetAngularVelocity(engine::Vec3 velocity);
  // Ignored while kinematic. The velocity change is applied to the body before the next step.
  void AddForce(engine::Vec3 force, ForceMode mode = ForceMode::Force);

  static void Reflect(Rigidbody& self, engine::FieldVisitor& v);

 private:
  friend class BulletWorld;
  void Announce();  // lists the object as changed for the physics world's next sync
  float mass_ = 1;
  bool isKinematic_ = false;
  bool useGravity_ = true;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  CollisionDetectionMode collisionDetection_ = CollisionDetectionMode::Discrete;
  engine::Vec3 velocity_{};
  engine::Vec3 angularVelocity_{};
  bool velocityDirty_ = false;  // set by code since the last step: the world applies it
  bool angularDirty_ = false;
  RigidbodyRecord* record_ = nullptr;  // the world's bookkeeping for this component
};

}  // namespace physics
