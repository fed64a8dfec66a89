// Non-owning handles to scene objects and components. A Ref reads as absent once its target
// has been destroyed (at the end of the frame in which Destroy was called), so code may keep
// one across frames; raw pointers must not be kept. Copying a Ref allocates nothing.
#pragma once

#include <memory>

namespace engine {

// Shared between a live thing and every handle to it; `alive` drops when it is deleted.
struct LifeToken {
  bool alive = true;
};
using Life = std::shared_ptr<LifeToken>;

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target, Life life) : target_(target), life_(std::move(life)) {
    if (!target_) life_.reset();
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
      : target_(other.Get()), life_(other.GetLife()) {}

  // Present while the target lives.
  T* Get() const { return life_ && life_->alive ? target_ : nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  const Life& GetLife() const { return life_; }
  void Reset() {
    target_ = nullptr;
    life_.reset();
  }
  // Same target (absent handles compare equal to each other).
  template <class U>
  bool operator==(const Ref<U>& o) const {
    return Get() == o.Get();
  }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }
  bool operator==(const T* p) const { return Get() == p; }

 private:
  T* target_ = nullptr;
  Life life_;
};

}  // namespace engine
