// SPDX-License-Identifier: MIT
// MouseDrag: moves the ring's holder sideways with the first finger, MOVE_MULTI_X times the
// finger's movement in the world, relative to where the touch began, within the lanes' span.
// On a keyboard, Left/Right (A/D) move it one lane and 1-5 pick a lane; the ring glides there
// as a quick drag would. Nothing moves while game time stands still (a paused run).
#pragma once

#include "core/game_behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/camera.h"

namespace kelvora {

class MouseDrag : public GameBehaviour {
 public:
  float MIN_X = -2;
  float MAX_X = 2;
  engine::Vector3 cursorPositionStart;  // the finger in the world at the last step
  // The camera touches are converted through; none: the main camera.
  engine::Ref<engine::Camera> camera;
  static constexpr int kLanes = 5;              // evenly spread from MIN_X to MAX_X
  static constexpr float kKeyGlideSpeed = 24;   // world units a second: a lane in about 40 ms

  void Update() override;

 private:
  int NearestLane(float x) const;
  float LaneX(int lane) const;
  bool gliding_ = false;
  float glideTargetX_ = 0;
};

}  // namespace kelvora
