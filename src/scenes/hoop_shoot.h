// SPDX-License-Identifier: MIT
// The "HoopShoot" scene: the self-contained hoop-shooting mode — court, hoop
// with rim, net and scoring trigger, spawn points, ball templates, miss zone,
// start menu, in-game display and game-over menu.
#pragma once

#include "engine/core/scene.h"

namespace kelvora {

inline constexpr const char* kHoopShootSceneName = "HoopShoot";

// Registers the scene's builder under kHoopShootSceneName.
void RegisterHoopShootScene(engine::SceneManager& scenes);

}  // namespace kelvora
