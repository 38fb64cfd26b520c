// SPDX-License-Identifier: MIT
// The runtime: owns the scenes, objects, time, routines, the main-thread
// queue and the engine's services, and runs one frame at a time in a fixed
// order. One runtime is current per process (tests make one per case).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/coroutine_scheduler.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"

namespace engine {

class Component;
class GameObject;
class Object;

struct TimeState {
  double time = 0;          // scaled game seconds since start
  double unscaledTime = 0;  // seconds since start, unaffected by the time scale
  double fixedTime = 0;
  float deltaTime = 0;
  float unscaledDeltaTime = 0;
  float timeScale = 1;
  float fixedDeltaTime = 0.02f;
  std::uint64_t frameCount = 0;
  bool inFixedTimeStep = false;
};

// Game time, read once per frame.
class Time {
 public:
  // Inside FixedUpdate this is the fixed step, as physics code expects.
  static float deltaTime();
  static float unscaledDeltaTime();
  static double time();
  static double unscaledTime();
  // In headless runs this is the virtual clock, so runs stay deterministic.
  static double realtimeSinceStartup();
  static float timeScale();
  static void SetTimeScale(float scale);
  static float fixedDeltaTime();
  static void SetFixedDeltaTime(float step);
  static std::uint64_t frameCount();
};

// An engine module that takes part in the frame (input, tweens, physics,
// audio, rendering). Hooks run in the order the services were added.
class RuntimeService {
 public:
  virtual ~RuntimeService() = default;
  virtual void OnFrameBegin() {}
  virtual void OnFixedStep() {}
  virtual void OnAfterUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnRender() {}
  virtual void OnFrameEnd() {}
  virtual void OnShutdown() {}
};

struct RuntimeOptions {
  // Headless frames wait for in-flight I/O (up to one frame step of real time)
  // before they advance, so virtual time never outruns real work.
  bool headless = true;
  double frameStep = 1.0 / 60.0;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime of this process; null when none exists.
  static Runtime* Current();
  static Runtime& Get();
  // Distinguishes runtimes made one after another in one process.
  std::uint64_t generation() const { return generation_; }

  const RuntimeOptions& options() const { return options_; }
  TimeState& time() { return time_; }
  SceneManager& scenes() { return scenes_; }
  CoroutineScheduler& coroutines() { return coroutines_; }
  const std::shared_ptr<MainThreadQueue>& mainThreadQueue() const { return queue_; }

  template <class S, class... Args>
  S& AddService(Args&&... args) {
    auto owned = std::make_unique<S>(std::forward<Args>(args)...);
    S& ref = *owned;
    servicesByType_[typeid(S)] = owned.get();
    services_.push_back(std::move(owned));
    return ref;
  }
  template <class S>
  S* GetService() const {
    auto it = servicesByType_.find(typeid(S));
    return it == servicesByType_.end() ? nullptr : static_cast<S*>(it->second);
  }

  // Storage that lives and dies with this runtime: the one T of this runtime, value-initialised
  // on first use and destroyed after every object (newest first) when the runtime goes. State the
  // game keeps "for the process" lives here, so a new runtime starts without it, as a new process
  // would. Each T names one slot: give each use a type of its own. Main thread only.
  template <class T>
  T& Slot() {
    void*& value = slotsByType_[&SlotKey<T>::id];
    if (!value) {
      auto owned = std::make_unique<T>();
      value = owned.get();
      slots_.push_back({&SlotKey<T>::id, owned.release(), [](void* p) { delete static_cast<T*>(p); }});
    }
    return *static_cast<T*>(value);
  }

  // One frame of `unscaledDelta` seconds.
  void Step(double unscaledDelta);
  // Headless helpers: frames of the configured step.
  void StepFrames(int frames);
  void StepSeconds(double seconds);

  // Destroys every object (OnApplicationQuit first) and shuts the services down.
  void Shutdown();
  bool isShuttingDown() const { return shuttingDown_; }

  // Every live component, in creation order (nulls for removed ones until the next compaction).
  const std::vector<Component*>& components() const { return components_; }

  // --- used by GameObject, Component and Destroy ---
  void RegisterComponent(Component* component);
  void QueueStart(Component* component);
  void RequestDestroy(Object& object, float delaySeconds);
  void ActivateComponent(Component& c);
  void DeactivateComponent(Component& c);
  // Destroys at once, with OnDisable/OnDestroy; used for scene unloads.
  void DestroyImmediate(GameObject& object);

 private:
  void RunStartPass();
  void ForEachService(void (RuntimeService::*hook)());
  template <class Hook>
  void ForEachLiveComponent(Hook hook);
  void RunDestroyPass();
  void DestroyComponentNow(Component& c);
  void DestroyGameObjectNow(GameObject& go);
  void Compact();
  void DestroySlots();

  RuntimeOptions options_;
  std::uint64_t generation_;
  TimeState time_;
  double fixedAccumulator_ = 0;
  std::shared_ptr<MainThreadQueue> queue_;
  CoroutineScheduler coroutines_;
  std::vector<Component*> components_;
  std::vector<Component*> pendingStart_;
  std::vector<Object*> destroyQueue_;
  struct DelayedDestroy {
    double at;
    std::shared_ptr<detail::Liveness> liveness;
    Object* object;
  };
  std::vector<DelayedDestroy> delayedDestroy_;
  bool needsCompaction_ = false;
  bool shuttingDown_ = false;
  Runtime* previous_;
  std::vector<std::unique_ptr<RuntimeService>> services_;
  std::unordered_map<std::type_index, RuntimeService*> servicesByType_;
  // A slot is keyed by an address per type, not by its type_info: two files' helper types of the
  // same name in anonymous namespaces are two types, but some compilers' type_info compares them
  // by name and would hand both files one slot.
  template <class T>
  struct SlotKey {
    static inline const char id = 0;
  };
  struct OwnedSlot {
    const void* key;
    void* value;
    void (*destroy)(void*);
  };
  std::vector<OwnedSlot> slots_;
  std::unordered_map<const void*, void*> slotsByType_;
  SceneManager scenes_;  // last: its destruction needs the rest
};

// Finds active components of type T in the loaded scenes.
template <class T>
T* FindObjectOfType(bool includeInactive = false);
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false);

}  // namespace engine

#include "engine/core/game_object.h"

namespace engine {

template <class T>
T* FindObjectOfType(bool includeInactive) {
  for (Component* c : Runtime::Get().components()) {
    if (!c || c->destroyed()) continue;
    if (!includeInactive && !c->gameObject().activeInHierarchy()) continue;
    if (auto* t = dynamic_cast<T*>(c)) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive) {
  std::vector<T*> out;
  for (Component* c : Runtime::Get().components()) {
    if (!c || c->destroyed()) continue;
    if (!includeInactive && !c->gameObject().activeInHierarchy()) continue;
    if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
  }
  return out;
}

}  // namespace engine
