// SPDX-License-Identifier: MIT
// Component: the unit of behaviour attached to a GameObject, with the
// lifecycle hooks the runtime calls (Awake at creation, OnEnable, Start before
// the first update, Update, LateUpdate, FixedUpdate at fixed steps, OnDisable,
// OnDestroy at the end of the frame of Destroy) and contact hooks.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/coroutine.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class GameObject;
class Transform;

// What a component learns about the other party of a physics contact.
struct Collision {
  Ref<GameObject> gameObject;
  std::string tag;
  std::string name;
  Vector3 point;
  Vector3 normal;
  Vector3 relativeVelocity;
};

struct TriggerContact {
  Ref<GameObject> gameObject;
  std::string tag;
  std::string name;
};

class Component : public Object {
 public:
  ~Component() override;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  const std::string& name() const;
  const std::string& tag() const;
  bool CompareTag(std::string_view tag) const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, and its object active in the hierarchy.
  bool isActiveAndEnabled() const { return enabledState_; }

  template <class T>
  T* GetComponent() const;

  // Runs the routine up to its first wait. Returns 0 (and runs nothing) when
  // this component's object is inactive.
  CoroutineId StartCoroutine(Coroutine routine);
  // For a callable returning Coroutine (typically a capturing lambda): the
  // callable is kept alive as long as the routine runs.
  template <class F>
    requires std::same_as<std::invoke_result_t<F&>, Coroutine>
  CoroutineId StartCoroutine(F&& makeRoutine);
  void StopCoroutine(CoroutineId id);
  void StopAllCoroutines();

  // The class name without namespaces ("GameConfig").
  std::string TypeName() const;

  // Lifecycle hooks.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void FixedUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationQuit() {}
  virtual void OnApplicationPause(bool /*paused*/) {}

  // Contact hooks, called by the physics module after each fixed step.
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionStay(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}
  virtual void OnTriggerEnter(const TriggerContact&) {}
  virtual void OnTriggerStay(const TriggerContact&) {}
  virtual void OnTriggerExit(const TriggerContact&) {}

 protected:
  Component() = default;

 private:
  friend class GameObject;
  friend class Runtime;
  CoroutineId StartCoroutineKeeping(std::shared_ptr<void> keepAlive, Coroutine routine);

  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledState_ = false;  // OnEnable ran and OnDisable has not
  bool queuedForStart_ = false;
};

template <class F>
  requires std::same_as<std::invoke_result_t<F&>, Coroutine>
CoroutineId Component::StartCoroutine(F&& makeRoutine) {
  auto holder = std::make_shared<std::decay_t<F>>(std::forward<F>(makeRoutine));
  Coroutine routine = (*holder)();
  return StartCoroutineKeeping(std::move(holder), std::move(routine));
}

}  // namespace engine
