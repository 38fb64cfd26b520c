// SPDX-License-Identifier: MIT
// The sizes the game scene's ring and balls are built with, for the game code that steers or
// watches a run (the autoplay bot) without knowing the scene's builder.
#pragma once

namespace kelvora {

// World units.
struct TamvoloGameMetrics {
  // The sizes set how the grade follows the ring's distance from the landing point: clean
  // through up to about 0.23, one touch and in (the rim's push steers a ball over the opening
  // down through it) to about 0.49, on the rim and rattled in to about 0.71, then lost. The tube
  // is thick for the ball so that a ball glancing off its inner side never reaches the far side,
  // and the mass sets how far the rim's push pops a ball that lands on top of it: back onto the
  // rim, not clean over it.
  static constexpr float kBallRadius = 0.18f;
  static constexpr float kBallMass = 4.0f;
  static constexpr float kRimRadius = 0.62f;      // ring centre to the middle of the tube
  static constexpr float kRimThickness = 0.18f;   // radius of the tube
  static constexpr int kRimPieces = 24;
};

}  // namespace kelvora
