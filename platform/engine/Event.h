// An event without arguments, like a button's click: listeners set in the scene file
// (persistent calls, resolved when the scene loads) and listeners added by code, each with an
// id so that the same listener can be removed again. RemoveAllListeners removes the code
// listeners only; the scene's calls stay. Invoke calls the scene's calls first, then the code
// listeners in the order they were added. A listener may add or remove listeners while the
// event runs; the change applies from the next Invoke.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Ref.h"

namespace engine {

class Component;
class SceneObject;

// Identifies a code listener: its owner and a name (usually the handler's name).
struct ListenerId {
  const void* owner = nullptr;
  std::string name;
  bool operator==(const ListenerId&) const = default;
};

class Event {
 public:
  void AddListener(ListenerId id, std::function<void()> fn) {
    listeners_.push_back({std::move(id), std::move(fn)});
  }
  // Removes every code listener with this id.
  void RemoveListener(const ListenerId& id) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }
  size_t ListenerCount(const ListenerId& id) const {
    size_t n = 0;
    for (const auto& l : listeners_) n += l.id == id ? 1 : 0;
    return n;
  }

  // A call set in the scene: a handler of a component (absent targets are skipped).
  // Or, with `object` set, an operation of a scene object ("SetActive" with true/false).
  struct PersistentCall {
    Ref<Component> target;
    std::string method;  // for messages
    std::function<void(Component&)> call;
    Ref<SceneObject> object;
    std::function<void(SceneObject&)> objectCall;
  };
  void AddPersistentCall(PersistentCall call) { persistent_.push_back(std::move(call)); }
  const std::vector<PersistentCall>& PersistentCalls() const { return persistent_; }

  void Invoke() {
    auto persistent = persistent_;
    for (auto& c : persistent) {
      if (c.objectCall) {
        if (SceneObject* o = c.object.Get()) c.objectCall(*o);
      } else if (Component* t = c.target.Get()) {
        c.call(*t);
      }
    }
    auto listeners = listeners_;
    for (auto& l : listeners) l.fn();
  }

 private:
  struct Listener {
    ListenerId id;
    std::function<void()> fn;
  };
  std::vector<PersistentCall> persistent_;
  std::vector<Listener> listeners_;
};

}  // namespace engine
