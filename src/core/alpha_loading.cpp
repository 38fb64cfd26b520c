// SPDX-License-Identifier: MIT
// AlphaLoading: the short-lived overlay of the current scene.
#include "core/alpha_loading.h"

#include <string>

#include "core/held_instance.h"
#include "core/scene_loading.h"

namespace kelvora {

AlphaLoading* AlphaLoading::Current() {
  AlphaLoading* held = HeldInstance<AlphaLoading>().get();
  return Usable(held) ? held : nullptr;
}

AlphaLoading* AlphaLoading::Instance() {
  if (AlphaLoading* held = Current()) return held;
  engine::Ref<AlphaLoading>& held = HeldInstance<AlphaLoading>();
  held.reset();
  AlphaLoading* made = InstantiateFromResource<AlphaLoading>(kAlphaLoadingCanvasResource, "AlphaLoading");
  if (made) held = made;
  return made;
}

void AlphaLoading::Awake() {
  engine::Ref<AlphaLoading>& held = HeldInstance<AlphaLoading>();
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
