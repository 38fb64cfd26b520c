// SPDX-License-Identifier: MIT
// ThemeConfig::share: the registered "ThemeConfig" asset, shared, or nothing when there is none.
#include "core/theme_config.h"

#include <gtest/gtest.h>

#include "engine/resources/resources.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

TEST(ThemeConfigTest, ShareLoadsTheNamedAssetOrNothing) {
  testing::TestHost host;
  EXPECT_EQ(ThemeConfig::share(), nullptr);
  host.host().resources().RegisterAsset<ThemeConfig>("ThemeConfig", [] {
    auto theme = std::make_shared<ThemeConfig>();
    theme->listColor.push_back({"night", engine::Color(0.1f, 0.1f, 0.2f, 1)});
    return theme;
  });
  auto first = ThemeConfig::share();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->listColor.size(), 1u);
  EXPECT_EQ(first->listColor[0].name, "night");
  EXPECT_EQ(ThemeConfig::share(), first);
}

}  // namespace
}  // namespace kelvora
