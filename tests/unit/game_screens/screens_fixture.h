// SPDX-License-Identifier: MIT
// The game scene built on a headless host with the SDK stand-ins, the interface resources and the
// coin event log, for the screen tests; plus a reader of the analytics lines written so far.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "engine/ui/selectable.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_result_ui.h"
#include "game/tmv_game_revival_ui.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_run_tools.h"
#include "online/gs_log.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora::screens_test {

inline constexpr const char* kSong = "luna-vale_midnight-harbor";

class ScreensFixture : public ::testing::Test {
 protected:
  void SetUp() override { Build("never"); }

  // `ads`: the ad simulator's flag form ("never", "always", ...).
  void Build(const std::string& ads) {
    auto options = sdk::SdkOptionsFromFlags(ads, "", std::nullopt);
    ASSERT_TRUE(Succeeded(options));
    options->dataDir = host.dataDir();
    services = &sdk::SdkServices::Install(host.runtime(), *options);
    RegisterUiResources(host.host().resources());
    GSLogSystem::Instance()->AddLogController(std::make_unique<GSLogPlayerCoin>());
    auto& scenes = host.runtime().scenes();
    RegisterTamvoloGameScene(scenes);
    ASSERT_TRUE(Succeeded(HandOverSong(kSong)));
    scenes.LoadScene(kTamvoloGameSceneName);
    host.Frames(2);
    main = TMVMainController::Instance();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->gameResultUI && main->gameRevivalUI && main->mainUI && main->gameUI);
    result = main->gameResultUI.get();
    revival = main->gameRevivalUI.get();
  }

  // Every analytics event recorded so far, oldest first.
  std::vector<nlohmann::json> AnalyticsEvents() {
    services->analytics().Flush();
    std::vector<nlohmann::json> events;
    auto text = engine::ReadFile(services->analytics().path());
    if (!text) return events;
    std::size_t at = 0;
    while (at < text->size()) {
      std::size_t end = text->find('\n', at);
      if (end == std::string::npos) end = text->size();
      if (end > at) events.push_back(nlohmann::json::parse(text->substr(at, end - at)));
      at = end + 1;
    }
    return events;
  }

  // The button named `name` under `root`, pressed as a tap would.
  static void Press(engine::GameObject& root, const std::string& name) {
    for (engine::Button* b : root.GetComponentsInChildren<engine::Button>(true)) {
      if (b->gameObject().name == name) {
        b->onClick.Invoke();
        return;
      }
    }
    ADD_FAILURE() << "no button " << name;
  }

  testing::TestHost host;
  sdk::SdkServices* services = nullptr;
  TMVMainController* main = nullptr;
  TMVGameResultUI* result = nullptr;
  TMVGameRevivalUI* revival = nullptr;
};

}  // namespace kelvora::screens_test
