#include "platform/physics/BulletWorld.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/engine/SceneObject.h"
#include "platform/physics/RayQuery.h"
#include "platform/physics/SleepingFixedWorld.h"

namespace physics {

namespace {

// Broadphase groups. Static and kinematic bodies carry StaticFilter and only look for
// DefaultFilter (dynamic) bodies, so they never pair with each other: Bullet's own rule, which
// giving addRigidBody explicit groups would otherwise drop.
constexpr int kDynamicGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kDynamicMask = btBroadphaseProxy::AllFilter;
constexpr int kStaticGroup = btBroadphaseProxy::StaticFilter;
constexpr int kKinematicGroup = static_cast<int>(btBroadphaseProxy::StaticFilter) |
                                static_cast<int>(btBroadphaseProxy::KinematicFilter);
constexpr int kFixedMask = btBroadphaseProxy::DefaultFilter;

constexpr float kGravity = -9.81f;
constexpr float kMinMass = 1e-4f;
constexpr float kMinExtent = 1e-4f;  // smallest half extent / radius of a built shape
constexpr float kMaxRayLength = 1e5f;
// A contact pair begins touching when a point comes within kBeginDistance, and stays touching
// while a point stays within kStayDistance (Bullet's contact breaking threshold), so a body
// resting with a little jitter does not begin again every step.
constexpr float kBeginDistance = 0.005f;
constexpr float kStayDistance = 0.02f;

btVector3 ToBt(const engine::Vec3& v) { return {v.x, v.y, v.z}; }
engine::Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(const engine::Quat& q) { return {q.x, q.y, q.z, q.w}; }
engine::Quat FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
engine::Vec3 Abs(const engine::Vec3& v) { return {std::abs(v.x), std::abs(v.y), std::abs(v.z)}; }
float Comp(const engine::Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Per-step linear drag (v *= 1 / (1 + drag * dt) per step) as Bullet damping (v *= (1 - d)^dt).
float Damping(float drag) {
  if (!(drag > 0)) return 0;
  const float dt = engine::Engine::kFixedStep;
  float perStep = 1.0f / (1.0f + drag * dt);
  return std::clamp(1.0f - std::pow(perStep, 1.0f / dt), 0.0f, 1.0f);
}

ShapeParams Params(const ColliderRecord& rec) {
  ShapeParams p;
  p.type = rec.type;
  p.center = rec.collider->Center();
  switch (rec.type) {
    case ShapeType::Box:
      p.size = static_cast<BoxCollider*>(rec.collider)->Size();
      break;
    case ShapeType::Sphere:
      p.radius = static_cast<SphereCollider*>(rec.collider)->Radius();
      break;
    case ShapeType::Capsule: {
      auto* c = static_cast<CapsuleCollider*>(rec.collider);
      p.radius = c->Radius();
      p.height = c->Height();
      p.direction = std::clamp(c->Direction(), 0, 2);
      break;
    }
  }
  return p;
}

bool IsIdentity(const btTransform& t) {
  const btQuaternion q = t.getRotation();
  return t.getOrigin().length2() < 1e-12f && std::abs(std::abs(q.w()) - 1) < 1e-6f;
}

bool Live(const engine::Component& c) {
  const engine::SceneObject& o = c.Object();
  return !c.IsDestroying() && !o.IsDestroying() && o.ActiveInHierarchy();
}

template <class T>
void SwapRemove(std::vector<std::unique_ptr<T>>& list, size_t index) {
  if (index + 1 != list.size()) {
    list[index] = std::move(list.back());
    list[index]->index = index;
  }
  list.pop_back();
}

}  // namespace

BulletWorld::BulletWorld(engine::Engine& engine) : engine_(engine) {
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ = std::make_unique<SleepingFixedWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                config_.get());
  world_->setGravity({0, kGravity, 0});
  // Only awake bodies get their bounds refreshed by Bullet; static and kinematic ones are
  // refreshed here when their objects move.
  world_->setForceUpdateAllAabbs(false);
}

BulletWorld::~BulletWorld() {
  for (auto& b : bodies_) RemoveFromWorld(*b);
  for (auto& c : colliders_) c->collider->record_ = nullptr;
  for (auto& r : rigidbodies_) r->rigidbody->record_ = nullptr;
  bodies_.clear();
  world_.reset();
}

// ---------------------------------------------------------------- registration

void BulletWorld::Add(Collider* collider) {
  if (!collider || collider->record_) return;
  auto rec = std::make_unique<ColliderRecord>();
  rec->collider = collider;
  rec->id = nextColliderId_++;
  rec->index = colliders_.size();
  if (dynamic_cast<SphereCollider*>(collider))
    rec->type = ShapeType::Sphere;
  else if (dynamic_cast<CapsuleCollider*>(collider))
    rec->type = ShapeType::Capsule;
  else
    rec->type = ShapeType::Box;
  collider->record_ = rec.get();
  colliders_.push_back(std::move(rec));
  needsSync_ = true;
  BumpRevision();
}

void BulletWorld::Add(Rigidbody* rigidbody) {
  if (!rigidbody || rigidbody->record_) return;
  auto rec = std::make_unique<RigidbodyRecord>();
  rec->rigidbody = rigidbody;
  rec->index = rigidbodies_.size();
  rigidbody->record_ = rec.get();
  rigidbodies_.push_back(std::move(rec));
  needsSync_ = true;
  BumpRevision();
}

void BulletWorld::OnComponentDestroyed(engine::Component* c) {
  if (c->PhysicsKind() == Collider::kPhysicsKind) {
    auto* collider = static_cast<Collider*>(c);
    ColliderRecord* rec = collider->record_;
    if (!rec) return;
    Detach(*rec);
    collider->record_ = nullptr;
    SwapRemove(colliders_, rec->index);
    needsSync_ = true;
    BumpRevision();
  } else if (c->PhysicsKind() == Rigidbody::kPhysicsKind) {
    auto* rigidbody = static_cast<Rigidbody*>(c);
    RigidbodyRecord* rec = rigidbody->record_;
    if (!rec) return;
    if (rec->body) ReleaseBody(rec->body);
    rigidbody->record_ = nullptr;
    SwapRemove(rigidbodies_, rec->index);
    needsSync_ = true;
    BumpRevision();
  }
}

// ---------------------------------------------------------------- bodies

Body* BulletWorld::NewBody(engine::SceneObject* owner, RigidbodyRecord* rigid) {
  auto body = std::make_unique<Body>();
  body->owner = owner;
  body->rigid = rigid;
  body->index = bodies_.size();
  Body* raw = body.get();
  bodies_.push_back(std::move(body));
  MarkDirty(*raw);
  if (rigid)
    rigid->body = raw;
  else
    staticBodies_[owner] = raw;
  return raw;
}

void BulletWorld::ReleaseBody(Body* body) {
  RemoveFromWorld(*body);
  for (ColliderRecord* rec : body->colliders) {
    rec->body = nullptr;
    rec->needsEval = true;
  }
  body->colliders.clear();
  if (body->rigid)
    body->rigid->body = nullptr;
  else
    staticBodies_.erase(body->owner);
  body->body.reset();
  if (body->inDirtyList) std::erase(dirtyBodies_, body);
  TrackDynamic(*body, false);
  SwapRemove(bodies_, body->index);
}

void BulletWorld::Attach(ColliderRecord& rec, Body* body) {
  body->colliders.push_back(&rec);
  rec.body = body;
  MarkDirty(*body);
}

void BulletWorld::Detach(ColliderRecord& rec) {
  Body* body = rec.body;
  if (!body) return;
  std::erase(body->colliders, &rec);
  rec.body = nullptr;
  MarkDirty(*body);
}

void BulletWorld::RemoveFromWorld(Body& body) {
  NoteBodyChange();
  if (body.rayEntry != RayTree::kNone) {
    rayTree_.Remove(body.rayEntry);
    body.rayEntry = RayTree::kNone;
  }
  if (!body.body || !body.body->isInWorld()) return;
  WakeTouching(body.body.get());
  world_->removeRigidBody(body.body.get());
}

void BulletWorld::AddToWorld(Body& body) {
  if (!body.body || body.body->isInWorld()) return;
  NoteBodyChange();
  int group = kStaticGroup, mask = kFixedMask;
  if (body.mode == BodyMode::Kinematic) group = kKinematicGroup;
  if (body.mode == BodyMode::Dynamic) group = kDynamicGroup, mask = kDynamicMask;
  if (body.colliders.empty()) group = 0, mask = 0;  // a Rigidbody without colliders
  world_->addRigidBody(body.body.get(), group, mask);
  if (body.mode == BodyMode::Dynamic) {
    body.body->forceActivationState(ACTIVE_TAG);
    body.body->setDeactivationTime(0);
    body.awake = true;
  } else {
    // Static and kinematic bodies only move when their objects do, and PoseFromObject then
    // refreshes their bounds itself: asleep, they stay in the broadphase's fixed tree and the
    // world's per-step walks leave them out (SleepingFixedWorld).
    SleepingFixedWorld::PrepareFixedBody(*body.body);
  }
  ApplyMaterialAndLayers(body);
  if (body.rayEntry == RayTree::kNone) {
    btVector3 lo, hi;
    body.body->getCollisionShape()->getAabb(body.body->getWorldTransform(), lo, hi);
    body.rayEntry = rayTree_.Insert(&body, {{lo.x(), lo.y(), lo.z()}, {hi.x(), hi.y(), hi.z()}},
                                    body.rayLayers);
  }
}

void BulletWorld::MoveRayEntry(Body& body) {
  if (body.rayEntry == RayTree::kNone) return;
  BumpRevision();
  btVector3 lo, hi;
  body.body->getCollisionShape()->getAabb(body.body->getWorldTransform(), lo, hi);
  rayTree_.Move(body.rayEntry, {{lo.x(), lo.y(), lo.z()}, {hi.x(), hi.y(), hi.z()}});
}

void BulletWorld::ApplyMaterialAndLayers(Body& body) {
  float bounciness = 0;
  uint32_t layers = 0;
  for (const ColliderRecord* rec : body.colliders) {
    bounciness = std::max(bounciness, rec->collider->Bounciness());
    layers |= 1u << static_cast<uint32_t>(rec->collider->Object().Layer());
  }
  bounciness = std::clamp(bounciness, 0.0f, 1.0f);
  if (body.body && bounciness != body.restitution) {
    body.body->setRestitution(bounciness);
    body.restitution = bounciness;
  }
  if (layers != body.rayLayers) {
    BumpRevision();
    body.rayLayers = layers;
    if (body.rayEntry != RayTree::kNone) rayTree_.SetLayers(body.rayEntry, layers);
  }
}

void BulletWorld::ApplyCcd(Body& body) {
  CollisionDetectionMode mode =
      body.rigid ? body.rigid->rigidbody->CollisionDetection() : CollisionDetectionMode::Discrete;
  body.ccd = mode;
  if (mode != CollisionDetectionMode::Discrete && body.ccdRadius > 0) {
    body.body->setCcdMotionThreshold(body.ccdRadius);
    body.body->setCcdSweptSphereRadius(body.ccdRadius * 0.9f);
  } else {
    body.body->setCcdMotionThreshold(0);
    body.body->setCcdSweptSphereRadius(0);
  }
}

void BulletWorld::TrackDynamic(Body& body, bool dynamic) {
  bool listed = body.dynamicIndex != Body::kUnlisted;
  if (dynamic == listed) return;
  if (dynamic) {
    body.dynamicIndex = dynamicBodies_.size();
    dynamicBodies_.push_back(&body);
    return;
  }
  Body* last = dynamicBodies_.back();
  dynamicBodies_[body.dynamicIndex] = last;
  last->dynamicIndex = body.dynamicIndex;
  dynamicBodies_.pop_back();
  body.dynamicIndex = Body::kUnlisted;
}

void BulletWorld::ApplyMode(Body& body) {
  TrackDynamic(body, body.mode == BodyMode::Dynamic);
  btRigidBody& rb = *body.body;
  const int kinematicFlags =
      btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
  if (body.mode != BodyMode::Dynamic) {
    rb.setMassProps(0, btVector3(0, 0, 0));
    int flags = rb.getCollisionFlags() & ~kinematicFlags;
    flags |=
        body.mode == BodyMode::Kinematic ? kinematicFlags : btCollisionObject::CF_STATIC_OBJECT;
    rb.setCollisionFlags(flags);
    rb.setLinearVelocity(btVector3(0, 0, 0));
    rb.setAngularVelocity(btVector3(0, 0, 0));
    rb.updateInertiaTensor();
    body.mass = 0;
    return;
  }
  Rigidbody& component = *body.rigid->rigidbody;
  float mass = std::max(component.Mass(), kMinMass);
  btVector3 inertia(0, 0, 0);
  if (body.colliders.empty())
    inertia = btVector3(1, 1, 1) * (0.1f * mass);
  else
    body.BodyShape()->calculateLocalInertia(mass, inertia);
  rb.setCollisionFlags(rb.getCollisionFlags() & ~kinematicFlags);
  rb.setMassProps(mass, inertia);
  rb.updateInertiaTensor();
  SleepingFixedWorld::PrepareDynamicBody(rb);
  body.mass = component.Mass();
  body.gravity = component.UseGravity();
  rb.setGravity(btVector3(0, component.UseGravity() ? kGravity : 0, 0));
  body.drag = component.Drag();
  body.angularDrag = component.AngularDrag();
  rb.setDamping(Damping(component.Drag()), Damping(component.AngularDrag()));
  ApplyCcd(body);
}

void BulletWorld::Rebuild(Body& body) {
  RemoveFromWorld(body);
  body.body.reset();
  body.shape.reset();
  body.childShapes.clear();
  body.dirty = false;

  engine::Vec3 ownerPos = body.owner->Position();
  engine::Quat ownerRot = body.owner->Rotation();
  engine::Quat toOwner = ownerRot.Inverse();
  uint64_t ownerVersion = body.owner->WorldVersion();
  auto compound = std::make_unique<btCompoundShape>(body.colliders.size() > 4);
  compound->setMargin(0);
  float inscribed = 0;
  for (size_t k = 0; k < body.colliders.size(); ++k) {
    ColliderRecord& rec = *body.colliders[k];
    engine::SceneObject& o = rec.collider->Object();
    ShapeParams p = Params(rec);
    engine::Vec3 scale = o.LossyScale();
    engine::Vec3 s = Abs(scale);
    std::unique_ptr<btCollisionShape> shape;
    float radius = 0;
    switch (p.type) {
      case ShapeType::Box: {
        engine::Vec3 half = Abs(engine::Vec3::Scale(p.size, s)) * 0.5f;
        half = {std::max(half.x, kMinExtent), std::max(half.y, kMinExtent),
                std::max(half.z, kMinExtent)};
        shape = std::make_unique<btBoxShape>(ToBt(half));
        radius = std::min({half.x, half.y, half.z});
        break;
      }
      case ShapeType::Sphere: {
        radius = std::max(std::abs(p.radius) * std::max({s.x, s.y, s.z}), kMinExtent);
        shape = std::make_unique<btSphereShape>(radius);
        break;
      }
      case ShapeType::Capsule: {
        int axis = p.direction;
        float radial = std::max(Comp(s, (axis + 1) % 3), Comp(s, (axis + 2) % 3));
        radius = std::max(std::abs(p.radius) * radial, kMinExtent);
        float cylinder = std::max(std::abs(p.height) * Comp(s, axis) - 2 * radius, 0.0f);
        if (axis == 0)
          shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
        else if (axis == 2)
          shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
        else
          shape = std::make_unique<btCapsuleShape>(radius, cylinder);
        break;
      }
    }
    // The child's pose relative to the body's object, in world units (scale is in the shape).
    engine::Quat colliderRot = o.Rotation();
    engine::Vec3 centerWorld =
        o.Position() + colliderRot.Rotate(engine::Vec3::Scale(scale, p.center));
    btTransform local(ToBt((toOwner * colliderRot).Normalized()),
                      ToBt(toOwner.Rotate(centerWorld - ownerPos)));
    compound->addChildShape(local, shape.get());
    body.childShapes.push_back(std::move(shape));
    inscribed = k == 0 ? radius : std::min(inscribed, radius);
    rec.builtParams = p;
    rec.builtScale = scale;
    rec.builtRelVersion = o.WorldVersion() - ownerVersion;
  }
  body.ccdRadius = inscribed;
  body.compound = false;
  if (body.colliders.empty()) {
    body.shape = std::make_unique<btEmptyShape>();
  } else if (body.colliders.size() == 1 && IsIdentity(compound->getChildTransform(0))) {
    body.shape.reset();  // childShapes[0] is the body's shape
  } else {
    body.shape = std::move(compound);
    body.compound = true;
  }

  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, body.BodyShape());
  body.body = std::make_unique<btRigidBody>(info);
  body.body->setUserPointer(&body);
  body.restitution = 0;  // Bullet's default, until ApplyMaterialAndLayers
  body.body->setFlags(body.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  btTransform pose(ToBt(ownerRot), ToBt(ownerPos));
  body.body->setWorldTransform(pose);
  body.body->setInterpolationWorldTransform(pose);
  body.version = ownerVersion;
  body.mode = !body.rigid ? BodyMode::Static
                          : (body.rigid->rigidbody->IsKinematic() ? BodyMode::Kinematic
                                                                  : BodyMode::Dynamic);
  ApplyMode(body);
  AddToWorld(body);
  if (body.mode == BodyMode::Dynamic) {
    Rigidbody& component = *body.rigid->rigidbody;
    body.body->setLinearVelocity(ToBt(component.velocity_));
    body.body->setAngularVelocity(ToBt(component.angularVelocity_));
    component.velocityDirty_ = component.angularDirty_ = false;
  }
}

void BulletWorld::ApplySettings(Body& body) {
  Rigidbody& component = *body.rigid->rigidbody;
  btRigidBody& rb = *body.body;
  BodyMode want = component.IsKinematic() ? BodyMode::Kinematic : BodyMode::Dynamic;
  if (want != body.mode) {
    RemoveFromWorld(body);
    body.mode = want;
    if (want == BodyMode::Kinematic) {
      component.velocity_ = {};
      component.angularVelocity_ = {};
    }
    ApplyMode(body);
    // The object may have moved while the body followed other rules: take its pose.
    PoseFromObject(body);
    body.version = body.owner->WorldVersion();
    AddToWorld(body);
    if (want == BodyMode::Dynamic) {
      rb.setLinearVelocity(ToBt(component.velocity_));
      rb.setAngularVelocity(ToBt(component.angularVelocity_));
    }
    component.velocityDirty_ = component.angularDirty_ = false;
    return;
  }
  if (body.mode != BodyMode::Dynamic) {
    // A velocity set while kinematic is dropped.
    component.velocityDirty_ = component.angularDirty_ = false;
    return;
  }
  if (component.Mass() != body.mass) {
    float mass = std::max(component.Mass(), kMinMass);
    btVector3 inertia = btVector3(1, 1, 1) * (0.1f * mass);
    if (!body.colliders.empty()) body.BodyShape()->calculateLocalInertia(mass, inertia);
    rb.setMassProps(mass, inertia);
    rb.updateInertiaTensor();
    SleepingFixedWorld::PrepareDynamicBody(rb);
    rb.setGravity(btVector3(0, component.UseGravity() ? kGravity : 0, 0));
    body.mass = component.Mass();
  }
  if (component.UseGravity() != body.gravity) {
    rb.setGravity(btVector3(0, component.UseGravity() ? kGravity : 0, 0));
    rb.activate(true);
    body.gravity = component.UseGravity();
  }
  if (component.Drag() != body.drag || component.AngularDrag() != body.angularDrag) {
    rb.setDamping(Damping(component.Drag()), Damping(component.AngularDrag()));
    body.drag = component.Drag();
    body.angularDrag = component.AngularDrag();
  }
  if (component.CollisionDetection() != body.ccd) ApplyCcd(body);
  if (component.velocityDirty_) {
    rb.setLinearVelocity(ToBt(component.velocity_));
    rb.activate(true);
    component.velocityDirty_ = false;
  }
  if (component.angularDirty_) {
    rb.setAngularVelocity(ToBt(component.angularVelocity_));
    rb.activate(true);
    component.angularDirty_ = false;
  }
}

void BulletWorld::PoseFromObject(Body& body) {
  btTransform pose(ToBt(body.owner->Rotation()), ToBt(body.owner->Position()));
  btRigidBody& rb = *body.body;
  rb.setWorldTransform(pose);
  rb.setInterpolationWorldTransform(pose);
  if (!rb.isInWorld()) return;
  if (body.mode == BodyMode::Dynamic) {
    rb.activate(true);
  } else {
    WakeTouching(&rb);  // bodies resting on it must notice that it moved
  }
  world_->updateSingleAabb(&rb);
  MoveRayEntry(body);
}

void BulletWorld::WakeTouching(const btCollisionObject* object) {
  int n = dispatcher_->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    const btCollisionObject* other = nullptr;
    if (m->getBody0() == object) other = m->getBody1();
    if (m->getBody1() == object) other = m->getBody0();
    if (other) const_cast<btCollisionObject*>(other)->activate();
  }
}

void BulletWorld::MarkSubtree(engine::SceneObject& root) {
  std::vector<engine::SceneObject*> stack{&root};
  while (!stack.empty()) {
    engine::SceneObject* o = stack.back();
    stack.pop_back();
    if (!o->ActiveInHierarchy()) continue;
    for (auto& c : o->Components())
      if (c->PhysicsKind() == Collider::kPhysicsKind) {
        if (ColliderRecord* rec = static_cast<Collider*>(c.get())->record_) rec->needsEval = true;
      }
    for (engine::SceneObject* child : o->Children()) stack.push_back(child);
  }
}

// ---------------------------------------------------------------- sync

Body* BulletWorld::DesiredBody(ColliderRecord& rec) {
  engine::SceneObject& o = rec.collider->Object();
  if (Rigidbody* rb = o.GetComponentInParent<Rigidbody>()) {
    if (!rb->record_) Add(rb);
    RigidbodyRecord* rr = rb->record_;
    return rr->body ? rr->body : NewBody(&rb->Object(), rr);
  }
  auto it = staticBodies_.find(&o);
  return it != staticBodies_.end() ? it->second : NewBody(&o, nullptr);
}

void BulletWorld::SyncCollider(ColliderRecord& rec) {
  Collider& c = *rec.collider;
  if (!Live(c) || c.IsTrigger()) {
    Detach(rec);
    rec.needsEval = true;
    return;
  }
  engine::SceneObject& o = c.Object();
  uint64_t version = o.WorldVersion();
  if (rec.body && rec.body->owner == &o) {
    rec.body->seenVersion = version;  // spares SyncBody a second walk up the hierarchy
    rec.body->seenSync = syncs_;
  }
  bool moved = version != rec.version;
  if (rec.body && !rec.needsEval && !moved && Params(rec) == rec.builtParams) return;
  // A moved object may have been re-parented: work out which body the collider belongs to.
  Body* want = (rec.body && !rec.needsEval && !moved) ? rec.body : DesiredBody(rec);
  if (want != rec.body) {
    Detach(rec);
    Attach(rec, want);
  } else if (!want->dirty) {
    bool changed = Params(rec) != rec.builtParams || !(o.LossyScale() == rec.builtScale) ||
                   version - want->owner->WorldVersion() != rec.builtRelVersion;
    if (changed) MarkDirty(*want);
  }
  rec.version = version;
  rec.needsEval = false;
}

void BulletWorld::SyncBody(Body& body) {
  if (body.dirty || !body.body) Rebuild(body);
  if (body.rigid) ApplySettings(body);
  ApplyMaterialAndLayers(body);
  uint64_t version = body.seenSync == syncs_ ? body.seenVersion : body.owner->WorldVersion();
  if (version != body.version) {
    PoseFromObject(body);
    body.version = version;
  }
}

void BulletWorld::Sync() {
  lastSyncFrame_ = engine_.FrameCount();
  ++syncs_;
  engine_.TakeTouched(touched_);
  if (needsSync_ || !dirtyBodies_.empty()) {
    NoteBodyChange();
  }
  if (needsSync_) {
    needsSync_ = false;
    FullSync();
  } else {
    ChangedSync();
  }
}

void BulletWorld::CollectChanged(engine::SceneObject& root) {
  // Inactive and destroying objects too: their colliders and bodies leave the world.
  walk_.clear();
  walk_.push_back(&root);
  while (!walk_.empty()) {
    engine::SceneObject* o = walk_.back();
    walk_.pop_back();
    for (auto& c : o->Components()) {
      const int kind = c->PhysicsKind();
      if (kind == Collider::kPhysicsKind) {
        auto* collider = static_cast<Collider*>(c.get());
        ColliderRecord* rec = collider->record_;
        if (!rec || rec->checkedSync == syncs_) continue;
        rec->checkedSync = syncs_;
        changedColliders_.push_back(rec);
        if (rec->body && rec->body->checkedSync != syncs_) {
          rec->body->checkedSync = syncs_;
          changedBodies_.push_back(rec->body);
        }
      } else if (kind == Rigidbody::kPhysicsKind) {
        auto* rigidbody = static_cast<Rigidbody*>(c.get());
        RigidbodyRecord* rec = rigidbody->record_;
        if (!rec) continue;
        if (!rec->body) {
          // Joins the world now that it is live (activated); colliders below may join its
          // body, and they are in this walk.
          if (!Live(*rigidbody)) continue;
          NewBody(o, rec);
          MarkSubtree(*o);
        } else if (rec->body->checkedSync != syncs_) {
          rec->body->checkedSync = syncs_;
          changedBodies_.push_back(rec->body);
        }
      }
    }
    for (engine::SceneObject* child : o->Children()) walk_.push_back(child);
  }
}

void BulletWorld::ChangedSync() {
  // 1. The changed objects and everything below them, as in a full pass. Objects whose
  // components' settings were set are among them (the setters announce them), so nothing else
  // is read.
  changedColliders_.clear();
  changedBodies_.clear();
  released_.clear();
  for (engine::SceneObject* o : touched_)
    if (o) CollectChanged(*o);
  // A changed collider or body may change what a ray sees at once (its object's layer and
  // activity and its trigger flag are read by the ray itself): a new revision. Changed objects
  // without either below them change nothing a ray sees.
  if (!changedColliders_.empty() || !changedBodies_.empty()) {
    NoteBodyChange();
  }
  for (ColliderRecord* rec : changedColliders_) SyncCollider(*rec);
  for (Body* body : changedBodies_) {
    if ((body->rigid && !Live(*body->rigid->rigidbody)) ||
        (!body->rigid && body->colliders.empty())) {
      released_.insert(released_.end(), body->colliders.begin(), body->colliders.end());
      ReleaseBody(body);
      continue;
    }
    SyncBody(*body);
  }
  // 2. Colliders left without a body by a released one: they may belong to another body now.
  for (ColliderRecord* rec : released_)
    if (!rec->body || rec->needsEval) SyncCollider(*rec);
  // 3. Bodies made or changed by the steps above.
  std::vector<Body*> dirty = std::move(dirtyBodies_);
  dirtyBodies_.clear();
  for (Body* body : dirty) {
    body->inDirtyList = false;
    if (!body->rigid && body->colliders.empty())
      ReleaseBody(body);
    else if (body->dirty || !body->body)
      SyncBody(*body);
  }
  if (dirtyBodies_.empty()) {  // keep the storage for the next sync
    dirty.clear();
    dirtyBodies_.swap(dirty);
  }
}

void BulletWorld::FullSync() {
  // 1. The bodies in the world, in one pass: an unchanged one costs a few reads.
  for (size_t i = 0; i < bodies_.size();) {
    Body& body = *bodies_[i];
    if (body.rigid && !Live(*body.rigid->rigidbody)) {
      ReleaseBody(&body);  // the last entry moves into slot i
      continue;
    }
    for (size_t k = body.colliders.size(); k-- > 0;)
      if (k < body.colliders.size()) SyncCollider(*body.colliders[k]);
    if (!body.rigid && body.colliders.empty()) {
      ReleaseBody(&body);
      continue;
    }
    ++i;
    SyncBody(body);
  }
  // 2. Rigidbodies and colliders outside the world: activated ones join it.
  for (size_t i = 0; i < rigidbodies_.size(); ++i) {
    RigidbodyRecord& rec = *rigidbodies_[i];
    if (rec.body || !Live(*rec.rigidbody)) continue;
    NewBody(&rec.rigidbody->Object(), &rec);
    MarkSubtree(rec.rigidbody->Object());  // colliders below may join this body
  }
  for (size_t i = 0; i < colliders_.size(); ++i) {
    ColliderRecord& rec = *colliders_[i];
    if (!rec.body || rec.needsEval) SyncCollider(rec);
  }
  // 3. Bodies made or changed by step 2.
  std::vector<Body*> dirty = std::move(dirtyBodies_);
  dirtyBodies_.clear();
  for (Body* body : dirty) {
    body->inDirtyList = false;
    if (!body->rigid && body->colliders.empty())
      ReleaseBody(body);
    else if (body->dirty || !body->body)
      SyncBody(*body);
  }
}

void BulletWorld::MarkDirty(Body& body) {
  NoteBodyChange();
  body.dirty = true;
  // Its shape no longer matches its collider list: keep it out of ray casts and contacts
  // until it is rebuilt.
  RemoveFromWorld(body);
  if (!body.inDirtyList) {
    body.inDirtyList = true;
    dirtyBodies_.push_back(&body);
  }
}

// ---------------------------------------------------------------- the step

void BulletWorld::Step(float fixedDelta) {
  Sync();
  // Asleep and unchanged: no sync since the last step changed a collider or body (static and
  // kinematic bodies are always asleep, and only a sync wakes a dynamic one).
  const bool asleep = asleepAfterStep_ && !changedSinceStep_;
  changedSinceStep_ = false;
  ++steps_;
  if (asleep && lastBeganAsleep_ && fixedDelta == lastStep_ && world_->StepAsleep(fixedDelta)) {
    ++quietSteps_;
    // Nothing was written to the bodies, and the contacts are the ones the hooks last saw
    // unless the broadphase dropped some (a still world makes none).
    if (dispatcher_->getNumManifolds() != manifoldsDispatched_) DispatchContacts();
    return;
  }
  world_->stepSimulation(fixedDelta, 0, fixedDelta);
  lastBeganAsleep_ = asleep;
  lastStep_ = fixedDelta;
  asleepAfterStep_ = WriteBack();
  DispatchContacts();
}

bool BulletWorld::WriteBack() {
  bool asleep = true;
  for (Body* entry : dynamicBodies_) {
    Body& body = *entry;
    if (!body.body || !body.body->isInWorld()) continue;
    btRigidBody& rb = *body.body;
    Rigidbody& component = *body.rigid->rigidbody;
    component.velocity_ = FromBt(rb.getLinearVelocity());
    component.angularVelocity_ = FromBt(rb.getAngularVelocity());
    // One more write after falling asleep: the step that put it to sleep also moved it.
    bool active = rb.isActive();
    if (active) asleep = false;
    if (!active && !body.awake) continue;
    body.awake = active;
    const btTransform& t = rb.getWorldTransform();
    body.owner->SetPoseFromSimulation(FromBt(t.getOrigin()), FromBt(t.getRotation()));
    body.version = body.owner->WorldVersion();
    MoveRayEntry(body);
    for (ColliderRecord* rec : body.colliders)
      rec->version = rec->collider->Object().WorldVersion();
  }
  return asleep;
}

namespace {

ColliderRecord* ChildAt(const Body& body, int index) {
  if (index >= 0 && static_cast<size_t>(index) < body.colliders.size())
    return body.colliders[index];
  return body.colliders.size() == 1 ? body.colliders[0] : nullptr;
}

void Fill(ContactSide& side, const ColliderRecord& rec) {
  engine::SceneObject& o = rec.collider->Object();
  side.object = o.Handle();
  side.owner = rec.body ? rec.body->owner->Handle() : o.Handle();
  side.name.assign(o.Name());  // into the slot's own storage: no allocation once it has grown
  side.tag.assign(o.Tag());
}

// Runs OnCollisionBegin on the components of `self`'s object (and its body's owner).
// `targets` and `collision` are scratch storage kept by the world.
void Deliver(const ContactSide& self, const ContactSide& other,
             std::vector<engine::Ref<engine::Component>>& targets, engine::Collision& collision) {
  targets.clear();
  auto collect = [&targets](engine::SceneObject* o) {
    if (!o || o->IsDestroying()) return;
    for (auto& c : o->Components())
      if (c->IsCreated() && !c->IsDestroying()) targets.push_back(c->Handle());
  };
  collect(self.object.Get());
  if (self.owner.Get() != self.object.Get()) collect(self.owner.Get());
  collision.other = other.object;
  collision.otherName.assign(other.name);
  collision.otherTag.assign(other.tag);
  for (auto& t : targets)
    if (engine::Component* c = t.Get(); c && !c->IsDestroying()) c->OnCollisionBegin(collision);
}

}  // namespace

void BulletWorld::DispatchContacts() {
  using Touch = ContactPoint;
  std::vector<Touch>& now = contactScratch_;  // kept between steps: no allocation per step
  now.clear();
  int manifolds = dispatcher_->getNumManifolds();
  manifoldsDispatched_ = manifolds;
  for (int i = 0; i < manifolds; ++i) {
    btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    int points = m->getNumContacts();
    if (points == 0) continue;
    auto* b0 = static_cast<Body*>(m->getBody0()->getUserPointer());
    auto* b1 = static_cast<Body*>(m->getBody1()->getUserPointer());
    if (!b0 || !b1) continue;
    if (b0->colliders.size() == 1 && b1->colliders.size() == 1) {
      // One collider a side: every point is of the same pair, and only the nearest counts.
      ColliderRecord* c0 = b0->colliders[0];
      ColliderRecord* c1 = b1->colliders[0];
      if (c0 == c1) continue;
      float nearest = m->getContactPoint(0).getDistance();
      for (int j = 1; j < points; ++j)
        nearest = std::min(nearest, m->getContactPoint(j).getDistance());
      if (c0->id > c1->id) std::swap(c0, c1);
      now.push_back({c0->id, c1->id, c0, c1, nearest});
      continue;
    }
    for (int j = 0; j < points; ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      ColliderRecord* c0 = ChildAt(*b0, pt.m_index0);
      ColliderRecord* c1 = ChildAt(*b1, pt.m_index1);
      if (!c0 || !c1 || c0 == c1) continue;
      if (c0->id > c1->id) std::swap(c0, c1);
      now.push_back({c0->id, c1->id, c0, c1, pt.getDistance()});
    }
  }
  std::sort(now.begin(), now.end(), [](const Touch& x, const Touch& y) {
    return x.a != y.a ? x.a < y.a : (x.b != y.b ? x.b < y.b : x.distance < y.distance);
  });
  std::vector<std::pair<uint64_t, uint64_t>>& touching = touchingScratch_;
  touching.clear();
  size_t begun = 0;  // slots of begun_ in use
  for (size_t i = 0; i < now.size(); ++i) {
    if (i > 0 && now[i].a == now[i - 1].a && now[i].b == now[i - 1].b) continue;  // nearest first
    const Touch& t = now[i];
    std::pair<uint64_t, uint64_t> key{t.a, t.b};
    bool was = std::binary_search(touching_.begin(), touching_.end(), key);
    if (t.distance <= (was ? kStayDistance : kBeginDistance)) touching.push_back(key);
    if (!was && t.distance <= kBeginDistance) {
      if (begun == begun_.size()) begun_.emplace_back();
      Fill(begun_[begun].first, *t.ra);
      Fill(begun_[begun].second, *t.rb);
      ++begun;
    }
  }
  touching_.swap(touching);
  // Hooks run only now, with nothing of Bullet's being walked; destruction they ask for is
  // deferred by the engine, and a side destroyed by an earlier hook is skipped.
  // A hook may step the world again (nothing does today): the slots are read by index.
  for (size_t i = 0; i < begun; ++i) {
    Deliver(begun_[i].first, begun_[i].second, deliverTargets_, collision_);
    Deliver(begun_[i].second, begun_[i].first, deliverTargets_, collision_);
  }
}

// ---------------------------------------------------------------- ray casts

bool BulletWorld::Raycast(const engine::Ray& ray, float maxDistance, int layerMask,
                          RaycastHit& hit) {
  // Any change since the last sync (this frame's hooks may have moved, switched or destroyed
  // something) is taken before the ray is cast.
  RayRevision();  // brings the world up to date
  engine::Vec3 dir = ray.direction.Normalized();
  if (!(maxDistance > 0) || dir.Length() < 0.5f) return false;
  double length = std::min(maxDistance, kMaxRayLength);
  DRay r{{ray.origin.x, ray.origin.y, ray.origin.z}, {dir.x, dir.y, dir.z}};
  double n = std::sqrt(Dot(r.direction, r.direction));
  r.direction = r.direction * (1.0 / n);
  auto mask = static_cast<uint32_t>(layerMask);
  ColliderRecord* best = nullptr;
  double bestT = 0;
  DVec3 bestNormal{};
  // Every collider of a leaf's body is filtered (trigger, activity, layer) before its shape
  // is tested; a collider the ray starts inside is not hit.
  auto leaf = [&](void* payload, double maxT) {
    const auto* body = static_cast<const Body*>(payload);
    if (body->dirty || !body->body) return maxT;
    const btCollisionObject* object = body->body.get();
    const btTransform& pose = body->body->getWorldTransform();
    for (size_t k = 0; k < body->colliders.size(); ++k) {
      ColliderRecord* c = body->colliders[k];
      const engine::SceneObject& o = c->collider->Object();
      if (((mask >> static_cast<uint32_t>(o.Layer())) & 1u) == 0) continue;
      if (c->collider->IsTrigger() || c->collider->IsDestroying() || o.IsDestroying() ||
          !o.ActiveInHierarchy())
        continue;
      const btCollisionShape* shape = body->childShapes[k].get();
      double t;
      DVec3 normal;
      bool got = body->compound
                     ? RayShape(*object, *shape,
                                pose * static_cast<const btCompoundShape*>(body->shape.get())
                                           ->getChildTransform(static_cast<int>(k)),
                                r, maxT, t, normal)
                     : RayShape(*object, *shape, pose, r, maxT, t, normal);
      if (got && t < maxT) {
        maxT = bestT = t;
        best = c;
        bestNormal = normal;
      }
    }
    return maxT;
  };
  rayTree_.Walk(r, length, mask, leaf);
  if (!best) return false;
  engine::SceneObject& o = best->collider->Object();
  hit.object = o.Handle();
  hit.collider = best->collider->HandleAs<Collider>();
  DVec3 p = r.origin + r.direction * bestT;
  hit.point = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
  hit.normal = engine::Vec3{static_cast<float>(bestNormal.x), static_cast<float>(bestNormal.y),
                            static_cast<float>(bestNormal.z)}
                   .Normalized();
  hit.distance = static_cast<float>(bestT);
  return true;
}

uint64_t BulletWorld::RayRevision() {
  if (needsSync_ || lastSyncFrame_ != engine_.FrameCount() || engine_.HasTouched()) Sync();
  return revision_;
}

void BulletWorld::NoteBodyChange() {
  BumpRevision();
  changedSinceStep_ = true;
}

void BulletWorld::BumpRevision() {
  // Drawn from one counter for every world: a world made in place of another never repeats
  // a revision the old one gave out.
  static std::atomic<uint64_t> next{1};
  revision_ = next.fetch_add(1, std::memory_order_relaxed) + 1;
}

PhysicsStats BulletWorld::Stats() const {
  PhysicsStats s;
  for (auto& b : bodies_) {
    if (!b->body || !b->body->isInWorld()) continue;
    (b->mode == BodyMode::Static
         ? s.staticBodies
         : (b->mode == BodyMode::Kinematic ? s.kinematicBodies : s.dynamicBodies))++;
    s.colliders += b->colliders.size();
  }
  s.broadphasePairs =
      static_cast<size_t>(broadphase_->getOverlappingPairCache()->getNumOverlappingPairs());
  s.contactManifolds = static_cast<size_t>(dispatcher_->getNumManifolds());
  s.steps = steps_;
  s.quietSteps = quietSteps_;
  s.rayCasts = rayTree_.Queries();
  s.rayNodeVisits = rayTree_.NodeVisits();
  s.rayTreeRebuilds = rayTree_.Rebuilds();
  return s;
}

}  // namespace physics
