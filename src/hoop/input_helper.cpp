// SPDX-License-Identifier: MIT
// InputHelper: follows the first finger over the court.
#include "hoop/input_helper.h"

#include <algorithm>

#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"

namespace kelvora {

void InputHelper::Update() {
  if (engine::Input::touchCount() < 1) return;
  const engine::Touch touch = engine::Input::GetTouch(0);
  if (touch.phase != engine::TouchPhase::Moved && touch.phase != engine::TouchPhase::Stationary) return;
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return;
  // At depth 0 a perspective camera maps every pixel to its own position; the
  // object's own depth puts the finger's point on the object's plane.
  const engine::Vector3 here = transform().position();
  const float depth = camera->WorldToScreenPoint(here).z;
  if (depth <= 0) return;
  const engine::Vector3 world = camera->ScreenToWorldPoint({touch.position.x, touch.position.y, depth});
  engine::Vector3 target{world.x, 0, world.z};
  if (boundsMin && boundsMax) {
    target.x = std::clamp(target.x, boundsMin->x, boundsMax->x);
    target.z = std::clamp(target.z, boundsMin->y, boundsMax->y);
  }
  transform().SetPosition(engine::Vector3::Lerp(here, target, engine::Time::deltaTime() * speed));
}

}  // namespace kelvora
