// SPDX-License-Identifier: MIT
// SceneObjectPool: available and handed-out scene objects.
#include "game/scene_object_pool.h"

#include <algorithm>

namespace kelvora {

// Keeps reusable objects in two lists of references and moves them between available and in use.
// New objects enter through cacheNew, getInCache takes the one that has waited longest, and
// backToCache returns it. An entry can outlive its object, so references are checked before use.
void SceneObjectPool::cacheNew(engine::GameObject& g) { listInUse.emplace_back(&g); }

engine::GameObject* SceneObjectPool::getInCache() {
  while (!listAvai.empty()) {
    engine::Ref<engine::GameObject> front = listAvai.front();
    listAvai.erase(listAvai.begin());
    // An object marked for destruction can still resolve, so it is skipped too; rejected entries
    // have already left the list.
    if (engine::GameObject* g = front.get(); g && !g->pendingDestroy()) {
      listInUse.push_back(front);
      g->SetActive(true);
      return g;
    }
  }
  return nullptr;
}

void SceneObjectPool::backToCache(engine::GameObject& g) {
  // Also sweeps out entries whose object no longer exists.
  std::erase_if(listInUse, [&g](const engine::Ref<engine::GameObject>& r) { return r.get() == &g || !r; });
  // A second give-back of the same object must not list it twice.
  if (std::none_of(listAvai.begin(), listAvai.end(), [&g](const auto& r) { return r.get() == &g; })) {
    listAvai.emplace_back(&g);
  }
}

void SceneObjectPool::backToCache(engine::GameObject& g, bool isVisible) {
  g.SetActive(isVisible);
  backToCache(g);
}

void SceneObjectPool::deleteAllCurrent() {
  for (auto& r : listInUse) {
    if (engine::GameObject* g = r.get()) {
      g->SetActive(false);
      listAvai.push_back(r);
    }
  }
  // Entries whose object is gone were not moved above and are dropped here.
  listInUse.clear();
}

void SceneObjectPool::destroyAll() {
  for (auto* list : {&listAvai, &listInUse}) {
    for (auto& r : *list) {
      if (engine::GameObject* g = r.get()) engine::Destroy(*g);
    }
    list->clear();
  }
}

}  // namespace kelvora
