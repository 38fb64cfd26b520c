// SPDX-License-Identifier: MIT
// MouseDrag: the ring follows the finger sideways.
#include "game/mouse_drag.h"

#include <algorithm>
#include <cmath>

#include "core/game_config.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"

namespace kelvora {

// Moves the ring sideways from two sources that meet in Update. A key press picks a lane, and a
// glide carries the ring there over the following frames; a touch cancels the glide, and its
// movement shifts the ring by the finger's world travel since the last step. LaneX and NearestLane
// convert between lane numbers and x, with lane 0 at MIN_X, so MAX_X must differ from MIN_X.
float MouseDrag::LaneX(int lane) const { return MIN_X + (MAX_X - MIN_X) * static_cast<float>(lane) / (kLanes - 1); }

int MouseDrag::NearestLane(float x) const {
  const float t = (x - MIN_X) / (MAX_X - MIN_X) * (kLanes - 1);
  return std::clamp(static_cast<int>(std::lround(t)), 0, kLanes - 1);
}

void MouseDrag::Update() {
  if (engine::Time::timeScale() == 0) return;
  using engine::Input;
  using engine::KeyCode;
  // From where a glide is heading, so two quick presses move two lanes.
  const int from = NearestLane(gliding_ ? glideTargetX_ : transform().position().x);
  int lane = -1;
  if (Input::GetKeyDown(KeyCode::LeftArrow) || Input::GetKeyDown(KeyCode::A)) lane = std::max(0, from - 1);
  if (Input::GetKeyDown(KeyCode::RightArrow) || Input::GetKeyDown(static_cast<KeyCode>('d'))) {
    lane = std::min(kLanes - 1, from + 1);
  }
  for (int k = 0; k < kLanes; ++k) {
    if (Input::GetKeyDown(static_cast<KeyCode>('1' + k))) lane = k;
  }
  if (lane >= 0) {
    gliding_ = true;
    glideTargetX_ = LaneX(lane);
  }
  if (gliding_) {
    engine::Vector3 p = transform().position();
    const float step = kKeyGlideSpeed * engine::Time::deltaTime();
    // Snaps to the target once it is within one step, which prevents overshoot and makes the exact
    // comparison below succeed.
    p.x = std::abs(glideTargetX_ - p.x) <= step ? glideTargetX_ : p.x + (glideTargetX_ > p.x ? step : -step);
    transform().SetPosition(p);
    if (p.x == glideTargetX_) gliding_ = false;
  }

  engine::Camera* cam = camera ? camera.get() : engine::Camera::main();
  if (!cam) return;
  // The ring's own depth is used for the finger, so its movement is measured at the ring's
  // distance from the camera.
  const float depth = cam->WorldToScreenPoint(transform().position()).z;
  if (engine::Input::touchCount() == 0) return;
  gliding_ = false;  // a finger takes over from the keys
  const engine::Touch touch = engine::Input::GetTouch(0);
  const engine::Vector3 screenPoint{touch.position.x, touch.position.y, depth};
  if (touch.phase == engine::TouchPhase::Began) {
    cursorPositionStart = cam->ScreenToWorldPoint(screenPoint);
  } else if (touch.phase == engine::TouchPhase::Moved) {
    const engine::Vector3 w = cam->ScreenToWorldPoint(screenPoint);
    const float multi = GameConfig::Current().MOVE_MULTI_X;
    engine::Vector3 p = transform().position();
    p.x = std::clamp(p.x + (w - cursorPositionStart).x * multi, MIN_X, MAX_X);
    transform().SetPosition(p);
    // Restarting from here at each step means finger travel beyond the clamp is not stored up, and
    // reversing moves the ring at once.
    cursorPositionStart = w;
  }
}

}  // namespace kelvora
