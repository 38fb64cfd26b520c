// SPDX-License-Identifier: MIT
// The "LevelGenerator" tool scene run headless: a packaged song plays through the mixer, the
// detector hears it, and the finished recording read back from the list store matches the
// offline detector's beats to within a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/data_io_manager.h"
#include "engine/analysis/beat_tracker.h"
#include "engine/core/game_object.h"
#include "game/tmv_generate_data_controller.h"
#include "game/tmv_run_tools.h"
#include "scenes/level_generator.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

constexpr const char* kSong = "luna-vale_midnight-harbor";  // packaged audio; 118 BPM

class LevelGeneratorTest : public ::testing::Test {
 protected:
  void Load(const std::string& songID) {
    auto& scenes = host.runtime().scenes();
    RegisterLevelGeneratorScene(scenes);
    ASSERT_TRUE(Succeeded(HandOverSong(songID)));
    scenes.LoadScene(kLevelGeneratorSceneName);
    host.Frames(2);
    tool = engine::FindObjectOfType<LevelGeneratorTool>();
    ASSERT_NE(tool, nullptr);
    for (int i = 0; i < 600 && !tool->ready() && tool->error().empty(); ++i) host.Frames(1);
    ASSERT_TRUE(tool->ready()) << tool->error();
    controller = tool->controller.get();
  }

  testing::TestHost host;
  LevelGeneratorTool* tool = nullptr;
  TMVGenerateDataController* controller = nullptr;
};

TEST_F(LevelGeneratorTest, RecordedBeatsMatchTheOfflineDetectorWithinAFrame) {
  Load(kSong);
  EXPECT_EQ(controller->songID, kSong);
  tool->startButton->onClick.Invoke();
  ASSERT_TRUE(controller->isPlaying);
  host.Seconds(20);
  // The spectrum arrives every analysis hop and becomes one debug line per band.
  EXPECT_EQ(controller->debugLines.size(), static_cast<std::size_t>(engine::BeatTracker::kSpectrumBands));
  tool->finishButton->onClick.Invoke();
  EXPECT_FALSE(controller->isPlaying);
  EXPECT_FALSE(controller->audioSource->isPlaying());

  const auto stored = DataIOManager::GetInstance().Load<std::vector<float>>(kSong);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, controller->listNotes);

  // The same detector over the same decoded audio, as fast as it goes.
  const auto offline =
      engine::AnalyseClipBeats(*controller->audioSource->clip(), {}, engine::BeatListening::Causal);
  std::vector<double> expected;
  for (double t : offline.beats)
    if (t < stored->back() + 0.25) expected.push_back(t);
  ASSERT_GT(stored->size(), 25u);
  ASSERT_EQ(stored->size(), expected.size());
  const double frame = 1.0 / 60;
  for (std::size_t i = 0; i < stored->size(); ++i)
    EXPECT_NEAR((*stored)[i], expected[i], frame + 1e-4) << "beat " << i;
}

TEST_F(LevelGeneratorTest, TheSongPlayedToItsEndIsStoredWithoutAFinish) {
  Load(kSong);
  tool->startButton->onClick.Invoke();
  host.Seconds(controller->audioSource->clip()->length() + 1);
  EXPECT_FALSE(controller->isPlaying);
  const auto stored = DataIOManager::GetInstance().Load<std::vector<float>>(kSong);
  ASSERT_TRUE(stored.has_value());
  EXPECT_GT(stored->size(), 100u);
  EXPECT_TRUE(std::is_sorted(stored->begin(), stored->end()));
}

TEST_F(LevelGeneratorTest, AnUnknownSongIsRefusedBeforeTheScene) {
  const engine::Status handedOver = HandOverSong("no-such-song");
  ASSERT_FALSE(handedOver.ok());
  EXPECT_NE(handedOver.error().message.find("no-such-song"), std::string::npos);
}

}  // namespace
}  // namespace kelvora
