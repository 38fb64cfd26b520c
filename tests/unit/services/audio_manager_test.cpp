// SPDX-License-Identifier: MIT
// The audio manager on the null device with the generated effects: the effect pool's growth and
// reuse, stored volumes, the music channel of a manager made on first use, range errors, and
// ButtonSound's click.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_manager2.h"
#include "audio/button_sound.h"
#include "audio/sound_data.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/prefs/player_prefs.h"
#include "engine/ui/selectable.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

using testing::TestHost;

class AudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(KELVORA_TEST_CONTENT_DIR) + "/Audio/se_bt.wav")) {
      GTEST_SKIP() << "generated content missing";
    }
  }
  TestHost host;
};

TEST_F(AudioManagerTest, SeventhEffectInOneFrameStopsTheFirstOutputAndTakesIt) {
  AudioManager2& m = *AudioManager2::Instance();
  auto clip = m.GetAudioClipFormResource(ClipType::SFX, "NewSongUnlock");
  ASSERT_TRUE(clip);
  for (int i = 0; i < 6; ++i) m.PlaySFX("NewSongUnlock");
  ASSERT_EQ(m.audioSourcesSFX.size(), 6u);
  for (auto& s : m.audioSourcesSFX) EXPECT_TRUE(s->isPlaying());
  host.Frames(1);
  engine::AudioSource* first = m.audioSourcesSFX.front().get();
  const double before = first->time();
  EXPECT_GT(before, 0.0);

  m.PlaySFX("se_bt");  // all six still sounding: the first is stopped and reused
  EXPECT_EQ(m.audioSourcesSFX.size(), 6u);
  EXPECT_EQ(first->clip()->name(), m.GetAudioClipFormResource(ClipType::SFX, "se_bt")->name());
  EXPECT_LT(first->time(), before);
  EXPECT_TRUE(first->isPlaying());
  // The music output is never part of the pool.
  for (auto& s : m.audioSourcesSFX) EXPECT_NE(s.get(), m.audioSouceMusic.get());
}

TEST_F(AudioManagerTest, FreeOutputIsReusedBeforeThePoolGrows) {
  AudioManager2& m = *AudioManager2::Instance();
  m.PlaySFX("se_bt");
  ASSERT_EQ(m.audioSourcesSFX.size(), 1u);
  host.Seconds(2.0);  // the click has ended
  ASSERT_FALSE(m.audioSourcesSFX.front()->isPlaying());
  m.PlaySFX("se_bt_ok");
  EXPECT_EQ(m.audioSourcesSFX.size(), 1u);
}

TEST_F(AudioManagerTest, StoredVolumesDefaultToHalfAndReachEveryPooledOutput) {
  AudioManager2& m = *AudioManager2::Instance();
  m.PlaySFX("se_bt");
  m.PlaySFX("se_bt");
  for (auto& s : m.audioSourcesSFX) EXPECT_FLOAT_EQ(s->volume(), 0.5f);
  ASSERT_TRUE(m.audioSouceMusic);
  EXPECT_FLOAT_EQ(m.audioSouceMusic->volume(), 0.5f);

  m.ChangeSFXVolume(0.2f);
  EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat(SoundData::SFX_VOLUME_KEY), 0.2f);
  for (auto& s : m.audioSourcesSFX) EXPECT_FLOAT_EQ(s->volume(), 0.2f);
  m.music_volume_max = 0.5f;
  m.ChangeBGMusicVolume(0.8f);
  EXPECT_FLOAT_EQ(m.musicVolume(), 0.8f);
  EXPECT_FLOAT_EQ(m.audioSouceMusic->volume(), 0.4f);

  // Muting stores 0 everywhere; un-muting brings back what was held before.
  m.Mute(true);
  EXPECT_TRUE(m.IsMute());
  m.Mute(false);
  EXPECT_FALSE(m.IsMute());
  EXPECT_FLOAT_EQ(m.sfxVolume(), 0.2f);
  EXPECT_FLOAT_EQ(m.musicVolume(), 0.8f);

  // A value of another type under the loop key reads as the default (on).
  engine::PlayerPrefs::SetString(SoundData::BGM_ISLOOP_KEY, "1");
  EXPECT_TRUE(m.bgmISLOOP());
  engine::PlayerPrefs::SetFloat(SoundData::BGM_ISLOOP_KEY, 2.0f);
  EXPECT_FALSE(m.bgmISLOOP());
}

TEST_F(AudioManagerTest, StoredVolumesApplyAtCreation) {
  engine::PlayerPrefs::SetFloat(SoundData::MUSIC_VOLUME_KEY, 0.3f);
  AudioManager2& m = *AudioManager2::Instance();
  ASSERT_TRUE(m.audioSouceMusic);
  EXPECT_FLOAT_EQ(m.audioSouceMusic->volume(), 0.3f);
}

TEST_F(AudioManagerTest, MusicOnFirstUseFadesInAndTheSameClipIsNotRestarted) {
  AudioManager2& m = *AudioManager2::Instance();
  m.PlayBGMusic("NewSongUnlock");
  host.Seconds(0.5);  // past the 0.3 s fade in
  ASSERT_TRUE(m.GetBgmClip());
  EXPECT_TRUE(m.audioSouceMusic->isPlaying());
  EXPECT_FLOAT_EQ(m.audioSouceMusic->volume(), 0.5f);
  const double position = m.audioSouceMusic->time();
  EXPECT_GT(position, 0.3);
  m.PlayBGMusic("NewSongUnlock");
  host.Frames(1);
  EXPECT_GT(m.audioSouceMusic->time(), position);
  EXPECT_FLOAT_EQ(m.audioSouceMusic->volume(), 0.5f);
}

TEST_F(AudioManagerTest, MissingClipsAndBadRangesAreLoggedAndChangeNothing) {
  AudioManager2& m = *AudioManager2::Instance();
  engine::LogCapture log;
  m.PlaySFX("no_such_effect");
  EXPECT_EQ(log.Count("Not found"), 1);
  EXPECT_TRUE(m.audioSourcesSFX.empty());
  m.PlaySFX("../se_bt");
  EXPECT_EQ(log.Count("Not found"), 2);
  m.PlayBGMusic("nothing");
  EXPECT_EQ(log.Count("Not found BGMusic: nothing"), 1);
  EXPECT_FALSE(m.GetBgmClip());

  m.bgmISLOOP(false);
  m.SetBGMLoop(true, 5, 3);
  EXPECT_EQ(log.Count("Loop end time must be bigger than loop start time"), 1);
  EXPECT_FALSE(m.bgmISLOOP());
  m.SetBGMLoop(true, -1, 3);
  EXPECT_EQ(log.Count("Loop time must be bigger than 0"), 1);
}

TEST_F(AudioManagerTest, ButtonSoundPlaysItsTypesEffectOnClick) {
  auto& go = engine::GameObject::CreateUI("OK");
  auto& button = go.AddComponent<engine::Button>();
  auto& sound = go.AddComponent<ButtonSound>();
  sound.buttonType = ButtonType::se_bt_ok;
  host.Frames(1);  // Start wires the click
  button.onClick.Invoke();
  AudioManager2& m = *AudioManager2::Instance();
  ASSERT_EQ(m.audioSourcesSFX.size(), 1u);
  EXPECT_EQ(m.audioSourcesSFX.front()->clip(), m.GetAudioClipFormResource(ClipType::SFX, "se_bt_ok"));
  EXPECT_STREQ(ButtonTypeName(ButtonType::se_bt_cancel), "se_bt_cancel");
}

}  // namespace
}  // namespace kelvora
