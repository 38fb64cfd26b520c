// SPDX-License-Identifier: MIT
// AlphaLoading: the short-lived overlay of the current scene.
#include "core/alpha_loading.h"

#include <string>

#include "core/scene_loading.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/resources/resources.h"

namespace kelvora {

namespace {

// Class-wide; a new engine runtime starts without an overlay, as a new process would.
struct HeldOverlay {
  engine::Ref<AlphaLoading> ref;
};
engine::Ref<AlphaLoading>& Held() { return engine::Runtime::Get().Slot<HeldOverlay>().ref; }

// An overlay whose scene is being unloaded (or that was destroyed) no longer counts as held.
bool Usable(const AlphaLoading* a) { return a && !a->pendingDestroy() && !a->gameObject().pendingDestroy(); }

}  // namespace

AlphaLoading* AlphaLoading::Current() {
  AlphaLoading* held = Held().get();
  return Usable(held) ? held : nullptr;
}

AlphaLoading* AlphaLoading::Instance() {
  if (AlphaLoading* held = Current()) return held;
  Held().reset();
  // Hosts that build a single scene for a tool or a test may go without the overlay.
  if (!engine::Resources::Store().HasPrefab(kAlphaLoadingCanvasResource)) return nullptr;
  engine::GameObject* go = engine::Resources::Instantiate(kAlphaLoadingCanvasResource);
  if (!go) return nullptr;
  auto* made = go->GetComponent<AlphaLoading>();
  if (!made) {
    engine::Debug::LogError(std::string("AlphaLoading: the resource \"") + kAlphaLoadingCanvasResource +
                            "\" has no AlphaLoading component");
    engine::Destroy(*go);
    return nullptr;
  }
  Held() = made;
  return made;
}

void AlphaLoading::Awake() {
  engine::Ref<AlphaLoading>& held = Held();
  if (Usable(held.get()) && held.get() != this) {
    engine::Destroy(gameObject());
    return;
  }
  held = this;
}

void AlphaLoading::Start() {
  // An overlay ended before its first frame (a preparation with nothing to fetch) stays ended.
  ShowStatus();
  timeLoading = 0;
}

void AlphaLoading::Update() {
  if (ending_) return;
  loadStatus = SceneLoading::Creep(loadStatus);
  ShowStatus();
  timeLoading += engine::Time::deltaTime();
  if (timeLoading > static_cast<float>(maxTimeDestroy)) End();
}

void AlphaLoading::StartLoading() { Init(); }

void AlphaLoading::Init() {
  // A request that arrives while the overlay is on its way out keeps it, starting over at 0 %,
  // as a fresh overlay would.
  if (ending_) {
    StopAllCoroutines();
    ending_ = false;
    loadStatus = 0;
  }
  ShowStatus();
  timeLoading = 0;
}

void AlphaLoading::End() {
  if (ending_) return;
  ending_ = true;
  loadStatus = 100;
  ShowStatus();
  // An inactive overlay runs no routines: it goes at once.
  if (StartCoroutine(DestroyLater()) == 0) engine::Destroy(gameObject());
}

void AlphaLoading::EndLoading() { End(); }

engine::Coroutine AlphaLoading::DestroyLater() {
  co_await engine::WaitForSeconds{0.2};
  engine::Destroy(gameObject());
}

void AlphaLoading::ShowStatus() {
  if (engine::Text* t = loadingText.get()) t->text = std::to_string(loadStatus) + "%";
}

}  // namespace kelvora
