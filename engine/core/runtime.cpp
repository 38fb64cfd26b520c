// SPDX-License-Identifier: MIT
#include "engine/core/runtime.h"

#include <algorithm>
#include <thread>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"

namespace engine {
namespace {
Runtime* current_runtime = nullptr;
std::uint64_t runtime_generations = 0;
}  // namespace

// ---- Time ----

float Time::deltaTime() {
  auto& t = Runtime::Get().time();
  return t.inFixedTimeStep ? t.fixedDeltaTime : t.deltaTime;
}
float Time::unscaledDeltaTime() { return Runtime::Get().time().unscaledDeltaTime; }
double Time::time() {
  auto& t = Runtime::Get().time();
  return t.inFixedTimeStep ? t.fixedTime : t.time;
}
double Time::unscaledTime() { return Runtime::Get().time().unscaledTime; }
double Time::realtimeSinceStartup() { return Runtime::Get().time().unscaledTime; }
float Time::timeScale() { return Runtime::Get().time().timeScale; }
void Time::SetTimeScale(float scale) { Runtime::Get().time().timeScale = std::max(0.0f, scale); }
float Time::fixedDeltaTime() { return Runtime::Get().time().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float step) { Runtime::Get().time().fixedDeltaTime = std::max(0.0001f, step); }
std::uint64_t Time::frameCount() { return Runtime::Get().time().frameCount; }

// ---- Runtime ----

Runtime::Runtime(RuntimeOptions options)
    : options_(options),
      generation_(++runtime_generations),
      queue_(std::make_shared<MainThreadQueue>()),
      coroutines_(time_),
      previous_(current_runtime),
      scenes_(*this) {
  current_runtime = this;
}

Runtime::~Runtime() {
  Shutdown();
  DestroySlots();
  current_runtime = previous_;
}

void Runtime::DestroySlots() {
  // One at a time, so a slot's destructor may still use the older slots.
  while (!slots_.empty()) {
    const OwnedSlot last = slots_.back();
    slots_.pop_back();
    slotsByType_.erase(last.key);
    last.destroy(last.value);
  }
}

Runtime* Runtime::Current() { return current_runtime; }

Runtime& Runtime::Get() {
  if (!current_runtime) {
    Debug::LogError("No engine runtime exists");
    std::abort();
  }
  return *current_runtime;
}

void Runtime::ForEachService(void (RuntimeService::*hook)()) {
  // By index: a hook may add a service (found-or-added on first use); it joins from the next hook.
  const std::size_t count = services_.size();
  for (std::size_t i = 0; i < count; ++i) (services_[i].get()->*hook)();
}

void Runtime::RegisterComponent(Component* component) { components_.push_back(component); }

void Runtime::QueueStart(Component* component) {
  if (component->started_ || component->queuedForStart_) return;
  component->queuedForStart_ = true;
  pendingStart_.push_back(component);
}

void Runtime::ActivateComponent(Component& c) {
  if (!c.awoken_) {
    c.awoken_ = true;
    c.Awake();
  }
  // Awake may have deactivated or disabled it.
  if (c.enabled_ && !c.enabledState_ && !c.pendingDestroy() && c.gameObject_->activeInHierarchy()) {
    c.enabledState_ = true;
    c.OnEnable();
    QueueStart(&c);
  }
}

void Runtime::DeactivateComponent(Component& c) {
  if (c.enabledState_) {
    c.enabledState_ = false;
    c.OnDisable();
  }
  // Routines stop with their object, not with a disabled component.
  if (!c.gameObject_->activeInHierarchy()) coroutines_.StopAll(&c);
}

void Runtime::RequestDestroy(Object& object, float delaySeconds) {
  if (object.pendingDestroy_ || object.destroyed()) return;
  if (auto* t = dynamic_cast<Transform*>(&object)) {
    Debug::LogError("Destroying the Transform of '" + t->gameObject().name +
                    "' is not allowed; destroy the GameObject instead");
    return;
  }
  if (delaySeconds > 0) {
    delayedDestroy_.push_back({time_.time + delaySeconds, object.liveness(), &object});
    return;
  }
  object.pendingDestroy_ = true;
  destroyQueue_.push_back(&object);
}

void Runtime::RunStartPass() {
  // Start can create components; they start in this same pass.
  for (std::size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i];
    c->queuedForStart_ = false;
    if (c->started_ || c->pendingDestroy() || !c->enabledState_) continue;
    c->started_ = true;
    c->Start();
  }
  pendingStart_.clear();
}

template <class Hook>
void Runtime::ForEachLiveComponent(Hook hook) {
  // Components added during the pass join from the next frame. Those asked to
  // be destroyed still take part until the frame ends.
  const std::size_t count = components_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* c = components_[i];
    if (c && c->started_ && c->enabledState_) hook(*c);
  }
}

void Runtime::Step(double unscaledDelta) {
  if (shuttingDown_) return;
  unscaledDelta = std::max(0.0, unscaledDelta);
  time_.unscaledDeltaTime = static_cast<float>(unscaledDelta);
  time_.deltaTime = static_cast<float>(unscaledDelta * time_.timeScale);
  time_.unscaledTime += unscaledDelta;
  time_.time += time_.deltaTime;
  ++time_.frameCount;

  if (options_.headless && queue_->inFlight() > 0) {
    queue_->WaitForCompletions(std::chrono::microseconds(static_cast<long>(options_.frameStep * 1e6)));
  }
  queue_->Drain();
  scenes_.Update();
  ForEachService(&RuntimeService::OnFrameBegin);
  RunStartPass();

  fixedAccumulator_ += time_.deltaTime;
  const double fixedStep = time_.fixedDeltaTime;
  // A small tolerance keeps 0.02 s steps exact over frames of 1/50 s.
  while (fixedAccumulator_ + 1e-9 >= fixedStep) {
    fixedAccumulator_ -= fixedStep;
    time_.fixedTime += fixedStep;
    time_.inFixedTimeStep = true;
    ForEachLiveComponent([](Component& c) { c.FixedUpdate(); });
    ForEachService(&RuntimeService::OnFixedStep);
    time_.inFixedTimeStep = false;
    coroutines_.ResumeFixedWaits(coroutines_.fixedStep() + 1);
    RunStartPass();
  }

  ForEachLiveComponent([](Component& c) { c.Update(); });
  coroutines_.ResumeFrameWaits();
  ForEachService(&RuntimeService::OnAfterUpdate);
  ForEachLiveComponent([](Component& c) { c.LateUpdate(); });
  ForEachService(&RuntimeService::OnLateUpdate);
  ForEachService(&RuntimeService::OnRender);
  coroutines_.ResumeEndOfFrameWaits();
  ForEachService(&RuntimeService::OnFrameEnd);
  RunDestroyPass();
}

void Runtime::StepFrames(int frames) {
  for (int i = 0; i < frames && !shuttingDown_; ++i) Step(options_.frameStep);
}

void Runtime::StepSeconds(double seconds) {
  const auto frames = static_cast<int>(std::ceil(seconds / options_.frameStep - 1e-9));
  StepFrames(frames);
}

void Runtime::RunDestroyPass() {
  for (auto it = delayedDestroy_.begin(); it != delayedDestroy_.end();) {
    if (!it->liveness->alive) {
      it = delayedDestroy_.erase(it);
    } else if (time_.time >= it->at) {
      Object* o = it->object;
      it = delayedDestroy_.erase(it);
      if (!o->pendingDestroy_) {
        o->pendingDestroy_ = true;
        destroyQueue_.push_back(o);
      }
    } else {
      ++it;
    }
  }
  while (!destroyQueue_.empty()) {
    auto batch = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (Object* o : batch) {
      if (o->destroyed()) continue;
      if (auto* go = dynamic_cast<GameObject*>(o)) {
        DestroyGameObjectNow(*go);
      } else if (auto* c = dynamic_cast<Component*>(o)) {
        DestroyComponentNow(*c);
      }
    }
  }
  if (needsCompaction_) Compact();
}

void Runtime::DestroyComponentNow(Component& c) {
  if (c.enabledState_) {
    c.enabledState_ = false;
    c.OnDisable();
  }
  if (c.awoken_) c.OnDestroy();
  coroutines_.StopAll(&c);
  coroutines_.Sweep();
  c.MarkDead();
  std::replace(components_.begin(), components_.end(), &c, static_cast<Component*>(nullptr));
  std::erase(pendingStart_, &c);
  needsCompaction_ = true;
  auto& list = c.gameObject_->components_;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &c; });
  if (it != list.end()) list.erase(it);
}

void Runtime::DestroyGameObjectNow(GameObject& root) {
  std::vector<GameObject*> tree{&root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    tree[i]->pendingDestroy_ = true;
    for (Transform* child : tree[i]->transform().children()) tree.push_back(&child->gameObject());
  }
  for (GameObject* go : tree) {
    for (std::size_t i = 0; i < go->components_.size(); ++i) {
      Component& c = *go->components_[i];
      if (c.enabledState_) {
        c.enabledState_ = false;
        c.OnDisable();
      }
    }
  }
  for (GameObject* go : tree) {
    for (std::size_t i = 0; i < go->components_.size(); ++i) {
      Component& c = *go->components_[i];
      c.pendingDestroy_ = true;
      if (c.awoken_) c.OnDestroy();
    }
  }
  for (GameObject* go : tree) {
    for (auto& c : go->components_) {
      coroutines_.StopAll(c.get());
      c->MarkDead();
    }
  }
  coroutines_.Sweep();
  for (Component*& slot : components_) {
    if (slot && slot->destroyed()) slot = nullptr;
  }
  std::erase_if(pendingStart_, [](Component* c) { return c->destroyed(); });
  needsCompaction_ = true;
  root.transform().DetachFromParent();
  for (GameObject* go : tree) go->MarkDead();
  // The scene owns every object of the tree; release them together.
  for (GameObject* go : tree) {
    auto& objects = go->scene_->objects_;
    auto it = std::find_if(objects.begin(), objects.end(), [&](auto& p) { return p.get() == go; });
    if (it != objects.end()) {
      auto owned = std::move(*it);
      objects.erase(it);
      // Children drop their parent link first so nothing points at freed transforms.
      owned->transform().parent_ = nullptr;
      owned->transform().children_.clear();
    }
  }
}

void Runtime::DestroyImmediate(GameObject& object) {
  if (object.destroyed()) return;
  DestroyGameObjectNow(object);
}

void Runtime::Compact() {
  std::erase(components_, nullptr);
  needsCompaction_ = false;
}

void Runtime::Shutdown() {
  if (shuttingDown_) return;
  for (Component* c : components_) {
    if (c && !c->destroyed()) c->OnApplicationQuit();
  }
  shuttingDown_ = true;
  scenes_.UnloadAll();
  coroutines_.StopEverything();
  ForEachService(&RuntimeService::OnShutdown);
  queue_->Drain();
  Compact();
}

}  // namespace engine
