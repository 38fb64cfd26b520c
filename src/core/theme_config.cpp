// SPDX-License-Identifier: MIT
#include "core/theme_config.h"

#include "engine/resources/resources.h"

namespace kelvora {

// Each call goes through the resource loader; nothing is kept here between calls.
std::shared_ptr<ThemeConfig> ThemeConfig::share() { return engine::Resources::Load<ThemeConfig>("ThemeConfig"); }

}  // namespace kelvora
