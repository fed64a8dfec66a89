// Component: behaviour attached to a scene object, called by the engine at fixed moments.
//
// Lifecycle (every rule has a test in tests/platform/engine):
// - OnCreate runs once, when the object is first active in the hierarchy: at scene
//   instantiation for active objects (file order, parents before children, components in
//   order), later at activation for objects that start inactive. All OnCreates of a scene
//   being instantiated run before any of its OnFirstFrames. AddComponent on an active object
//   runs OnCreate at once.
// - OnFirstFrame runs once, at the start of the first frame after OnCreate in which the object
//   is active in the hierarchy, before that component's first OnFrame.
// - OnFrame runs every frame for components on objects active in the hierarchy, in creation
//   order.
// - OnCollisionBegin runs on both objects' components when a non-trigger contact begins.
// - OnParentChanged runs on every component of the re-parented object and its descendants.
// - OnDestroy runs when a destroyed component (or its object) is removed at the end of the
//   frame, and only for components whose OnCreate ran. From the Destroy call on, the component
//   receives no other hook; its handles read absent once it is gone.
// - OnAppPause(paused) and OnAppQuit run on every created component.
// Routines and delayed calls belong to a component: routines end with its destruction or when
// its object leaves the active hierarchy; delayed calls survive deactivation and die with it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Collision.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Routine.h"

namespace engine {

class Engine;
class SceneObject;

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  virtual void OnCreate() {}
  virtual void OnFirstFrame() {}
  // The base version does nothing; once it has run, the engine stops calling it (a component
  // that does not override OnFrame costs nothing per frame). An override must not call it.
  virtual void OnFrame() { noFrameHook_ = true; }
  virtual void OnCollisionBegin(const Collision&) {}
  virtual void OnParentChanged() {}
  virtual void OnDestroy() {}
  virtual void OnAppPause(bool /*paused*/) {}
  virtual void OnAppQuit() {}

  // Which of the physics world's component kinds this is (0: none of them), so the world can
  // tell its colliders and rigid bodies from other components without a type query on each
  // component of every object it walks.
  virtual int PhysicsKind() const { return 0; }

  SceneObject& Object() const { return *object_; }
  Engine& GetEngine() const;
  // The registered type name ("" for a type that is not registered).
  const char* TypeName() const;
  Ref<Component> Handle() const { return Ref<Component>(const_cast<Component*>(this), life_); }
  template <class T>
  Ref<T> HandleAs() const {
    return Ref<T>(dynamic_cast<T*>(const_cast<Component*>(this)), life_);
  }
  bool IsCreated() const { return created_; }
  bool IsDestroying() const { return destroying_; }

  template <class T>
  T* GetComponent() const;

  // Timed routines (see Routine.h).
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  // Delayed calls by name, in game time.
  void Invoke(std::string name, double gameSeconds, std::function<void()> fn);
  void CancelInvoke(std::string_view name);
  void CancelAllInvokes();
  bool IsInvoking(std::string_view name) const;
  // Seconds of game time until the first pending call of that name runs; empty when none.
  std::optional<double> InvokeDueIn(std::string_view name) const;

 private:
  friend class Engine;
  friend class SceneObject;
  SceneObject* object_ = nullptr;
  Engine* engine_ = nullptr;
  Life life_ = std::make_shared<LifeToken>();
  bool created_ = false;
  bool started_ = false;
  bool destroying_ = false;
  bool firstFramePending_ = false;
  int routineCount_ = 0;              // routines of this component that have not ended
  std::vector<uint64_t> routineIds_;  // their ids, in start order (ended ones pruned lazily)
  int invokeCount_ = 0;               // delayed calls of this component still pending
  std::vector<uint64_t> invokeSeqs_;  // their sequence numbers (ran or cancelled pruned lazily)
  size_t listIndex_ = 0;
  size_t frameIndex_ = 0;     // slot in the engine's list of OnFrame hooks
  bool noFrameHook_ = false;  // OnFrame is the base version: dropped from that list
};

template <class T>
requires std::is_base_of_v<engine::Component, T>
void FieldVisitor::Value(const char* name, Ref<T>& ref) {
  ComponentSlot slot{[&ref](engine::Component* c) {
                       if (!c) {
                         ref.Reset();
                         return true;
                       }
                       ref = c->HandleAs<T>();
                       return static_cast<bool>(ref);
                     },
                     typeid(T).name()};
  Component(name, slot);
}

}  // namespace engine

#include "platform/engine/SceneObject.h"

namespace engine {
template <class T>
T* Component::GetComponent() const {
  return object_->GetComponent<T>();
}
}  // namespace engine
