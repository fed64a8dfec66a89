// Component types known to scene files: a name, a factory, the reflected fields and the
// handlers a scene can bind to events. Each module registers its types once at start-up with a
// Register...Components() function (static libraries drop self-registering objects).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Reflect.h"

namespace engine {

template <class T>
concept HasReflect = requires(T& t, FieldVisitor& v) {
  T::Reflect(t, v);
};
template <class T>
concept HasMethods = requires(MethodTable<T>& m) {
  T::Methods(m);
};

struct ComponentType {
  std::string name;
  std::type_index type = typeid(void);
  std::function<std::unique_ptr<Component>()> create;
  std::function<void(Component&, FieldVisitor&)> reflect;
  std::vector<MethodEntry> methods;
};

class ComponentRegistry {
 public:
  static ComponentRegistry& Instance();

  template <class T>
  void Register(const char* name) {
    ComponentType t;
    t.name = name;
    t.type = typeid(T);
    t.create = [] { return std::make_unique<T>(); };
    t.reflect = [](Component& c, FieldVisitor& v) {
      if constexpr (HasReflect<T>) T::Reflect(static_cast<T&>(c), v);
    };
    if constexpr (HasMethods<T>) {
      MethodTable<T> table(t.methods);
      T::Methods(table);
    }
    Add(std::move(t));
  }

  const ComponentType* Find(const std::string& name) const;
  const ComponentType* Find(const Component& c) const;
  static const char* NameOf(const Component& c);
  std::vector<std::string> Names() const;

 private:
  void Add(ComponentType t);
  std::map<std::string, ComponentType> byName_;
  std::map<std::type_index, std::string> byType_;
};

// The engine's own component types: Camera, MeshRenderer, Outline, DirectionalLight, UIRect,
// Button, Text, Image, Canvas, AudioSource.
void RegisterEngineComponents();

}  // namespace engine
