/*
 * Works out world transforms on demand by walking up the parent chain, and turns world-space
 * writes back into local values, so no world value is stored. The local setters raise a version
 * and queue the object in the engine's changed list, with touchQueued_ keeping it from being
 * queued twice. A change of active flag or parent first runs RecomputeActive over the subtree and
 * then hands the collected objects to the engine, deactivated ones before activated ones.
 */
#include "platform/engine/SceneObject.h"

#include <algorithm>

#include "platform/engine/Engine.h"

namespace engine {

SceneObject::SceneObject(Engine* engine, std::string name)
    : engine_(engine), name_(std::move(name)) {}

SceneObject::~SceneObject() {
  for (auto& c : components_) c->life_->alive = false;
  life_->alive = false;
  // The slot is nulled, not erased, so the engine's list keeps no dangling pointer and the indexes
  // stored by other queued objects stay valid.
  if (touchQueued_) engine_->touched_[touchIndex_] = nullptr;
}

void SceneObject::QueueTouch() { engine_->NoteTouched(this); }

// Only the root's flag counts: one set on a child has no effect while that child has a parent.
bool SceneObject::IsPersistent() const {
  const SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o->persistentRoot_;
}

Vec3 SceneObject::Position() const {
  if (!parent_) return localPosition_;
  return parent_->Position() +
         parent_->Rotation().Rotate(Vec3::Scale(parent_->LossyScale(), localPosition_));
}

Quat SceneObject::Rotation() const {
  if (!parent_) return localRotation_;
  return (parent_->Rotation() * localRotation_).Normalized();
}

Vec3 SceneObject::LossyScale() const {
  if (!parent_) return localScale_;
  return Vec3::Scale(parent_->LossyScale(), localScale_);
}

// A parent scale of about zero on an axis gives a local value of 0 there instead of an infinity or
// NaN.
static float SafeDiv(float a, float b) { return std::abs(b) > 1e-12f ? a / b : 0.0f; }

void SceneObject::SetPosition(const Vec3& world) {
  if (!parent_) {
    SetLocalPosition(world);
    return;
  }
  // Undoes Position() step by step: offset, rotation, then scale. With an unrotated parent at x =
  // 10 and scale 2, world x = 14 gives rel 4 and local 2, and reading back gives 10 + 2 * 2 = 14.
  Vec3 rel = parent_->Rotation().Inverse().Rotate(world - parent_->Position());
  Vec3 ps = parent_->LossyScale();
  SetLocalPosition({SafeDiv(rel.x, ps.x), SafeDiv(rel.y, ps.y), SafeDiv(rel.z, ps.z)});
}

void SceneObject::SetRotation(const Quat& world) {
  if (!parent_) {
    SetLocalRotation(world);
    return;
  }
  SetLocalRotation(parent_->Rotation().Inverse() * world);
}

void SceneObject::SetPositionAndRotation(const Vec3& p, const Quat& q) {
  SetPosition(p);
  SetRotation(q);
}

// The version still rises, but an object without children is not queued by this call. One with
// children is, because their world poses moved too.
void SceneObject::SetPoseFromSimulation(const Vec3& p, const Quat& q) {
  const bool listed = touchQueued_;
  touchQueued_ = true;  // the setters below then leave the list alone
  SetPosition(p);
  SetRotation(q);
  touchQueued_ = listed;
  if (!listed && !children_.empty()) QueueTouch();
}

Mat4 SceneObject::WorldMatrix() const { return Mat4::TRS(Position(), Rotation(), LossyScale()); }

Vec3 SceneObject::TransformPoint(const Vec3& local) const {
  return Position() + Rotation().Rotate(Vec3::Scale(LossyScale(), local));
}

// Local versions only grow, so with an unchanged chain any edit raises the sum: 3 here and 5 on
// the parent give 8, and moving the parent gives 9.
uint64_t SceneObject::WorldVersion() const {
  uint64_t v = 0;
  for (const SceneObject* o = this; o; o = o->parent_) v += o->localVersion_;
  return v;
}

bool SceneObject::IsDescendantOf(const SceneObject* ancestor) const {
  for (const SceneObject* o = parent_; o; o = o->parent_)
    if (o == ancestor) return true;
  return false;
}

SceneObject* SceneObject::Root() {
  SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

std::string SceneObject::Path() const {
  std::string p = parent_ ? parent_->Path() : std::string();
  return p + "/" + name_;
}

// Empty parts are skipped, so "/A//B/" finds the same object as "A/B". The first live child with a
// matching name is taken without backtracking: if two children are called A and only the second
// has a B, "A/B" answers null.
SceneObject* SceneObject::FindChild(std::string_view path) const {
  const SceneObject* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    const SceneObject* next = nullptr;
    for (SceneObject* ch : cur->children_)
      if (ch->name_ == part && !ch->destroying_) {
        next = ch;
        break;
      }
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<SceneObject*>(cur);
}

// Parents are listed before their children. A child whose own flag is off stays inactive and
// unlisted when its parent is switched on.
void SceneObject::RecomputeActive(bool parentActive, std::vector<SceneObject*>& becameActive,
                                  std::vector<SceneObject*>& becameInactive) {
  bool now = parentActive && activeSelf_;
  if (now != activeInHierarchy_) {
    activeInHierarchy_ = now;
    ++engine_->hooksVersion_;  // its components' hooks join or leave the frame's walk
    (now ? becameActive : becameInactive).push_back(this);
  }
  for (size_t i = 0; i < children_.size(); ++i)
    children_[i]->RecomputeActive(now, becameActive, becameInactive);
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Engine::ActivationScope scope(*engine_);
  std::vector<SceneObject*>& on = scope.lists.on;
  std::vector<SceneObject*>& off = scope.lists.off;
  RecomputeActive(parent_ ? parent_->activeInHierarchy_ : true, on, off);
  if (!off.empty()) engine_->OnDeactivated(off);
  if (!on.empty()) engine_->OnActivated(on);
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorld) {
  // Refusing itself and its own descendants keeps the hierarchy free of cycles, which would make
  // the parent walks endless.
  if (parent == parent_ || parent == this || (parent && parent->IsDescendantOf(this))) return;
  // World values must be read before parent_ changes, since they are computed through the old
  // chain.
  Vec3 wp = Position();
  Quat wr = Rotation();
  Vec3 ws = LossyScale();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  parent_ = parent;
  NoteComponentsChanged();  // the ancestors' components are other ones now
  if (parent_) {
    parent_->children_.push_back(this);
    sceneId_ = parent_->sceneId_;
  }
  localVersion_ += 1u << 20;  // a new parent chain: make the world version change for sure
  if (!touchQueued_) QueueTouch();
  if (keepWorld) {
    if (parent_) {
      // World scale 3 under a parent of scale 2 becomes local 1.5.
      Vec3 ps = parent_->LossyScale();
      localScale_ = {SafeDiv(ws.x, ps.x), SafeDiv(ws.y, ps.y), SafeDiv(ws.z, ps.z)};
    } else {
      localScale_ = ws;
    }
    SetRotation(wr);
    SetPosition(wp);
  }
  Engine::ActivationScope scope(*engine_);
  std::vector<SceneObject*>& on = scope.lists.on;
  std::vector<SceneObject*>& off = scope.lists.off;
  RecomputeActive(parent_ ? parent_->activeInHierarchy_ : true, on, off);
  if (!off.empty()) engine_->OnDeactivated(off);
  if (!on.empty()) engine_->OnActivated(on);
  engine_->NotifyParentChanged(this);
}

void SceneObject::AttachComponent(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->object_ = this;
  raw->engine_ = engine_;
  // A component added during destruction is marked too, so GetComponent passes over it.
  if (destroying_) raw->destroying_ = true;
  components_.push_back(std::move(c));
  NoteComponentsChanged();
  engine_->RegisterComponent(raw);
}

}  // namespace engine
