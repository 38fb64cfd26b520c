// SPDX-License-Identifier: MIT
// The one live instance of an overlay component made from a registered resource, held for the
// engine runtime: a new runtime starts without one, as a new process would.
#pragma once

#include <string>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/resources/resources.h"

namespace kelvora {

template <class T>
struct HeldInstanceSlot {
  engine::Ref<T> ref;
};

// T's held instance of this runtime (possibly gone or being destroyed: see Usable).
template <class T>
engine::Ref<T>& HeldInstance() {
  return engine::Runtime::Get().Slot<HeldInstanceSlot<T>>().ref;
}

// False for null and for a component or object being destroyed (its scene unloading).
inline bool Usable(const engine::Component* c) {
  return c && !c->pendingDestroy() && !c->gameObject().pendingDestroy();
}

// A new T from the resource `resource`. Null when the resource is not registered (hosts that
// build a single scene for a tool or a test go without it) or holds no T (logged; the object goes).
template <class T>
T* InstantiateFromResource(const char* resource, const char* className) {
  if (!engine::Resources::Store().HasPrefab(resource)) return nullptr;
  engine::GameObject* go = engine::Resources::Instantiate(resource);
  if (!go) return nullptr;
  auto* made = go->GetComponent<T>();
  if (!made) {
    engine::Debug::LogError(std::string(className) + ": the resource \"" + resource + "\" has no " + className +
                            " component");
    engine::Destroy(*go);
  }
  return made;
}

}  // namespace kelvora
