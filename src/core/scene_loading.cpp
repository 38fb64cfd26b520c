// SPDX-License-Identifier: MIT
// SceneLoading: the persistent scene-change overlay and its creeping percentage.
#include "core/scene_loading.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/held_instance.h"
#include "core/list_util.h"

namespace kelvora {

SceneLoading* SceneLoading::Instance() {
  engine::Ref<SceneLoading>& held = HeldInstance<SceneLoading>();
  if (Usable(held.get())) return held.get();
  held.reset();
  SceneLoading* made = InstantiateFromResource<SceneLoading>(kSceneLoadingCanvasResource, "SceneLoading");
  if (!made) return nullptr;
  engine::DontDestroyOnLoad(made->gameObject());
  held = made;
  made->EndLoading();
  return made;
}

void SceneLoading::Awake() {
  engine::Ref<SceneLoading>& held = HeldInstance<SceneLoading>();
  if (!Usable(held.get())) held = this;
}

void SceneLoading::Start() { ShowStatus(); }

int SceneLoading::Creep(int status) {
  if (status > 98) return status;
  static const std::vector<int> steps(randAddStatusAry.begin(), randAddStatusAry.end());
  const int* step = ListUtil::RandomElementAt(steps);
  return std::min(99, status + (step ? *step : 0));
}

void SceneLoading::Update() {
  loadStatus = Creep(loadStatus);
  ShowStatus();
}

void SceneLoading::StartLoading() {
  // A hide still pending from the last scene start must not cut this change's overlay short.
  if (hideRoutine_ != 0) {
    StopCoroutine(hideRoutine_);
    hideRoutine_ = 0;
  }
  loadStatus = 0;
  if (engine::GameObject* b = bg.get()) b->SetActive(true);
  if (engine::GameObject* c = content.get()) c->SetActive(true);
  ShowStatus();
}

void SceneLoading::EndLoading() {
  loadStatus = 100;
  ShowStatus();
  if (hideRoutine_ != 0) StopCoroutine(hideRoutine_);
  hideRoutine_ = StartCoroutine(HideLater());
}

engine::Coroutine SceneLoading::HideLater() {
  co_await engine::WaitForSeconds{0.2};
  hideRoutine_ = 0;
  if (engine::GameObject* b = bg.get()) b->SetActive(false);
  if (engine::GameObject* c = content.get()) c->SetActive(false);
}

void SceneLoading::ShowStatus() {
  if (engine::Text* t = loadingText.get()) t->text = std::to_string(loadStatus) + unit;
}

bool SceneLoading::isShown() const {
  const engine::GameObject* b = bg.get();
  const engine::GameObject* c = content.get();
  return (b && b->activeSelf()) || (c && c->activeSelf());
}

}  // namespace kelvora
