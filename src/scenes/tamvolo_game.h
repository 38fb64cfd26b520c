// SPDX-License-Identifier: MIT
// The "TamvoloGame" scene: the court with five lanes, the ring in its draggable holder with rim
// colliders and score trigger, floor and miss zone, the ball template, camera, the in-game
// display and start overlay, and the controllers wired together.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "core/scene_names.h"
#include "game/tmv_game_metrics.h"

namespace kelvora {

// Registers the scene's builder under kTamvoloGameSceneName.
void RegisterTamvoloGameScene(engine::SceneManager& scenes);
// Creates the scene's objects in the active scene.
void BuildTamvoloGameScene();
// A new ball as the scene's template makes it, under `parent`.
engine::GameObject& MakeTamvoloBall(engine::Transform* parent);

}  // namespace kelvora
