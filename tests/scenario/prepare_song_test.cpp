// SPDX-License-Identifier: MIT
// Song preparation before play against the real embedded backend: ready at once, the packaged
// copy, the level and audio fetched through the signed address, and each failure — the callback
// runs only when both files are there, and the overlay never stays behind.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include "audio/music_player.h"
#include "core/alpha_loading.h"
#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/ui/kit.h"
#include "scenes/loading_overlays.h"
#include "scenes/ui_resources.h"
#include "songs/songs_service.h"
#include "support/online_scenario.h"
#include "support/result_assertions.h"
#include "ui/toast.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kPackaged = fs::path(KELVORA_TEST_CONTENT_DIR) / "assets" / "MusicData";

// A seeded song with level and audio on the server, neither built in nor packaged.
Song DownloadableSong() {
  auto text = engine::ReadFile((kSeed / "songs.json").string());
  for (const auto& s : Json::parse(text.value_or("[]"), nullptr, false)) {
    const std::string id = s.value("song_id", "");
    const std::string fileId = s.value("file_id", id);
    if (s.value("built_in", true)) continue;
    if (!fs::exists(kSeed / "levels" / (id + ".json")) || !fs::exists(kSeed / "audio" / (fileId + ".mp3"))) continue;
    if (fs::exists(kPackaged / (fileId + ".mp3"))) continue;
    Song song(id, fileId, s.value("song_name", ""), s.value("singer_name", ""), true, false);
    song.hasSongData = true;
    return song;
  }
  return {};
}

class PrepareSong : public OnlineScenario {
 protected:
  void SetUp() override {
    OnlineScenario::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    LaunchSignedIn();
  }

  void LaunchSignedIn() {
    Launch();
    RegisterUiResources(game_->host().resources());
    RegisterLoadingOverlays(game_->host().resources());
    // The screen that asks: its toasts and the overlay show over it.
    engine::Canvas& canvas = engine::UiKit::CreateCanvas("ToastCanvas", 20);
    engine::UiKit::CreateStretched("ToastHolder", &canvas.transform()).gameObject().AddComponent<ToastHolder>();
    game_->Frames(1);
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(Settle());
  }

  // Runs one preparation to its end (callback or overlay gone) and returns whether it called back.
  bool Prepare(const Song& song) {
    called_ = false;
    SongsService::Instance()->PrepareSongBeforePlay(song, [this] { called_ = true; });
    StepUntil([&] { return called_ || !AlphaLoading::Current(); }, 25);
    game_->Seconds(0.6);  // one more check: nothing may come after the end
    return called_;
  }

  static bool Toasted(const std::string& text) {
    for (Toast* t : engine::FindObjectsOfType<Toast>())
      if (t->infoText == text) return true;
    return false;
  }

  fs::path Data(const std::string& name) const { return fs::path(dataDir_) / name; }
  bool called_ = false;
};

TEST_P(PrepareSong, NothingMissingCallsBackBeforeReturningAndHidesTheOverlayAtOnce) {
  Song online("luna-vale_midnight-harbor", "kv101", "Midnight Harbor", "Luna Vale", true, true);
  bool called = false;
  SongsService::Instance()->PrepareSongBeforePlay(online, [&] { called = true; });
  EXPECT_TRUE(called);
  ASSERT_NE(AlphaLoading::Current(), nullptr);
  EXPECT_TRUE(AlphaLoading::Current()->isEnding()) << "shown and hidden in the same step";
  game_->Seconds(0.3);
  EXPECT_EQ(AlphaLoading::Current(), nullptr) << "its first frame must not bring it back";
  EXPECT_EQ(GSM::Instance()->client()->pendingRequests(), 0);
}

TEST_P(PrepareSong, APackagedCopyCountsAsTheAudio) {
  ASSERT_TRUE(fs::exists(kPackaged / "kv101.mp3"));
  Song packaged("luna-vale_midnight-harbor", "kv101", "Midnight Harbor", "Luna Vale", true, false);
  packaged.hasSongData = true;  // a built-in id: its level is part of the game
  bool called = false;
  SongsService::Instance()->PrepareSongBeforePlay(packaged, [&] { called = true; });
  EXPECT_FALSE(called) << "the packaged copy is read first";
  ASSERT_TRUE(StepUntil([&] { return called; }, 2));
  EXPECT_FALSE(fs::exists(Data("MusicData/kv101.mp3"))) << "nothing downloaded";
}

TEST_P(PrepareSong, MissingLevelAndAudioAreFetchedSideBySideThenItCallsBack) {
  const Song song = DownloadableSong();
  ASSERT_FALSE(song.id.empty()) << "the seed has no downloadable song";
  bool called = false;
  SongsService::Instance()->PrepareSongBeforePlay(song, [&] { called = true; });
  ASSERT_TRUE(StepUntil([&] { return Toasted(GameConfig::Instance()->noticeDownloadingSong) || called; }, 10));
  EXPECT_FALSE(called);
  ASSERT_NE(AlphaLoading::Current(), nullptr) << "the overlay stays while the download runs";
  ASSERT_TRUE(StepUntil([&] { return called; }, 25));
  game_->Seconds(0.3);
  EXPECT_EQ(AlphaLoading::Current(), nullptr);
  const auto level = engine::ReadFile(Data(song.id + ".json").string());
  ASSERT_TRUE(level);
  EXPECT_EQ(Json::parse(*level), Json::parse(*engine::ReadFile((kSeed / "levels" / (song.id + ".json")).string())));
  const auto audio = engine::ReadFile(Data("MusicData/" + song.GetFileID() + ".mp3").string());
  const auto want = engine::ReadFile((kSeed / "audio" / (song.GetFileID() + ".mp3")).string());
  ASSERT_TRUE(audio && want);
  EXPECT_TRUE(*audio == *want) << "the stored audio differs from the server's";
  EXPECT_FALSE(Toasted(GameConfig::Instance()->noticeNetworkError));

  // Both files there now: the next preparation is immediate.
  bool again = false;
  SongsService::Instance()->PrepareSongBeforePlay(song, [&] { again = true; });
  EXPECT_TRUE(again);
}

TEST_P(PrepareSong, EachFailureHidesTheOverlayAndNeverCallsBack) {
  const Song real = DownloadableSong();
  ASSERT_FALSE(real.id.empty());
  struct Case {
    const char* name;
    Song song;
    bool networkToast;
    std::function<void()> before;
  };
  Song unknownLevel("no-such-song", "kv101", "?", "?", true, true);
  unknownLevel.hasSongData = true;
  Song unknownAudio("no-such-song", "no-such-file", "?", "?", true, false);
  Song unsafe("no-such-song", "../../escape", "?", "?", true, false);
  const fs::path served = fs::path(dataDir_) / "backend" / "files" / "audio" / (real.GetFileID() + ".mp3");
  const Case cases[] = {
      {"level request fails", unknownLevel, true, {}},
      {"no download address", unknownAudio, true, {}},
      {"file id that would leave its folder", unsafe, false, {}},
      // The server lost the file: the signed address answers with an error, and no toast.
      {"audio download fails", real, false, [&] { ASSERT_TRUE(fs::remove(served)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    game_->Seconds(3);  // earlier toasts are gone
    EXPECT_FALSE(Prepare(c.song));
    EXPECT_EQ(AlphaLoading::Current(), nullptr) << "the overlay is hidden at the next check";
    EXPECT_EQ(Toasted(GameConfig::Instance()->noticeNetworkError), c.networkToast);
    EXPECT_FALSE(fs::exists(Data("MusicData/" + c.song.GetFileID() + ".mp3")));
  }
  EXPECT_FALSE(fs::exists(fs::path(dataDir_) / "escape.mp3"));
}

// The server hands out a damaged song file: the stored download is checked against its level,
// deleted and fetched once more; still bad, the player is told and nothing is kept. Mended on
// the server before the second download, that one is kept and the song plays.
TEST_P(PrepareSong, ADamagedDownloadIsDeletedAndFetchedOnceMore) {
  const Song song = DownloadableSong();
  ASSERT_FALSE(song.id.empty());
  const fs::path served = fs::path(dataDir_) / "backend" / "files" / "audio" / (song.GetFileID() + ".mp3");
  const auto good = engine::ReadFile(served.string());
  ASSERT_TRUE(good);
  const std::string truncated = good->substr(0, good->size() / 3);
  std::string page;  // what a captive portal answers instead of the file
  while (page.size() < 64 * 1024) page += "<html><body>Sign in to the network to continue.</body></html>\n";
  std::string noise(200 * 1024, '\0');
  std::uint32_t seed = 12345;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  const fs::path stored = Data("MusicData/" + song.GetFileID() + ".mp3");
  const std::string damagedText = GameConfig::Instance()->Localised(SongsService::kNoticeDamagedDownload);
  struct Case {
    const char* name;
    const std::string& served;
    bool mendedBeforeSecond;
  };
  const Case cases[] = {
      {"cut short", truncated, false},
      {"a web page", page, false},
      {"random bytes", noise, false},
      {"cut short, mended before the second download", truncated, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(served.string(), c.served)));
    game_->Seconds(3);  // earlier toasts are gone
    engine::LogCapture log;
    auto damagedLines = [&] {
      int n = 0;
      for (const auto& e : log.Entries()) n += e.text.find("is damaged") != std::string::npos ? 1 : 0;
      return n;
    };
    called_ = false;
    SongsService::Instance()->PrepareSongBeforePlay(song, [this] { called_ = true; });
    if (c.mendedBeforeSecond) {
      // The address of the second download is asked for in the same check; the file itself
      // only after its reply, a frame later at the earliest.
      ASSERT_TRUE(StepUntil([&] { return damagedLines() > 0; }, 25));
      ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(served.string(), *good)));
    }
    StepUntil([&] { return called_ || !AlphaLoading::Current(); }, 25);
    game_->Seconds(0.6);
    EXPECT_EQ(AlphaLoading::Current(), nullptr);
    if (c.mendedBeforeSecond) {
      EXPECT_EQ(damagedLines(), 1);
      EXPECT_TRUE(called_);
      const auto kept = engine::ReadFile(stored.string());
      ASSERT_TRUE(kept);
      EXPECT_TRUE(*kept == *good) << "the kept audio differs from the server's";
      EXPECT_FALSE(Toasted(damagedText));
      ASSERT_TRUE(fs::remove(stored));
    } else {
      EXPECT_EQ(damagedLines(), 2) << "downloaded twice, no more";
      EXPECT_FALSE(called_);
      EXPECT_FALSE(fs::exists(stored)) << "a damaged file is never kept";
      EXPECT_TRUE(Toasted(damagedText));
    }
    EXPECT_FALSE(Toasted(GameConfig::Instance()->noticeNetworkError)) << "the network did its part";
  }
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(served.string(), *good)));
}

// A fresh install started with a relative data folder (--data-dir rel, or a relative
// XDG_DATA_HOME): the downloaded song must still reach the song player.
TEST_P(PrepareSong, ARelativeDataFolderStillPlaysTheDownloadedSong) {
  const Song song = DownloadableSong();
  ASSERT_FALSE(song.id.empty());
  const fs::path absolute = dataDir_;
  const fs::path before = fs::current_path();
  ASSERT_EQ(chdir(absolute.parent_path().c_str()), 0);
  dataDir_ = absolute.filename().string();
  LaunchSignedIn();
  dataDir_ = absolute.string();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(engine::Application::persistentDataPath(), absolute.string());

  EXPECT_TRUE(Prepare(song));
  EXPECT_FALSE(Toasted(GameConfig::Instance()->noticeNetworkError));
  MusicPlayer* player = MusicPlayer::Instance();
  bool loaded = false, failed = false;
  player->onLoadMusicCompleted.Add([&] { loaded = true; });
  player->onLoadMusicError.Add([&] { failed = true; });
  player->LoadSongAudio(song);
  EXPECT_TRUE(StepUntil([&] { return loaded || failed; }, 10));
  EXPECT_FALSE(failed);
  ASSERT_TRUE(loaded);
  ASSERT_NE(player->audioSource->clip(), nullptr);
  EXPECT_GT(player->audioSource->clip()->length(), 10.0f);
  ASSERT_EQ(chdir(before.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PrepareSong, ::testing::Values(DbEngine::Sqlite), DbEngineName);

}  // namespace
}  // namespace kelvora::testing
