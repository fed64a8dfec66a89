#include "platform/physics/Colliders.h"

#include "platform/physics/BulletWorld.h"

namespace physics {

void Collider::OnCreate() {
  if (BulletWorld* world = BulletWorld::Of(GetEngine())) world->Add(this);
}

void Collider::Reflect(Collider& self, engine::FieldVisitor& v) {
  v.Value("isTrigger", self.isTrigger);
  v.Value("center", self.center);
}

void BoxCollider::Reflect(BoxCollider& self, engine::FieldVisitor& v) {
  Collider::Reflect(self, v);
  v.Value("size", self.size);
}

void SphereCollider::Reflect(SphereCollider& self, engine::FieldVisitor& v) {
  Collider::Reflect(self, v);
  v.Value("radius", self.radius);
}

void CapsuleCollider::Reflect(CapsuleCollider& self, engine::FieldVisitor& v) {
  Collider::Reflect(self, v);
  v.Value("radius", self.radius);
  v.Value("height", self.height);
  v.Value("direction", self.direction);
}

}  // namespace physics
