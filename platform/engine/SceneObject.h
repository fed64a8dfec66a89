// A scene object: name, tag, layer, active flag, transform (local position, rotation, scale;
// world values through the parent chain), children and an ordered list of components.
// Objects are created and destroyed through the Engine; code keeps Ref<SceneObject>, never a
// raw pointer, across frames.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

namespace engine {

class Engine;
class Component;

class SceneObject {
 public:
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject();

  Engine& GetEngine() const { return *engine_; }
  Ref<SceneObject> Handle() { return Ref<SceneObject>(this, life_); }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int Layer() const { return layer_; }
  void SetLayer(int layer) {
    layer = layer < 0 ? 0 : (layer > 31 ? 31 : layer);
    if (layer == layer_) return;
    layer_ = layer;
    // Listed as changed (not as moved): the physics world keeps each body's layers for its ray.
    if (!touchQueued_) QueueTouch();
  }

  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  // Activating runs OnCreate for components not yet created; deactivating ends the routines
  // of every component that leaves the active hierarchy.
  void SetActive(bool active);
  bool IsDestroying() const { return destroying_; }
  bool IsPersistent() const;  // kept across scene loads (itself or its root)
  int SceneId() const { return sceneId_; }

  // Transform.
  const Vec3& LocalPosition() const { return localPosition_; }
  const Quat& LocalRotation() const { return localRotation_; }
  const Vec3& LocalScale() const { return localScale_; }
  void SetLocalPosition(const Vec3& p) {
    localPosition_ = p;
    Touch();
  }
  void SetLocalRotation(const Quat& q) {
    localRotation_ = q.Normalized();
    Touch();
  }
  void SetLocalScale(const Vec3& s) {
    localScale_ = s;
    Touch();
  }
  Vec3 Position() const;
  Quat Rotation() const;
  Vec3 LossyScale() const;
  void SetPosition(const Vec3& world);
  void SetRotation(const Quat& world);
  void SetPositionAndRotation(const Vec3& p, const Quat& q);
  Vec3 Forward() const { return Rotation().Rotate({0, 0, 1}); }
  Vec3 Right() const { return Rotation().Rotate({1, 0, 0}); }
  Vec3 Up() const { return Rotation().Rotate({0, 1, 0}); }
  Mat4 WorldMatrix() const;
  Vec3 TransformPoint(const Vec3& local) const;
  // Changes whenever this object's or any ancestor's transform or parent changes.
  uint64_t WorldVersion() const;

  // Hierarchy. SetParent(nullptr) moves the object to its scene's root. keepWorld keeps the
  // world position, rotation and scale; otherwise the local values stay.
  SceneObject* Parent() const { return parent_; }
  void SetParent(SceneObject* parent, bool keepWorld = true);
  const std::vector<SceneObject*>& Children() const { return children_; }
  size_t ChildCount() const { return children_.size(); }
  SceneObject* Child(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
  SceneObject* FindChild(std::string_view relativePath) const;  // "A/B", direct names
  SceneObject* Root();
  std::string Path() const;  // "/Root/Child"
  bool IsDescendantOf(const SceneObject* ancestor) const;

  // Components.
  template <class T, class... Args>
  T* AddComponent(Args&&... args);
  Component* AddComponentInstance(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInParent() const;  // self or nearest ancestor
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;  // self or descendants
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;

 private:
  friend class Engine;
  SceneObject(Engine* engine, std::string name);
  void Touch() {
    ++localVersion_;
    if (!touchQueued_) QueueTouch();
  }
  void QueueTouch();  // lists this object in the engine's changed objects (Engine::TakeTouched)
  void AttachComponent(std::unique_ptr<Component> c);
  void RecomputeActive(bool parentActive, std::vector<SceneObject*>& becameActive,
                       std::vector<SceneObject*>& becameInactive);

  Engine* engine_;
  Life life_ = std::make_shared<LifeToken>();
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroying_ = false;
  bool persistentRoot_ = false;
  int sceneId_ = 0;
  size_t slot_ = 0;
  Vec3 localPosition_{};
  Quat localRotation_{};
  Vec3 localScale_{1, 1, 1};
  uint64_t localVersion_ = 1;
  bool touchQueued_ = false;  // listed in the engine's changed objects, at touchIndex_
  size_t touchIndex_ = 0;
  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine

#include "platform/engine/Component.h"

namespace engine {

template <class T, class... Args>
T* SceneObject::AddComponent(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = c.get();
  AttachComponent(std::move(c));
  return raw;
}

template <class T>
T* SceneObject::GetComponent() const {
  for (const auto& c : components_)
    if (!c->IsDestroying())
      if (T* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

template <class T>
T* SceneObject::GetComponentInParent() const {
  for (const SceneObject* o = this; o; o = o->parent_)
    if (T* t = o->GetComponent<T>()) return t;
  return nullptr;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (SceneObject* ch : children_)
    if (T* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
void SceneObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return;
  for (const auto& c : components_)
    if (!c->IsDestroying())
      if (T* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  for (SceneObject* ch : children_) ch->GetComponentsInChildren<T>(out, includeInactive);
}

}  // namespace engine
