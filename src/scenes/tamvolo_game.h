// SPDX-License-Identifier: MIT
// The "TamvoloGame" scene: the court with five lanes, the ring in its draggable holder with rim
// colliders and score trigger, floor and miss zone, the ball template, camera, the in-game
// display and start overlay, and the controllers wired together.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/scene.h"

namespace kelvora {

inline constexpr const char* kTamvoloGameSceneName = "TamvoloGame";

// Sizes the ring and balls are built with (world units).
struct TamvoloGameMetrics {
  static constexpr float kBallRadius = 0.28f;
  static constexpr float kBallMass = 1.3f;
  static constexpr float kRimRadius = 0.55f;      // ring centre to the middle of the tube
  static constexpr float kRimThickness = 0.06f;   // radius of the tube
  static constexpr int kRimPieces = 24;
};

// Registers the scene's builder under kTamvoloGameSceneName.
void RegisterTamvoloGameScene(engine::SceneManager& scenes);
// Creates the scene's objects in the active scene.
void BuildTamvoloGameScene();
// A new ball as the scene's template makes it, under `parent`.
engine::GameObject& MakeTamvoloBall(engine::Transform* parent);

}  // namespace kelvora
