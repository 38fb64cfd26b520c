// SPDX-License-Identifier: MIT
// ThemeConfig: the data asset of named colour themes, loaded from the built-in resources.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace kelvora {

struct ColorTheme {
  std::string name;
  engine::Color color;
};

class ThemeConfig {
 public:
  std::vector<ColorTheme> listColor;

  // The asset named "ThemeConfig", or null when the resources have none.
  static std::shared_ptr<ThemeConfig> share();
};

}  // namespace kelvora
