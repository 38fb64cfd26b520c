// SPDX-License-Identifier: MIT
// The two bases of the game's process-wide services. Singleton<T>: found or
// created on first request, kept for the rest of the process. SceneSingleton<T>:
// may be placed in a scene with its settings; a later second copy destroys itself.
#pragma once

#include <mutex>

#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/core/type_name.h"

namespace kelvora {

template <class T>
class Singleton : public engine::Component {
 public:
  // The instance of T, created on first use; null once the application has
  // begun to quit.
  static T* Instance();

  // Called once on an instance this base created (never on a found one).
  virtual void OnCreated() {}

  // Subclasses that override this call the base.
  void OnDestroy() override { State().applicationIsQuitting = true; }

 private:
  struct ClassState {
    engine::Ref<T> _instance;
    std::recursive_mutex _lock;
    bool applicationIsQuitting = false;
  };
  // Per T. A new engine runtime is a new process as far as the game can tell,
  // so the class-wide values start afresh with it.
  static ClassState& State() { return engine::Runtime::Get().Slot<ClassState>(); }
};

template <class T>
T* Singleton<T>::Instance() {
  ClassState& s = State();
  const std::string typeName = engine::TypeNameOf<T>();
  if (s.applicationIsQuitting) {
    engine::Debug::LogWarning("[Singleton] Instance '" + typeName +
                              "' already destroyed on application quit. Won't create again - returning null.");
    return nullptr;
  }
  std::lock_guard lock(s._lock);
  if (s._instance) return s._instance.get();

  auto found = engine::FindObjectsOfType<T>();
  if (found.size() > 1) {
    s._instance = found.front();
    engine::Debug::LogError(
        "[Singleton] Something went really wrong  - there should never be more than 1 singleton! Reopening the "
        "scene might fix it.");
    return s._instance.get();
  }
  if (found.empty()) {
    engine::GameObject& go = engine::GameObject::Create();
    T& created = go.AddComponent<T>();
    s._instance = &created;
    go.name = "(singleton) " + typeName;
    created.OnCreated();
    engine::DontDestroyOnLoad(go);
    engine::Debug::Log("[Singleton] An instance of " + typeName + " is needed in the scene, so '" + go.ToString() +
                       "' was created with DontDestroyOnLoad.");
  } else {
    s._instance = found.front();
    engine::Debug::Log("[Singleton] Using instance already created: " + found.front()->gameObject().name);
    engine::DontDestroyOnLoad(found.front()->gameObject());
  }
  return s._instance.get();
}

template <class T>
class SceneSingleton : public engine::Component {
 public:
  // The held instance, else one found in the loaded scenes, else a new one.
  static T* Instance();

  // The creation callback: subclasses that override it call the base first.
  void Awake() override { CheckInstance(); }

  // True when this component is the instance; otherwise destroys this
  // component (at the end of the frame) and returns false.
  bool CheckInstance() {
    if (Instance() == this) return true;
    engine::Destroy(*this);
    return false;
  }

 private:
  struct ClassState {
    engine::Ref<T> instance;
  };
  static ClassState& State() { return engine::Runtime::Get().Slot<ClassState>(); }
};

template <class T>
T* SceneSingleton<T>::Instance() {
  ClassState& s = State();
  if (s.instance) return s.instance.get();
  if (T* found = engine::FindObjectOfType<T>()) {
    s.instance = found;
  } else {
    engine::GameObject& go = engine::GameObject::Create(engine::TypeNameOf<T>());
    T& created = go.AddComponent<T>();
    s.instance = &created;
  }
  // The creation callback above may already have resolved (and moved) it.
  T* held = s.instance.get();
  if (held) engine::DontDestroyOnLoad(held->gameObject());
  return held;
}

}  // namespace kelvora
