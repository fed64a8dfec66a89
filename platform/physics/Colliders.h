// Colliders: the shapes of a scene object for contacts and ray casts. A collider is part of
// the body of the nearest Rigidbody on its object or an ancestor (at its offset from that
// object); without one it is a static body that follows its object. Sizes are in the object's
// local units and scale with its world (lossy) scale. Trigger colliders take part in neither
// contacts nor ray casts. Hooks: OnCreate (joins the physics world).
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace physics {

class BulletWorld;
struct ColliderRecord;

class Collider : public engine::Component {
 public:
  bool isTrigger = false;  // true: no contacts, not hit by ray casts
  engine::Vec3 center{};   // shape centre in the object's local space

  void OnCreate() override;

  static void Reflect(Collider& self, engine::FieldVisitor& v);

 private:
  friend class BulletWorld;
  ColliderRecord* record_ = nullptr;  // the world's bookkeeping for this component
};

class BoxCollider : public Collider {
 public:
  engine::Vec3 size{1, 1, 1};  // full edge lengths, local units

  static void Reflect(BoxCollider& self, engine::FieldVisitor& v);
};

class SphereCollider : public Collider {
 public:
  float radius = 0.5f;  // local units; scaled by the largest axis of the world scale

  static void Reflect(SphereCollider& self, engine::FieldVisitor& v);
};

class CapsuleCollider : public Collider {
 public:
  float radius = 0.5f;  // local units
  float height = 2;     // end to end, caps included, local units
  int direction = 1;    // axis: 0 = X, 1 = Y, 2 = Z

  static void Reflect(CapsuleCollider& self, engine::FieldVisitor& v);
};

}  // namespace physics
