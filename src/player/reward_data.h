// SPDX-License-Identifier: MIT
// RewardData: a reward record (id, kind, amount).
#pragma once

#include <cstdint>

namespace kelvora {

struct RewardData {
  std::int32_t id = 0;
  std::int32_t rewardType = 0;
  std::int32_t rewardNum = 0;
};

}  // namespace kelvora
