// SPDX-License-Identifier: MIT
// The "UIGallery" scene: the interface toolkit on one screen — buttons,
// toggles, a slider, an input field, a countdown, a recycling list of 1,000
// rows, the common dialog and rising toasts — for looks and for benchmarks.
#pragma once

#include "engine/core/scene.h"

namespace kelvora {

inline constexpr const char* kUiGallerySceneName = "UIGallery";
inline constexpr int kUiGalleryRowCount = 1000;

// Registers the scene's builder under kUiGallerySceneName.
void RegisterUiGalleryScene(engine::SceneManager& scenes);

}  // namespace kelvora
