// SPDX-License-Identifier: MIT
// The home scene "SceneHome": the catalogue with its tabs, search, song cells and unlock offers,
// the home list, the coin counter, the song-unlocked popup, the ranking panel and the account
// panels, all wired to HomeMainController.
#pragma once

#include "core/scene_names.h"
#include "engine/core/scene.h"

namespace kelvora {

// Registers the builder under kSceneHomeName unless a scene of that name is registered already.
void RegisterSceneHome(engine::SceneManager& scenes);

}  // namespace kelvora
