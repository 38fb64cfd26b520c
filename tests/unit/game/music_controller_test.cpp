// SPDX-License-Identifier: MIT
// TMVMusicController: the note schedule, the song's end, rewinds, the delayed start, the load
// notifications and the built-in test schedule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/music_player.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "game/tmv_music_controller.h"
#include "support/result_assertions.h"
#include "unit/game/game_fixture.h"

namespace kelvora {
namespace {

using game_test::GameFixture;
using game_test::Level;

class MusicControllerTest : public ::testing::Test, public GameFixture {
 protected:
  TMVMusicController& music = engine::GameObject::Create("Music").AddComponent<TMVMusicController>();
};

TEST_F(MusicControllerTest, BeatsDueTogetherComeOutOneCallAtATime) {
  GiveClip(60);
  music.levelData = Level({1.0f, 1.0f, 1.5f});
  music.ResetData();
  EXPECT_FALSE(music.GetNoteByTime(0.99f));
  EXPECT_TRUE(music.GetNoteByTime(2.0f));
  EXPECT_EQ(music.currentNoteIndex, 0);
  EXPECT_TRUE(music.GetNoteByTime(2.0f));
  EXPECT_TRUE(music.GetNoteByTime(2.0f));
  EXPECT_EQ(music.currentNoteIndex, 2);
  // The last beat went like the others; nothing is left.
  EXPECT_FALSE(music.GetNoteByTime(50.0f));
  for (const auto& n : music.levelData->listNotesData) EXPECT_TRUE(n.isPlayed);
}

TEST_F(MusicControllerTest, EndTimeStopsReleasesAndEndsTheSong) {
  struct Case {
    float endTime;
    float clip;
    float releaseAt;
    bool released;
    float checkAt;
    bool over;
  };
  const Case cases[] = {
      {30, 60, 30.0f, false, 30.0f, false},   // no beat at or after endTime; not over at endTime itself
      {30, 60, 29.9f, true, 30.01f, true},    // ... over just past it
      {0, 60, 60.0f, false, 59.85f, false},   // endTime 0: the clip's length bounds releases
      {0, 60, 59.0f, true, 59.95f, true},     // ... and the song ends past length - 0.1
      {-5, 60, 59.0f, true, 1000.0f, false},  // a negative endTime never ends the song
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "endTime " << c.endTime << " at " << c.releaseAt);
    GiveClip(c.clip);
    music.levelData = Level({c.releaseAt - 0.001f}, 0, c.endTime);
    music.ResetData();
    EXPECT_EQ(music.GetNoteByTime(c.releaseAt), c.released);
    EXPECT_EQ(music.CheckEndSong(c.checkAt), c.over);
  }
}

TEST_F(MusicControllerTest, ResetRewindsToTheLevelStartAndSkipsEarlierBeats) {
  engine::AudioSource& audio = GiveClip(60);
  music.levelData = Level({2, 9.5f, 10, 12}, 10);
  audio.SetTime(33);
  music.ResetData();
  EXPECT_DOUBLE_EQ(audio.time(), 10.0);
  EXPECT_EQ(music.currentNoteIndex, 1);  // the latest beat before the start counts as passed
  EXPECT_TRUE(music.canStartGame);
  EXPECT_TRUE(music.GetNoteByTime(20));
  EXPECT_EQ(music.levelData->listNotesData[music.currentNoteIndex].timePlay, 10.0f);
  // A second run starts over, with every beat armed again.
  music.ResetData();
  EXPECT_EQ(music.currentNoteIndex, 1);
  EXPECT_FALSE(music.levelData->listNotesData[2].isPlayed);
}

TEST_F(MusicControllerTest, NoClipMeansNoRun) {
  music.levelData = Level({1, 2});
  music.ResetData();
  EXPECT_FALSE(music.canStartGame);
  EXPECT_FALSE(music.GetNoteByTime(5));
}

TEST_F(MusicControllerTest, LoadedAudioStartsAtTheSongStartAndSetsThePlayableLength) {
  engine::AudioSource& audio = GiveClip(200);
  struct Case {
    float timeStart, timeEnd, total;
  };
  for (const Case& c : {Case{5, 0, 195}, Case{5, 65, 60}, Case{5, 5, 195}}) {
    music.currentSong.timeStart = c.timeStart;
    music.currentSong.timeEnd = c.timeEnd;
    music.SongAudioLoadFinished();
    EXPECT_FLOAT_EQ(music.totalTimePlay, c.total);
    EXPECT_DOUBLE_EQ(audio.time(), c.timeStart);
    EXPECT_TRUE(music.canStartGame);
  }
}

TEST_F(MusicControllerTest, CompletionWithoutAUsableClipCountsAsAFailedLoad) {
  MusicPlayer& player = *MusicPlayer::Instance();
  player.audioSource->SetClip(nullptr);
  Song song;
  song.id = "no-such-song";
  music.LoadLevelData(song);
  // The missing file fails at once and reaches the handlers added before the request.
  EXPECT_FALSE(music.canStartGame);
  EXPECT_EQ(player.onLoadMusicCompleted.handlerCount(), 0u);
  EXPECT_EQ(player.onLoadMusicError.handlerCount(), 0u);
  music.SongAudioLoadFinished();
  EXPECT_FALSE(music.canStartGame);
}

TEST_F(MusicControllerTest, HandlersGoWithTheController) {
  MusicPlayer& player = *MusicPlayer::Instance();
  GiveClip(30);
  Song song;
  song.id = "luna-vale_midnight-harbor";
  song.fileId = "kv101";
  music.LoadLevelData(song);
  music.LoadLevelData(song);
  EXPECT_EQ(player.onLoadMusicCompleted.handlerCount(), 1u);
  EXPECT_EQ(player.onLoadMusicError.handlerCount(), 1u);
  engine::Destroy(music.gameObject());
  host.Frames(1);
  EXPECT_EQ(player.onLoadMusicCompleted.handlerCount(), 0u);
  EXPECT_EQ(player.onLoadMusicError.handlerCount(), 0u);
}

TEST_F(MusicControllerTest, DelayedStartRunsAsIfStartedWhenDue) {
  engine::AudioSource& audio = GiveClip(30);
  music.levelData = Level({});
  music.ResetData();
  // 1.7 s is not a whole number of 1/60 s frames in floating point: the start lands part-way.
  host.Frames(1);
  const double due = engine::Time::time() + 1.7;
  music.PlayMusicAfterTime(1.7f);
  host.Frames(101);
  EXPECT_FALSE(audio.isPlaying());
  host.Frames(3);
  ASSERT_TRUE(audio.isPlaying());
  EXPECT_NEAR(audio.time(), engine::Time::time() - due, 1e-4);
}

TEST_F(MusicControllerTest, FakeScheduleHas472AscendingBeats) {
  GiveClip(250);
  music.levelData = Level({3});
  music.MakeFakeData();
  const auto& notes = music.levelData->listNotesData;
  ASSERT_EQ(notes.size(), 472u);
  const float first[] = {0.0f, 0.3f, 0.72f, 1.14f, 1.56f, 2.0f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(notes[i].timePlay, first[i]);
  EXPECT_FLOAT_EQ(notes[470].timePlay, 198.78f);
  EXPECT_FLOAT_EQ(notes[471].timePlay, 199.22f);
  float minGap = 1, maxGap = 0;
  for (std::size_t i = 1; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].noteIndex, static_cast<int>(i));
    EXPECT_FALSE(notes[i].isPlayed);
    minGap = std::min(minGap, notes[i].timePlay - notes[i - 1].timePlay);
    maxGap = std::max(maxGap, notes[i].timePlay - notes[i - 1].timePlay);
  }
  EXPECT_NEAR(minGap, 0.30f, 1e-4);
  EXPECT_NEAR(maxGap, 0.58f, 1e-4);
  EXPECT_EQ(music.currentNoteIndex, -1);
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// A downloaded song cut short (here to a few kilobytes, some tenths of a second) would play as
// a short song and score; garbage would fail for ever. Either is removed so that the next
// preparation downloads it again, and no run starts on it.
TEST_F(MusicControllerTest, ADamagedDownloadedSongIsRemovedAndNeverPlayed) {
  const auto packaged = engine::ReadFile(std::string(KELVORA_TEST_CONTENT_DIR) + "/assets/MusicData/kv101.mp3");
  ASSERT_TRUE(packaged && packaged->size() > 100000);
  const std::string copy = host.dataDir() + "/MusicData/kv101.mp3";
  std::filesystem::create_directories(host.dataDir() + "/MusicData");
  MusicPlayer& player = *MusicPlayer::Instance();
  Song song;
  song.id = "luna-vale_midnight-harbor";
  song.fileId = "kv101";
  for (const std::string& bytes : {packaged->substr(0, 3000), std::string(5000, 'x')}) {
    SCOPED_TRACE(bytes.size());
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(copy, bytes)));
    player.audioSource->SetClip(nullptr);
    engine::LogCapture log;
    music.LoadLevelData(song);
    for (int i = 0; i < 120 && engine::FileExists(copy); ++i) host.Frames(1);
    EXPECT_FALSE(engine::FileExists(copy));
    EXPECT_FALSE(music.canStartGame);
    EXPECT_TRUE(log.Contains("is damaged")) << "said in the log";
  }
  // A whole copy plays.
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(copy, *packaged)));
  music.LoadLevelData(song);
  for (int i = 0; i < 300 && !music.canStartGame; ++i) host.Frames(1);
  EXPECT_TRUE(music.canStartGame);
  EXPECT_TRUE(engine::FileExists(copy));
}

}  // namespace
}  // namespace kelvora
