// SPDX-License-Identifier: MIT
// GameString: one row of the localised text table, a key with its English and Vietnamese text.
#pragma once

#include <string>

namespace kelvora {

struct GameString {
  std::string key;
  std::string en;
  std::string vn;
};

}  // namespace kelvora
