// Field reflection for scene files. Each component type lists its scene-settable fields once,
// in `static void Reflect(T& self, FieldVisitor& v)`, and its scene-callable handlers in
// `static void Methods(MethodTable<T>& m)`. The scene loader (and anything else that walks
// fields, such as a debug view) implements FieldVisitor.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

namespace engine {

class SceneObject;
class Component;
class FieldVisitor;

// A reference field to a component of some type: the loader finds the object by path and
// takes its first component accepted by `assign` (which checks the type).
struct ComponentSlot {
  std::function<bool(Component*)> assign;  // false when the component is not of the type
  const char* typeName;
};

// A list field: the visitor sizes it and visits each element.
class ListAccess {
 public:
  virtual ~ListAccess() = default;
  virtual size_t Size() const = 0;
  virtual void Resize(size_t n) = 0;
  virtual void VisitElement(size_t i, FieldVisitor& v, const char* name) = 0;
};

template <class S>
concept Reflectable = requires(S& s, FieldVisitor& v) {
  S::Reflect(s, v);
};

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Value(const char* name, bool& v) = 0;
  virtual void Value(const char* name, int& v) = 0;
  virtual void Value(const char* name, float& v) = 0;
  virtual void Value(const char* name, std::string& v) = 0;
  virtual void Value(const char* name, Vec2& v) = 0;
  virtual void Value(const char* name, Vec3& v) = 0;
  virtual void Value(const char* name, Color& v) = 0;
  virtual void Value(const char* name, Ref<SceneObject>& v) = 0;
  virtual void Value(const char* name, Event& v) = 0;
  virtual void Component(const char* name, const ComponentSlot& slot) = 0;
  virtual void List(const char* name, ListAccess& list) = 0;
  // An enumeration by member name (or its number); names[i] is member i.
  virtual void EnumValue(const char* name, int& v, std::span<const char* const> names) = 0;
  // A record (plain struct with its own Reflect).
  virtual void Record(const char* name, const std::function<void(FieldVisitor&)>& visit) = 0;

  template <class T>
  requires std::is_base_of_v<engine::Component, T>
  void Value(const char* name, Ref<T>& ref);

  template <class E>
  requires std::is_enum_v<E>
  void Value(const char* name, E& e, std::span<const char* const> names) {
    int v = static_cast<int>(e);
    EnumValue(name, v, names);
    e = static_cast<E>(v);
  }

  template <class S>
  requires Reflectable<S>
  void Value(const char* name, S& record) {
    Record(name, [&](FieldVisitor& v) { S::Reflect(record, v); });
  }

  template <class T>
  void Value(const char* name, std::vector<T>& list);
};

template <class T>
class VectorAccess final : public ListAccess {
 public:
  explicit VectorAccess(std::vector<T>& v) : v_(v) {}
  size_t Size() const override { return v_.size(); }
  void Resize(size_t n) override { v_.resize(n); }
  void VisitElement(size_t i, FieldVisitor& v, const char* name) override {
    if constexpr (std::is_same_v<T, bool>) {
      bool b = v_[i];
      v.Value(name, b);
      v_[i] = b;
    } else {
      v.Value(name, v_[i]);
    }
  }

 private:
  std::vector<T>& v_;
};

template <class T>
void FieldVisitor::Value(const char* name, std::vector<T>& list) {
  VectorAccess<T> access(list);
  List(name, access);
}

// Handlers a scene file may bind to events (a button's click, a level-complete event).
// Arguments: none, an int, a float, a bool or a text.
enum class ArgKind { None, Int, Float, Bool, String };

struct MethodArg {
  ArgKind kind = ArgKind::None;
  int i = 0;
  float f = 0;
  bool b = false;
  std::string s;
};

struct MethodEntry {
  std::string name;
  ArgKind arg;
  std::function<void(engine::Component&, const MethodArg&)> call;
};

template <class T>
class MethodTable {
 public:
  explicit MethodTable(std::vector<MethodEntry>& out) : out_(out) {}
  void Add(const char* name, void (T::*fn)()) {
    out_.push_back({name, ArgKind::None,
                    [fn](engine::Component& c, const MethodArg&) { (static_cast<T&>(c).*fn)(); }});
  }
  void Add(const char* name, void (T::*fn)(int)) {
    out_.push_back({name, ArgKind::Int, [fn](engine::Component& c, const MethodArg& a) {
                      (static_cast<T&>(c).*fn)(a.i);
                    }});
  }
  void Add(const char* name, void (T::*fn)(float)) {
    out_.push_back({name, ArgKind::Float, [fn](engine::Component& c, const MethodArg& a) {
                      (static_cast<T&>(c).*fn)(a.f);
                    }});
  }
  void Add(const char* name, void (T::*fn)(bool)) {
    out_.push_back({name, ArgKind::Bool, [fn](engine::Component& c, const MethodArg& a) {
                      (static_cast<T&>(c).*fn)(a.b);
                    }});
  }
  void Add(const char* name, void (T::*fn)(const std::string&)) {
    out_.push_back({name, ArgKind::String, [fn](engine::Component& c, const MethodArg& a) {
                      (static_cast<T&>(c).*fn)(a.s);
                    }});
  }

 private:
  std::vector<MethodEntry>& out_;
};

}  // namespace engine
