#include "platform/physics/Colliders.h"

#include "platform/engine/Engine.h"
#include "platform/physics/BulletWorld.h"

namespace physics {

void Collider::OnCreate() {
  if (BulletWorld* world = BulletWorld::Of(GetEngine())) world->Add(this);
}

void Collider::Announce() {
  // Not yet in the world: joining it brings a full sync, which reads every setting.
  if (record_) GetEngine().NoteTouched(&Object());
}

void Collider::SetTrigger(bool trigger) {
  isTrigger_ = trigger;
  Announce();
}

void Collider::SetCenter(engine::Vec3 center) {
  center_ = center;
  Announce();
}

void Collider::SetBounciness(float bounciness) {
  bounciness_ = bounciness;
  Announce();
}

void BoxCollider::SetSize(engine::Vec3 size) {
  size_ = size;
  Announce();
}

void SphereCollider::SetRadius(float radius) {
  radius_ = radius;
  Announce();
}

void CapsuleCollider::SetRadius(float radius) {
  radius_ = radius;
  Announce();
}

void CapsuleCollider::SetHeight(float height) {
  height_ = height;
  Announce();
}

void CapsuleCollider::SetDirection(int direction) {
  direction_ = direction;
  Announce();
}

// Reflect announces the object, since a visitor may write the fields; the sync that reads
// them comes later.
void Collider::Reflect(Collider& self, engine::FieldVisitor& v) {
  v.Value("isTrigger", self.isTrigger_);
  v.Value("center", self.center_);
  v.Value("bounciness", self.bounciness_);
  self.Announce();
}

void BoxCollider::Reflect(BoxCollider& self, engine::FieldVisitor& v) {
  Collider::Reflect(self, v);
  v.Value("size", self.size_);
}

void SphereCollider::Reflect(SphereCollider& self, engine::FieldVisitor& v) {
  Collider::Reflect(self, v);
  v.Value("radius", self.radius_);
}

void CapsuleCollider::Reflect(CapsuleCollider& self, engine::FieldVisitor& v) {
  Collider::Reflect(self, v);
  v.Value("radius", self.radius_);
  v.Value("height", self.height_);
  v.Value("direction", self.direction_);
}

}  // namespace physics
