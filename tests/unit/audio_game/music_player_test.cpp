// SPDX-License-Identifier: MIT
// The song player on the null audio device with the generated content: packaged and downloaded
// copies, failures at once, overlapping loads, and the home scene's preview component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "audio/music_player.h"
#include "audio/play_song.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "player/user_local_data.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using testing::TestHost;

constexpr int kFrameBound = 1200;
const std::string kContent = KELVORA_TEST_CONTENT_DIR;
// Built-in songs of the English catalogue with packaged audio.
constexpr const char* kSongA = "luna-vale_midnight-harbor";  // file id kv101
constexpr const char* kSongB = "marlow-quinn_wild-lantern";  // file id kv107

std::string Packaged(const std::string& fileId) { return kContent + "/assets/MusicData/" + fileId + ".mp3"; }

double PackagedLength(const std::string& fileId) {
  auto clip = engine::AudioClip::LoadFile(Packaged(fileId));
  return clip ? (*clip)->length() : -1;
}

Song MakeSong(const std::string& id, const std::string& fileId) { return Song(id, fileId, "Title", "Singer", true, false); }

class MusicPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player = MusicPlayer::Instance();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->audioSource);
    player->onLoadMusicCompleted.Add([this] { ++completed; });
    player->onLoadMusicError.Add([this] { ++errors; });
  }
  engine::AudioSource& out() { return *player->audioSource; }
  // Frames until `completed` reaches `n`; false when it never did.
  bool UntilCompleted(int n) {
    for (int i = 0; i < kFrameBound && completed < n; ++i) host.Frames(1);
    return completed >= n;
  }

  TestHost host;
  MusicPlayer* player = nullptr;
  int completed = 0;
  int errors = 0;
};

TEST_F(MusicPlayerTest, PackagedSongLoadsOnALaterFrameAndPlaysCleanAtExactPositions) {
  ASSERT_TRUE(fs::exists(Packaged("kv101"))) << "generated content missing";
  EXPECT_EQ(player->gameObject().GetComponents<engine::AudioSource>().size(), 1u);
  EXPECT_EQ(MusicPlayer::Instance(), player);  // one player for the process

  engine::LogCapture log;
  player->LoadSongAudio(MakeSong(kSongA, "kv101"));
  EXPECT_EQ(log.Count("load from directory :: path :: jar:file://" + kContent + "!/assets/MusicData/kv101.mp3"), 1);
  EXPECT_EQ(completed, 0);  // never inside the call
  ASSERT_TRUE(UntilCompleted(1));
  EXPECT_EQ(errors, 0);
  ASSERT_TRUE(out().clip());
  const double length = PackagedLength("kv101");
  EXPECT_GT(length, 20.0);
  EXPECT_NEAR(out().clip()->length(), length, 1e-6);
  EXPECT_FALSE(out().isPlaying());  // the player only loads; it never starts the output itself
  EXPECT_FALSE(out().loop());

  out().SetTime(30.0);
  out().Play();
  host.Seconds(1.0);
  EXPECT_NEAR(out().time(), 31.0, 0.02);
  out().Pause();
  host.Seconds(0.5);
  EXPECT_NEAR(out().time(), 31.0, 0.02);  // a paused output keeps its place

  // What reaches the mix is the clip's own samples, without gaps or clicks: the last mixed
  // block matches a stretch of the clip sample for sample.
  out().SetTime(45.0);
  out().Play();
  host.Seconds(0.5);
  const auto& clip = *out().clip();
  std::vector<float> mixed(2048);
  host.host().audio().GetOutputData(mixed, 0);
  const std::int64_t end = out().timeSamples();
  std::vector<float> source(static_cast<std::size_t>(8192 * clip.channels()));
  ASSERT_TRUE(clip.GetData(source, end - 6144));
  double best = 1e9;
  for (int shift = 0; shift + 2048 <= 8192; ++shift) {
    double worst = 0;
    for (int i = 0; i < 2048 && worst < best; ++i) {
      worst = std::max(worst, std::abs(double(mixed[i]) - source[static_cast<std::size_t>((shift + i) * clip.channels())]));
    }
    best = std::min(best, worst);
  }
  EXPECT_LT(best, 1e-4);
  double energy = 0;
  for (float s : mixed) {
    ASSERT_TRUE(std::isfinite(s));
    energy += double(s) * s;
  }
  EXPECT_GT(std::sqrt(energy / mixed.size()), 0.01);  // music, not silence
}

TEST_F(MusicPlayerTest, DownloadedCopyWinsOverThePackagedOne) {
  // kv107's audio saved under kv101's name, as a download would leave it.
  fs::create_directories(host.dataDir() + "/MusicData");
  const std::string local = host.dataDir() + "/MusicData/kv101.mp3";
  fs::copy_file(Packaged("kv107"), local);
  ASSERT_NE(PackagedLength("kv101"), PackagedLength("kv107"));

  engine::LogCapture log;
  player->LoadSongAudio(MakeSong(kSongA, "kv101"));
  EXPECT_TRUE(log.Contains("load from directory :: path :: file://" + local));
  ASSERT_TRUE(UntilCompleted(1));
  ASSERT_TRUE(out().clip());
  EXPECT_NEAR(out().clip()->length(), PackagedLength("kv107"), 1e-6);

  // A file id with no copy anywhere fails inside the call; nothing completes later.
  player->LoadSongAudio(MakeSong("ghost", "no-such-file"));
  EXPECT_EQ(errors, 1);
  host.Frames(10);
  EXPECT_EQ(completed, 1);
}

TEST_F(MusicPlayerTest, FileIdsThatWouldLeaveTheirFolderAreRefusedAtOnce) {
  fs::create_directories(host.dataDir() + "/MusicData");
  // A real file the id would reach by climbing out of MusicData.
  fs::copy_file(Packaged("kv101"), host.dataDir() + "/escape.mp3");
  int expectedErrors = 0;
  for (const std::string id : {"../escape", "../../MusicData/kv101", "a/b", "a\\b", ".."}) {
    SCOPED_TRACE(id);
    engine::LogCapture log;
    player->LoadSongAudio(MakeSong("bad", id));
    EXPECT_EQ(errors, ++expectedErrors);
    EXPECT_TRUE(log.Contains("refused audio file id"));
    EXPECT_FALSE(log.Contains("load from directory"));
  }
  host.Frames(10);
  EXPECT_EQ(completed, 0);
}

TEST_F(MusicPlayerTest, LoadingReleasesTheOldClipAndOverlappingLoadsBothFinish) {
  player->LoadSongAudio(MakeSong(kSongA, "kv101"));
  ASSERT_TRUE(UntilCompleted(1));
  auto first = out().clip();
  ASSERT_EQ(first->loadState(), engine::AudioDataLoadState::Loaded);

  std::vector<std::shared_ptr<engine::AudioClip>> madeCurrent;
  player->onLoadMusicCompleted.Add([&] { madeCurrent.push_back(out().clip()); });
  player->LoadSongAudio(MakeSong(kSongB, "kv107"));
  // Released at once; the clip and its length stay until the new one arrives.
  EXPECT_EQ(first->loadState(), engine::AudioDataLoadState::Unloaded);
  EXPECT_EQ(out().clip(), first);
  EXPECT_GT(out().clip()->length(), 20.0);
  player->LoadSongAudio(MakeSong(kSongA, "kv101"));
  ASSERT_TRUE(UntilCompleted(3));
  host.Frames(5);
  ASSERT_EQ(madeCurrent.size(), 2u);
  EXPECT_NE(madeCurrent[0], madeCurrent[1]);
  EXPECT_EQ(out().clip(), madeCurrent.back());  // the later finisher's clip stays
  std::vector<double> lengths{madeCurrent[0]->length(), madeCurrent[1]->length()};
  std::sort(lengths.begin(), lengths.end());
  std::vector<double> expected{PackagedLength("kv101"), PackagedLength("kv107")};
  std::sort(expected.begin(), expected.end());
  EXPECT_NEAR(lengths[0], expected[0], 1e-6);
  EXPECT_NEAR(lengths[1], expected[1], 1e-6);
}

TEST_F(MusicPlayerTest, ADamagedDownloadStillCompletesWithoutAUsableClip) {
  fs::create_directories(host.dataDir() + "/MusicData");
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(host.dataDir() + "/MusicData/kv101.mp3", std::string(5000, '\x7f'))));
  player->LoadSongAudio(MakeSong(kSongA, "kv101"));
  ASSERT_TRUE(UntilCompleted(1));
  EXPECT_EQ(errors, 0);
  EXPECT_FALSE(out().clip() && out().clip()->length() > 0);
  out().Play();  // harmless without a clip
  host.Frames(5);
  EXPECT_EQ(out().time(), 0.0);
}

class PlaySongTest : public MusicPlayerTest {
 protected:
  PlaySong& MakePreview() { return engine::GameObject::Create("PlaySong").AddComponent<PlaySong>(); }
};

TEST_F(PlaySongTest, SameIdTwiceLoadsOnceAndThenOnlyResumes) {
  auto& preview = MakePreview();
  EXPECT_EQ(PlaySong::Instance.get(), &preview);
  EXPECT_EQ(preview.songID, "");
  host.Frames(5);
  EXPECT_EQ(completed, 0);  // nothing played last: nothing loads at creation

  engine::LogCapture log;
  preview.PlaySongByID(kSongA);
  preview.PlaySongByID(kSongA);  // before the load ends: plays nothing yet, loads nothing more
  ASSERT_TRUE(UntilCompleted(1));
  host.Frames(1);
  EXPECT_EQ(log.Count("load from directory :: path :: jar:file://" + kContent + "!/assets/MusicData/kv101.mp3"), 1);
  EXPECT_TRUE(out().isPlaying());
  host.Seconds(2.0);
  EXPECT_NEAR(out().time(), 2.0, 0.1);

  preview.Pause();
  host.Seconds(1.0);
  EXPECT_FALSE(out().isPlaying());
  const double pausedAt = out().time();
  preview.PlaySongByID(kSongA);
  EXPECT_TRUE(out().isPlaying());
  host.Seconds(1.0);
  EXPECT_NEAR(out().time(), pausedAt + 1.0, 0.05);  // resumed, not restarted
  EXPECT_EQ(log.Count("load from directory :: path :: jar:file://" + kContent + "!/assets/MusicData/kv101.mp3"), 1);

  // Another id loads it and plays it from its start; the handler stays added once.
  preview.PlaySongByID(kSongB);
  ASSERT_TRUE(UntilCompleted(2));
  EXPECT_EQ(preview.songID, kSongB);
  EXPECT_NEAR(out().clip()->length(), PackagedLength("kv107"), 1e-6);
  EXPECT_LT(out().time(), 0.1);
  EXPECT_TRUE(out().isPlaying());
  // The test's own handler plus exactly one of the preview.
  EXPECT_EQ(player->onLoadMusicCompleted.handlerCount(), 2u);

  // An unknown id loads nothing and reports it.
  engine::LogCapture unknown;
  preview.PlaySongByID("not-in-the-catalogue");
  EXPECT_TRUE(unknown.Contains("PlaySong :: no song with id not-in-the-catalogue"));
  EXPECT_FALSE(unknown.Contains("load from directory"));
}

TEST_F(PlaySongTest, ANewHomeScenePlaysTheLastSongFromItsStartAndAGoneOneHearsNothing) {
  UserLocalData::Instance()->lastSongIDPlay(kSongA);
  auto& first = MakePreview();
  EXPECT_EQ(first.songID, kSongA);  // loading began at creation
  ASSERT_TRUE(UntilCompleted(1));
  host.Frames(1);
  EXPECT_TRUE(out().isPlaying());
  out().SetTime(40.0);  // the game scene moved the shared output
  engine::Destroy(first.gameObject());
  host.Frames(1);
  EXPECT_EQ(player->onLoadMusicCompleted.handlerCount(), 1u);  // the preview's handler went with it
  EXPECT_FALSE(PlaySong::Instance);

  // A load finishing after the preview is gone does not start the output.
  out().Pause();
  player->LoadSongAudio(MakeSong(kSongB, "kv107"));
  ASSERT_TRUE(UntilCompleted(2));
  host.Frames(2);
  EXPECT_FALSE(out().isPlaying());

  auto& second = MakePreview();
  EXPECT_EQ(PlaySong::Instance.get(), &second);
  ASSERT_TRUE(UntilCompleted(3));
  host.Frames(1);
  EXPECT_TRUE(out().isPlaying());
  EXPECT_NEAR(out().clip()->length(), PackagedLength("kv101"), 1e-6);
  EXPECT_LT(out().time(), 0.1);
}

}  // namespace
}  // namespace kelvora
