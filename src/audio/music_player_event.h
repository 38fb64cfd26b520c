// SPDX-License-Identifier: MIT
// MusicPlayerEvent: the song player's handler type, and the notification that runs a list of
// them in the order they were added, with add and remove by identity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace kelvora {

// A handler without arguments and without result.
using MusicPlayerEvent = std::function<void()>;

class MusicPlayerNotification {
 public:
  using HandlerId = std::uint64_t;

  // A free-standing handler; remove it with the id returned.
  HandlerId Add(MusicPlayerEvent handler);
  bool Remove(HandlerId id);

  // A member handler, identified by its object and method so that removing it needs no id
  // (`Remove(this, &X::OnDone); Add(this, &X::OnDone);` keeps exactly one). A handler of a
  // component that has been destroyed without removing itself is skipped and dropped.
  template <class T>
  void Add(T* target, void (T::*method)());
  // Removes the most recently added matching handler; false when there is none.
  template <class T>
  bool Remove(T* target, void (T::*method)());

  // Runs the handlers added so far, in order. Handlers added or removed while it runs take
  // effect from the next call. Without handlers it does nothing.
  void Invoke();

  std::size_t handlerCount() const { return handlers_.size(); }
  void Clear() { handlers_.clear(); }

 private:
  struct Key {
    const void* target = nullptr;
    std::type_index type = typeid(void);
    std::array<unsigned char, 2 * sizeof(void*)> method{};
    bool operator==(const Key&) const = default;
  };
  struct Handler {
    HandlerId id = 0;
    std::optional<Key> key;
    MusicPlayerEvent call;
    std::function<bool()> alive;  // empty: always alive
  };
  template <class T>
  static Key MakeKey(T* target, void (T::*method)());
  bool RemoveKey(const Key& key);
  void DropDead();

  std::vector<std::shared_ptr<Handler>> handlers_;
  HandlerId nextId_ = 1;
};

template <class T>
MusicPlayerNotification::Key MusicPlayerNotification::MakeKey(T* target, void (T::*method)()) {
  static_assert(sizeof(method) <= sizeof(Key::method), "member function pointer larger than expected");
  Key key;
  key.target = target;
  key.type = typeid(T);
  std::memcpy(key.method.data(), &method, sizeof(method));
  return key;
}

template <class T>
void MusicPlayerNotification::Add(T* target, void (T::*method)()) {
  if (!target || !method) return;
  auto handler = std::make_shared<Handler>();
  handler->id = nextId_++;
  handler->key = MakeKey(target, method);
  if constexpr (std::is_base_of_v<engine::Component, T>) {
    engine::Ref<T> ref(target);
    handler->call = [ref, method] {
      if (T* t = ref.get()) (t->*method)();
    };
    handler->alive = [ref] { return static_cast<bool>(ref); };
  } else {
    handler->call = [target, method] { (target->*method)(); };
  }
  handlers_.push_back(std::move(handler));
}

template <class T>
bool MusicPlayerNotification::Remove(T* target, void (T::*method)()) {
  if (!target || !method) return false;
  return RemoveKey(MakeKey(target, method));
}

}  // namespace kelvora
