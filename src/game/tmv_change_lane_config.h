// SPDX-License-Identifier: MIT
// TMVChangeLaneConfig: one row of the lane-change timing table, chosen by player experience.
#pragma once

#include <string>

namespace kelvora {

struct TMVChangeLaneConfig {
  int exp_from = 0;
  int exp_to = 0;
  float time_change_4_lane = 0;  // seconds
  float time_change_3_lane = 0;
  float time_change_2_lane = 0;
  float time_change_1_lane = 0;

  // "Lane_exp-0-10_time-0.6-1.5-1.7-2": the numbers in their shortest decimal form.
  std::string GetConfigName() const;
};

}  // namespace kelvora
