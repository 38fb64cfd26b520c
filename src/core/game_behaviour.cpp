// SPDX-License-Identifier: MIT
#include "core/game_behaviour.h"

namespace kelvora {

engine::GameObject& GameBehaviour::cachedGameObject() {
  if (!gameObject_) gameObject_ = &gameObject();
  return *gameObject_;
}

engine::Transform& GameBehaviour::cachedTransform() {
  if (!transform_) transform_ = &transform();
  return *transform_;
}

engine::RectTransform* GameBehaviour::cachedRectTransform() {
  if (!rectTransform_ && !rectLooked_) {
    rectTransform_ = dynamic_cast<engine::RectTransform*>(&transform());
    rectLooked_ = true;
  }
  return rectTransform_.get();
}

}  // namespace kelvora
