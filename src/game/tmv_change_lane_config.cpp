// SPDX-License-Identifier: MIT
#include "game/tmv_change_lane_config.h"

#include <fmt/format.h>

namespace kelvora {

std::string TMVChangeLaneConfig::GetConfigName() const {
  // fmt's "{}" is the shortest text that reads back as the same float: 0.2f prints "0.2", 2.0f "2".
  return fmt::format("Lane_exp-{}-{}_time-{}-{}-{}-{}", exp_from, exp_to, time_change_1_lane, time_change_2_lane,
                     time_change_3_lane, time_change_4_lane);
}

}  // namespace kelvora
