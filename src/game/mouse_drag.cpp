// SPDX-License-Identifier: MIT
// MouseDrag: the ring follows the finger sideways.
#include "game/mouse_drag.h"

#include <algorithm>

#include "core/game_config.h"
#include "engine/input/input.h"

namespace kelvora {

void MouseDrag::Update() {
  engine::Camera* cam = camera ? camera.get() : engine::Camera::main();
  if (!cam) return;
  const float depth = cam->WorldToScreenPoint(transform().position()).z;
  if (engine::Input::touchCount() == 0) return;
  const engine::Touch touch = engine::Input::GetTouch(0);
  const engine::Vector3 screenPoint{touch.position.x, touch.position.y, depth};
  if (touch.phase == engine::TouchPhase::Began) {
    cursorPositionStart = cam->ScreenToWorldPoint(screenPoint);
  } else if (touch.phase == engine::TouchPhase::Moved) {
    const engine::Vector3 w = cam->ScreenToWorldPoint(screenPoint);
    const GameConfig* config = GameConfig::Instance();
    const float multi = config ? config->MOVE_MULTI_X : 1.3f;
    engine::Vector3 p = transform().position();
    p.x = std::clamp(p.x + (w - cursorPositionStart).x * multi, MIN_X, MAX_X);
    transform().SetPosition(p);
    cursorPositionStart = w;
  }
}

}  // namespace kelvora
