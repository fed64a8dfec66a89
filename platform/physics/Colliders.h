// Colliders: the shapes of a scene object for contacts and ray casts. A collider is part of
// the body of the nearest Rigidbody on its object or an ancestor (at its offset from that
// object); without one it is a static body that follows its object. Sizes are in the object's
// local units and scale with its world (lossy) scale. Trigger colliders take part in neither
// contacts nor ray casts. `bounciness` is the collider's contact material. Hooks: OnCreate (joins
// the physics world).
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace physics {

class BulletWorld;
struct ColliderRecord;

// The shape settings are announced to the physics world when set (it rebuilds the shape at
// its next sync instead of reading them every step), so they are only reachable through the
// setters.
class Collider : public engine::Component {
 public:
  bool IsTrigger() const { return isTrigger_; }  // true: no contacts, not hit by ray casts
  void SetTrigger(bool trigger);
  engine::Vec3 Center() const { return center_; }  // shape centre in the object's local space
  void SetCenter(engine::Vec3 center);
  // Restitution, 0 (no bounce, the default) to 1 (keeps all its speed); values outside are
  // taken as the nearest end. A body bounces with the largest of its colliders' values, and a
  // contact with the product of its two bodies' values (both sides must be bouncy).
  float Bounciness() const { return bounciness_; }
  void SetBounciness(float bounciness);

  void OnCreate() override;
  int PhysicsKind() const final { return kPhysicsKind; }
  static constexpr int kPhysicsKind = 1;

  static void Reflect(Collider& self, engine::FieldVisitor& v);

 protected:
  void Announce();  // lists the object as changed for the physics world's next sync

 private:
  friend class BulletWorld;
  bool isTrigger_ = false;
  engine::Vec3 center_{};
  float bounciness_ = 0;
  ColliderRecord* record_ = nullptr;  // the world's bookkeeping for this component
};

class BoxCollider : public Collider {
 public:
  engine::Vec3 Size() const { return size_; }  // full edge lengths, local units
  void SetSize(engine::Vec3 size);

  static void Reflect(BoxCollider& self, engine::FieldVisitor& v);

 private:
  engine::Vec3 size_{1, 1, 1};
};

class SphereCollider : public Collider {
 public:
  // Local units; scaled by the largest axis of the world scale.
  float Radius() const { return radius_; }
  void SetRadius(float radius);

  static void Reflect(SphereCollider& self, engine::FieldVisitor& v);

 private:
  float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
 public:
  float Radius() const { return radius_; }  // local units
  void SetRadius(float radius);
  float Height() const { return height_; }  // end to end, caps included, local units
  void SetHeight(float height);
  int Direction() const { return direction_; }  // axis: 0 = X, 1 = Y, 2 = Z
  void SetDirection(int direction);

  static void Reflect(CapsuleCollider& self, engine::FieldVisitor& v);

 private:
  float radius_ = 0.5f;
  float height_ = 2;
  int direction_ = 1;
};

}  // namespace physics
