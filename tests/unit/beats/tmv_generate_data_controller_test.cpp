// SPDX-License-Identifier: MIT
// TMVGenerateDataController: beats recorded at the frame's game time, stored under the song id,
// a second start clearing the list, finishing twice, and the beat detector's notifications.
#include <gtest/gtest.h>

#include "core/data_io_manager.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "game/tmv_generate_data_controller.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

class GenerateDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::GameObject& go = engine::GameObject::Create("Generator");
    detector = &go.AddComponent<engine::BeatDetector>();
    controller = &go.AddComponent<TMVGenerateDataController>();
    controller->songID = "song-a";
    controller->songName = "Song A";
    controller->singer = "Singer";
    controller->audioProcessor = detector;
    host.Frames(1);
  }
  // Steps frames until `seconds` of recording have passed, then reports a beat.
  void BeatAt(double seconds) {
    while (controller->currentTime < seconds - 1e-4) host.Frames(1);
    controller->OnbeatDetected();
  }

  testing::TestHost host;
  engine::BeatDetector* detector = nullptr;
  TMVGenerateDataController* controller = nullptr;
};

TEST_F(GenerateDataTest, StoresTheBeatsUnderTheSongIdWithinAFrame) {
  engine::LogCapture log;
  controller->StartGenerateData();
  EXPECT_TRUE(log.Contains("StartGenerateData :: songID :: song-a -- songName :: Song A -- singer :: Singer"));
  for (double t : {0.5, 1.0, 1.5}) BeatAt(t);
  controller->FinishGenerateData();
  EXPECT_TRUE(log.Contains("FinishGenerateData"));
  EXPECT_TRUE(log.Contains("numNote :: 3"));
  EXPECT_FALSE(controller->isPlaying);
  const auto stored = DataIOManager::GetInstance().Load<std::vector<float>>("song-a");
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 3u);
  const float frame = 1.0f / 60;
  EXPECT_NEAR((*stored)[0], 0.5f, frame);
  EXPECT_NEAR((*stored)[1], 1.0f, frame);
  EXPECT_NEAR((*stored)[2], 1.5f, frame);
  // A beat list is not a list of strings.
  EXPECT_FALSE(DataIOManager::GetInstance().Load<std::vector<std::string>>("song-a").has_value());

  // Finishing again writes the same list again; idle beats keep the time where counting stopped.
  controller->FinishGenerateData();
  EXPECT_EQ(DataIOManager::GetInstance().Load<std::vector<float>>("song-a"), stored);
  host.Frames(30);
  controller->OnbeatDetected();
  EXPECT_FLOAT_EQ(controller->listNotes.back(), controller->listNotes[2]);
}

TEST_F(GenerateDataTest, ASecondStartClearsTheList) {
  controller->StartGenerateData();
  BeatAt(0.3);
  controller->StartGenerateData();
  EXPECT_TRUE(controller->listNotes.empty());
  EXPECT_EQ(controller->currentTime, 0);
  BeatAt(0.2);
  controller->FinishGenerateData();
  EXPECT_EQ(DataIOManager::GetInstance().Load<std::vector<float>>("song-a")->size(), 1u);
}

TEST_F(GenerateDataTest, AFailedSaveKeepsRecording) {
  controller->songID = "../outside";
  controller->StartGenerateData();
  BeatAt(0.1);
  engine::LogCapture log;
  controller->FinishGenerateData();
  ASSERT_FALSE(controller->lastSave().ok());
  EXPECT_FALSE(controller->lastSave().error().message.empty());
  EXPECT_TRUE(controller->isPlaying);
  EXPECT_EQ(controller->listNotes.size(), 1u);
}

TEST_F(GenerateDataTest, SpectrumBecomesOneDebugLinePerValue) {
  controller->onSpectrum({0.25f, 0.0f, 1.0f});
  ASSERT_EQ(controller->debugLines.size(), 3u);
  EXPECT_EQ(controller->debugLines[2].from.x, 2);
  EXPECT_EQ(controller->debugLines[2].from.y, 0);
  EXPECT_EQ(controller->debugLines[2].to.y, 1.0f);
  EXPECT_EQ(controller->debugLines[0].to.y, 0.25f);
}

}  // namespace
}  // namespace kelvora
