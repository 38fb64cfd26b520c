// SPDX-License-Identifier: MIT
// The game scene's pause: the HUD's pause button (top left) and the pause popup, built on the
// game's canvas above the other screens.
#pragma once

#include "engine/core/transform.h"
#include "game/tmv_pause_ui.h"

namespace kelvora {

// `uiScale`: the canvas's units per unit of the kit's 640-wide reference.
TMVPauseUI& BuildPauseUI(engine::Transform& canvas, float uiScale);

}  // namespace kelvora
