// SPDX-License-Identifier: MIT
// Shared helpers of the rhythm-game tests: a headless host whose song player holds a silent clip
// of a chosen length, and levels made in memory.
#pragma once

#include <memory>
#include <vector>

#include "audio/music_player.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/game_object.h"
#include "game/tmv_level_data.h"
#include "support/test_host.h"

namespace kelvora::game_test {

// Silent audio at 1 kHz: long clips stay small.
inline std::shared_ptr<engine::AudioClip> SilentClip(double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 1000), 0.0f);
  return engine::AudioClip::Create("silence", samples, 1, 1000).value_or(nullptr);
}

inline std::unique_ptr<TMVLevelData> Level(std::vector<float> beats, float startTime = 0, float endTime = 0) {
  auto level = std::make_unique<TMVLevelData>();
  level->id = "test";
  level->startTime = startTime;
  level->endTime = endTime;
  for (std::size_t i = 0; i < beats.size(); ++i) level->listNotesData.emplace_back(static_cast<int>(i), beats[i]);
  return level;
}

class GameFixture {
 public:
  testing::TestHost host;

  // Puts a clip of `seconds` on the song player's output.
  engine::AudioSource& GiveClip(double seconds) {
    engine::AudioSource& source = *MusicPlayer::Instance()->audioSource;
    source.SetClip(SilentClip(seconds));
    return source;
  }
};

}  // namespace kelvora::game_test
