// SPDX-License-Identifier: MIT
// The sizes the game scene's ring and balls are built with, for the game code that steers or
// watches a run (the autoplay bot) without knowing the scene's builder.
#pragma once

namespace kelvora {

// World units.
struct TamvoloGameMetrics {
  static constexpr float kBallRadius = 0.28f;
  static constexpr float kBallMass = 1.3f;
  static constexpr float kRimRadius = 0.55f;      // ring centre to the middle of the tube
  static constexpr float kRimThickness = 0.06f;   // radius of the tube
  static constexpr int kRimPieces = 24;
};

}  // namespace kelvora
