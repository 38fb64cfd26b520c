// SPDX-License-Identifier: MIT
// Component base with cached lookups of its object, transform and interface
// rectangle, each looked up once (again only if the held one was destroyed).
#pragma once

#include "engine/core/game_object.h"

namespace kelvora {

class GameBehaviour : public engine::Component {
 public:
  engine::GameObject& cachedGameObject();
  engine::Transform& cachedTransform();
  // Null when this object's transform is not an interface rectangle.
  engine::RectTransform* cachedRectTransform();

 private:
  engine::Ref<engine::GameObject> gameObject_;
  engine::Ref<engine::Transform> transform_;
  engine::Ref<engine::RectTransform> rectTransform_;
  bool rectLooked_ = false;
};

}  // namespace kelvora
