// SPDX-License-Identifier: MIT
// MouseDrag: moves the ring's holder sideways with the first finger, MOVE_MULTI_X times the
// finger's movement in the world, relative to where the touch began, within the lanes' span.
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

  void Update() override;
};

}  // namespace kelvora
