// SPDX-License-Identifier: MIT
// SOGameMainSettings: the hoop-shooting mode's settings asset, with its creation defaults.
#pragma once

#include <string>

namespace kelvora {

struct SOGameMainSettings {
  float TimeModeLength = 60;  // seconds
  std::string TimeModusName = "Time";
  std::string SpecialBallName = "Special";
  int ScoreToNextLevel = 10;
  int MaxDifficulty = 5;
  float increaseSpeedBy = 1;
};

}  // namespace kelvora
