// SPDX-License-Identifier: MIT
// GameMainController: the smallest scene controller — the base's popups, back key and scene
// changes, plus the way back to the home scene.
#pragma once

#include "core/scene_controller_base.h"

namespace kelvora {

class GameMainController : public SceneControllerBase {
 public:
  // Changes to "SceneHome" without touching the scene history.
  void BackToHomeScreen();
};

}  // namespace kelvora
