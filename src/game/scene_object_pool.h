// SPDX-License-Identifier: MIT
// SceneObjectPool: scene objects kept for reuse (the balls), available or handed out, so play
// never destroys and remakes them.
#pragma once

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"

namespace kelvora {

class SceneObjectPool {
 public:
  // Ready for reuse, in the order they were given back. Entries may read empty once destroyed.
  std::vector<engine::Ref<engine::GameObject>> listAvai;
  std::vector<engine::Ref<engine::GameObject>> listInUse;

  // A newly made object, counted as handed out.
  void cacheNew(engine::GameObject& g);
  // The first available object that still exists, made active and handed out; null when none.
  engine::GameObject* getInCache();
  void backToCache(engine::GameObject& g);
  void backToCache(engine::GameObject& g, bool isVisible);
  // Every handed-out object made inactive and made available again.
  void deleteAllCurrent();
  // Destroys every object of both lists and empties them.
  void destroyAll();
};

}  // namespace kelvora
