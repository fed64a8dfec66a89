// Where game code finds the service SDKs (ad networks, analytics, remote configuration): the
// program (or a test) creates the simulations and registers them here by interface type;
// a manager asks for the interface it needs and skips its step when none is registered.
#pragma once

#include <map>
#include <typeindex>

namespace engine {

class ServiceLocator {
 public:
  template <class T>
  void Set(T* service) {
    if (service)
      services_[typeid(T)] = service;
    else
      services_.erase(typeid(T));
  }
  template <class T>
  T* Get() const {
    auto it = services_.find(typeid(T));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }
  void Clear() { services_.clear(); }

 private:
  std::map<std::type_index, void*> services_;
};

}  // namespace engine
