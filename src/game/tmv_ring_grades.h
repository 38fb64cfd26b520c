// SPDX-License-Identifier: MIT
// The grade a ball earns by how far the ring waits beside its landing point: the loaded game
// scene's own ring, ball and physics, one ball launched at a time. Used to tune the ring.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvora {

class TMVGameController;

struct RingOffsetGrade {
  float offset = 0;   // ring centre minus landing point, world units across the lane
  std::string grade;  // "perfect", "good", "cool" or "lost"
  int rimTouches = 0; // touches of the rim before the ball went through (or was lost)
};

// Launches one ball in the middle lane for each offset, with the ring held there, and waits
// for it to score or be lost. The run is put out of play first (a lost ball only recycles).
// `stepFrame` advances the game by one frame.
std::vector<RingOffsetGrade> GradeBallsByRingOffset(TMVGameController& game, const std::vector<float>& offsets,
                                                    const std::function<void()>& stepFrame);

}  // namespace kelvora
