// SPDX-License-Identifier: MIT
// The names scenes are loaded by, for the game code that changes or watches scenes without
// knowing their builders.
#pragma once

namespace kelvora {

inline constexpr const char* kSceneHomeName = "SceneHome";
inline constexpr const char* kTamvoloGameSceneName = "TamvoloGame";

}  // namespace kelvora
