// SPDX-License-Identifier: MIT
// Scenario support for the rhythm game: the "TamvoloGame" scene loaded headless with a built-in
// song handed over as the home screen does, ready to start once its audio has decoded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/game_object.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_run_tools.h"
#include "scenes/tamvolo_game.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora::testing {

// The packaged song the scenario tests play: first beat 4.3178 s, 97 beats.
inline constexpr const char* kGameSceneSong = "luna-vale_midnight-harbor";

class GameSceneTest : public ::testing::Test {
 protected:
  // Loads the scene with `tools` and waits for the packaged audio, which decodes on a worker.
  // Call through ASSERT_NO_FATAL_FAILURE.
  void Load(GameRunToolOptions tools) {
    auto& scenes = host.runtime().scenes();
    RegisterTamvoloGameScene(scenes);
    InstallGameRunTools(scenes, tools);
    ASSERT_TRUE(Succeeded(HandOverSong(kGameSceneSong)));
    scenes.LoadScene(kTamvoloGameSceneName);
    host.Frames(2);
    game = engine::FindObjectOfType<TMVGameController>();
    ASSERT_NE(game, nullptr);
    for (int i = 0; i < 600 && !game->musicController->canStartGame; ++i) host.Frames(1);
    ASSERT_TRUE(game->musicController->canStartGame);
  }

  TestHost host;
  TMVGameController* game = nullptr;
};

}  // namespace kelvora::testing
