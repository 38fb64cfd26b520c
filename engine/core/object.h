// SPDX-License-Identifier: MIT
// Base of everything the engine owns in a scene, and Ref<T>: a non-owning
// handle that reads as empty once its target has been destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

namespace detail {
struct Liveness {
  bool alive = true;
};
}  // namespace detail

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::uint64_t GetInstanceID() const { return id_; }
  // True once the engine has finished destroying the object; a Ref to it is empty.
  bool destroyed() const { return !liveness_->alive; }
  // True from the moment Destroy() was asked for until the object is gone.
  bool pendingDestroy() const { return pendingDestroy_; }

  const std::shared_ptr<detail::Liveness>& liveness() const { return liveness_; }

 protected:
  void MarkDead() { liveness_->alive = false; }

 private:
  friend class Runtime;
  std::uint64_t id_;
  std::shared_ptr<detail::Liveness> liveness_;
  bool pendingDestroy_ = false;
};

// Holds an object without owning it. Reads as null after the object is
// destroyed, so game code can keep references across frames safely.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : target_(target) {
    if (target) liveness_ = target->liveness();
  }
  Ref(T& target) : Ref(&target) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : Ref(other.get()) {}

  T* get() const { return liveness_ && liveness_->alive ? target_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& other) const { return get() == other.get(); }
  bool operator==(const T* other) const { return get() == other; }
  void reset() {
    target_ = nullptr;
    liveness_.reset();
  }

 private:
  T* target_ = nullptr;
  std::shared_ptr<detail::Liveness> liveness_;
};

}  // namespace engine
