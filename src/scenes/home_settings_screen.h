// SPDX-License-Identifier: MIT
// The home scene's settings: the gear in the header and the settings screen with its
// calibration overlay.
#pragma once

#include "engine/core/transform.h"
#include "songs/home_settings.h"

namespace kelvora {

// The gear goes at `gearPosition` (from the header's right edge) of `header`; the screen fills
// `canvas`.
HomeSettings& BuildHomeSettings(engine::Transform& header, engine::Vector2 gearPosition, engine::Transform& canvas);

}  // namespace kelvora
