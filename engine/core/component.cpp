// SPDX-License-Identifier: MIT
#include "engine/core/component.h"

#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/core/type_name.h"

namespace engine {

Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }
const std::string& Component::name() const { return gameObject_->name; }
const std::string& Component::tag() const { return gameObject_->tag; }
bool Component::CompareTag(std::string_view t) const { return gameObject_->tag == t; }

std::string Component::TypeName() const { return ReadableTypeName(typeid(*this)); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!gameObject_->activeInHierarchy()) return;
  auto& rt = Runtime::Get();
  if (enabled) {
    rt.ActivateComponent(*this);
  } else {
    rt.DeactivateComponent(*this);
  }
}

CoroutineId Component::StartCoroutine(Coroutine routine) { return StartCoroutineKeeping(nullptr, std::move(routine)); }

CoroutineId Component::StartCoroutineKeeping(std::shared_ptr<void> keepAlive, Coroutine routine) {
  if (!gameObject_->activeInHierarchy() || destroyed()) {
    Debug::LogWarning("Coroutine couldn't be started because the game object '" + gameObject_->name +
                      "' is inactive!");
    return 0;
  }
  return Runtime::Get().coroutines().Start(this, std::move(routine), std::move(keepAlive));
}

void Component::StopCoroutine(CoroutineId id) { Runtime::Get().coroutines().Stop(id); }

void Component::StopAllCoroutines() { Runtime::Get().coroutines().StopAll(this); }

}  // namespace engine
