// SPDX-License-Identifier: MIT
// The boot scene "Boot", the application's first scene: the logo, the progress bar with its
// label, the backend credentials object and the LoadingMainController that runs the start-up.
#pragma once

#include "engine/core/scene.h"

namespace kelvora {

inline constexpr const char* kBootSceneName = "Boot";

// Registers the scene's builder under kBootSceneName.
void RegisterBootScene(engine::SceneManager& scenes);
// Creates the scene's objects in the active scene.
void BuildBootScene();

}  // namespace kelvora
