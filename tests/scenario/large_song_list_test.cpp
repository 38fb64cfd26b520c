// SPDX-License-Identifier: MIT
// A server song list large enough to be read off the main thread (its reply over a megabyte), in
// whole launches against the embedded backend: the new catalogue replaces the one the list is
// showing without pulling it from under it, and a launch that ends while the list is being
// stored loses nothing: the next sign-in fetches it again. Each list is imported before the
// server first serves one (it keeps a served list for a second before it looks for a newer one),
// and a list older than the sign-in said is kept under its own version. A later launch builds the
// stored list's catalogue on the worker while it signs in, and keeps what was stored meanwhile.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "online/gsm_service.h"
#include "player/user_local_data.h"
#include "server/admin.h"
#include "support/home_scenario.h"
#include "support/result_assertions.h"
#include "songs/song_ui.h"
#include "support/result_assertions.h"
#include "support/worker_gate.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kImportedSongs = 12000;  // over one slice of stored descriptions a frame

std::string ImportedId(int i) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", i);
  return std::string("bulk-singer_song-") + digits;
}

class LargeSongList : public HomeScenario {
 protected:
  // The seed's songs and kImportedSongs more under a higher list version (imports of at most
  // 10,000 songs each); returns that version.
  int ImportLargeList() {
    Json lists = ReadJson(kSeed / "lists.json");
    const int version = lists["version"].get<int>() + 1;
    for (int from = 0; from < kImportedSongs; from += 10000) {
      Json songs = Json::array();
      for (int i = from; i < std::min(kImportedSongs, from + 10000); ++i) {
        songs.push_back({{"song_id", ImportedId(i)},
                         {"song_name", "Bản Nhạc " + std::to_string(i)},
                         {"singer_name", "Bulk Singer"},
                         {"has_song_data", true},
                         {"style", "ballad"}});
        lists["all"].push_back(ImportedId(i));
      }
      const fs::path dir = fs::path(dataDir_) / ("import-" + std::to_string(from));
      fs::create_directories(dir);
      EXPECT_TRUE(Succeeded(engine::WriteFileAtomically((dir / "songs.json").string(), songs.dump())));
      if (from + 10000 >= kImportedSongs) {
        lists["version"] = version;
        lists["new"] = Json::array();
        EXPECT_TRUE(Succeeded(engine::WriteFileAtomically((dir / "lists.json").string(), lists.dump())));
      }
      auto imported = server::ImportSongs(backend_->databaseUrl(), dir.string(),
                                          (fs::path(dataDir_) / "backend" / "files").string(), {.markNew = false});
      EXPECT_TRUE(imported.ok()) << imported.error().message;
    }
    seedSongs_ = ReadJson(kSeed / "lists.json")["all"].size();
    return version;
  }

  void TearDown() override {
    // The runtime waits for its worker at shutdown.
    if (gate_) gate_->Open();
    HomeScenario::TearDown();
  }

  // The next boot's worker is held back from before the boot scene's first frame until
  // gate_->Open().
  void HoldWorkerAtNextBoot() { holdWorker_ = true; }
  void OnSceneLoaded(engine::Scene& scene) override {
    if (!holdWorker_ || scene.name() != kBootSceneName) return;
    holdWorker_ = false;
    gate_.emplace();
    gate_->Close();
  }

  void BootQuiet() {
    game_.reset();
    sdk::SdkOptions options;
    auto ads = sdk::AdSimulatorSettings::Parse("never");
    ASSERT_TRUE(Succeeded(ads));
    options.ads = *ads;
    Boot(std::move(options));
  }

  std::size_t seedSongs_ = 0;
  bool holdWorker_ = false;
  std::optional<WorkerGate> gate_;
};

TEST_P(LargeSongList, ALaterLaunchOpensOnTheStoredCatalogueAndKeepsWhatWasStoredWhileItWasBuilt) {
  ImportLargeList();
  StartGame(std::nullopt);
  BootQuiet();
  ASSERT_TRUE(WaitForHome());
  const std::size_t listed = seedSongs_ + kImportedSongs;
  ASSERT_EQ(Songs().listSongsFromData()->size(), listed);
  const std::string bought = ImportedId(kImportedSongs / 2);
  ASSERT_FALSE(Songs().isSongUnlock(bought));
  const int version = User().SongDataVersion();

  // The next launch: the server's list unchanged, the catalogue is made from what was stored, on
  // the worker, here held back until the sign-in is over.
  HoldWorkerAtNextBoot();
  BootQuiet();
  ASSERT_TRUE(StepUntil([&] { return GSMService::Instance()->IsLoginCompleted(); }));
  game_->Frames(5);
  ASSERT_TRUE(Songs().IsCatalogueLoading());
  EXPECT_EQ(Active(), kBootSceneName) << "the home waits for the catalogue";
  // Stored while the catalogue is built: an unlock (a purchase's), a favourite.
  Songs().UnlockSong(bought);
  Songs().setFavoriteSong(bought, 1);
  gate_->Open();
  ASSERT_TRUE(WaitForHome());
  EXPECT_FALSE(Songs().IsCatalogueLoading());
  EXPECT_EQ(User().SongDataVersion(), version) << "nothing fetched";
  EXPECT_EQ(List().listSongs.size(), listed);
  const auto song = Songs().getSongByID(bought);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->songName, "Bản Nhạc " + std::to_string(kImportedSongs / 2));
  EXPECT_TRUE(song->unlock) << "the lock copy reads the unlock made while loading";
  EXPECT_TRUE(Songs().isSongUnlock(bought));
  EXPECT_TRUE(Songs().isFavoriteSong(bought));

  // A search over the whole catalogue, accents ignored.
  List().searchInputField->SetText("ban nhac " + std::to_string(kImportedSongs / 2), false);
  List().searchSong();
  game_->Frames(1);
  ASSERT_EQ(List().listSongs.size(), 1u);
  EXPECT_EQ(List().listSongs[0], song);

  // A song opens: the first one, unlocked on the first launch, played from its cell.
  const auto first = Songs().listSongsFromData()->front();
  ASSERT_TRUE(Songs().isSongUnlock(first->id));
  List().searchInputField->SetText(first->songName, false);
  List().searchSong();
  game_->Frames(2);
  SongUI* cell = nullptr;
  for (const auto& ref : List().scroller->activeCells()) {
    auto* ui = dynamic_cast<SongUI*>(ref.get());
    if (ui && ui->m_songData == first && ui->buttonPlay) cell = ui;
  }
  ASSERT_NE(cell, nullptr);
  TapOn(*cell->buttonPlay);
  ASSERT_TRUE(StepUntil([&] { return Active() == kTamvoloGameSceneName; }));

  // What was stored meanwhile is there at the launch after.
  BootQuiet();
  ASSERT_TRUE(WaitForHome());
  EXPECT_TRUE(Songs().isSongUnlock(bought));
  EXPECT_TRUE(Songs().getSongByID(bought)->unlock);
  EXPECT_TRUE(Songs().isFavoriteSong(bought));
}

TEST_P(LargeSongList, ANewCatalogueReplacesTheShownOneWhileTheListKeepsWorking) {
  // The server's list is not fetched at boot (the device's version is as high), so the list
  // shows the built-in catalogue until the song-list check below finds a higher version.
  const int version = ImportLargeList();
  StartGame(std::nullopt);
  User().SongDataVersion(version);
  BootQuiet();
  ASSERT_TRUE(WaitForHome());
  Home().SelectView(HomeMainController::ALL_SONG_VIEW);
  game_->Frames(2);
  const SongRows shown = List().listSongs;
  ASSERT_FALSE(shown.empty());
  const auto before = Songs().listSongsFromData();
  ASSERT_LT(before->size(), seedSongs_);

  GSMService& service = *GSMService::Instance();
  service.isLoadingAllSongsData = true;
  service.checkAndGetListSongsFromServer(GSData{{"song_data_version", version + 1}});
  // Frames go on while the reply is read and stored; the list shows its rows all along.
  ASSERT_TRUE(StepUntil([&] {
    EXPECT_EQ(List().listSongs, shown);
    EXPECT_FALSE(List().scroller->activeCells().empty());
    return service.IsLoginCompleted();
  }));
  // The list fetched is the imported one: kept under its own version, not the sign-in's.
  EXPECT_EQ(User().SongDataVersion(), version);
  const auto after = Songs().listSongsFromData();
  ASSERT_NE(after, before) << "a new catalogue, not the old one changed in place";
  EXPECT_EQ(after->size(), seedSongs_ + kImportedSongs);
  EXPECT_EQ(after->back()->id, ImportedId(kImportedSongs - 1));
  EXPECT_EQ(after->back()->songName, "Bản Nhạc " + std::to_string(kImportedSongs - 1));
  EXPECT_EQ(before->size(), shown.size()) << "the shown catalogue stays whole while it is held";

  List().reloadData();
  EXPECT_EQ(List().listSongs.size(), after->size());
  game_->Frames(2);
  EXPECT_FALSE(List().scroller->activeCells().empty());
}

TEST_P(LargeSongList, ALaunchEndedWhileTheListIsStoredKeepsTheVersionAndListItHadAndTheNextFetchesItAgain) {
  const int version = ImportLargeList();
  StartGame(std::nullopt);
  const int oldVersion = User().SongDataVersion();
  ASSERT_LT(oldVersion, version);
  const std::size_t builtIn = Songs().listSongsFromData()->size();
  ASSERT_FALSE(Songs().GetListAllSongsFromServer());

  BootQuiet();
  // Stopped after the first slice of descriptions is stored, before the rest.
  ASSERT_TRUE(StepUntil([&] { return engine::PlayerPrefs::HasKey("song_info_" + ImportedId(0)); }));
  ASSERT_FALSE(GSMService::Instance()->IsLoginCompleted());
  ASSERT_FALSE(engine::PlayerPrefs::HasKey("song_info_" + ImportedId(kImportedSongs - 1)));
  game_.reset();

  // What the interrupted launch left: the list and version it had.
  StartGame(std::nullopt);
  EXPECT_EQ(User().SongDataVersion(), oldVersion);
  EXPECT_FALSE(Songs().GetListAllSongsFromServer());
  EXPECT_EQ(Songs().listSongsFromData()->size(), builtIn);

  BootQuiet();
  ASSERT_TRUE(WaitForHome());
  EXPECT_EQ(User().SongDataVersion(), version);
  EXPECT_EQ(Songs().listSongsFromData()->size(), seedSongs_ + kImportedSongs);
  auto last = Songs().getSongByID(ImportedId(kImportedSongs - 1));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->singer, "Bulk Singer");
}

TEST_P(LargeSongList, AListThatCannotBeStoredLeavesTheVersionSoTheNextSignInFetchesItAgain) {
  StartGame(std::nullopt);
  const int oldVersion = User().SongDataVersion();
  // A folder where the list's file goes: the write cannot replace it.
  const std::string listFile = SongsService::ListAllSongsFromServerPath();
  fs::create_directories(fs::path(listFile) / "in-the-way");
  engine::LogCapture log;
  BootQuiet();
  ASSERT_TRUE(WaitForHome());
  EXPECT_TRUE(log.Contains("cannot store the server's song list"));
  EXPECT_EQ(User().SongDataVersion(), oldVersion);

  fs::remove_all(listFile);
  BootQuiet();
  ASSERT_TRUE(WaitForHome());
  EXPECT_GT(User().SongDataVersion(), oldVersion);
  EXPECT_TRUE(Songs().GetListAllSongsFromServer());
}

// The sign-in counts the newest import while the list reply may still come from before it.
TEST_P(LargeSongList, AListOlderThanTheSignInSaidIsKeptUnderItsOwnVersionSoTheNextSignInFetchesAgain) {
  StartGame(std::nullopt);
  BootQuiet();
  ASSERT_TRUE(WaitForHome());
  const int listed = User().SongDataVersion();
  GSMService& service = *GSMService::Instance();
  service.isLoadingAllSongsData = true;
  service.checkAndGetListSongsFromServer(GSData{{"song_data_version", listed + 3}});
  ASSERT_TRUE(StepUntil([&] { return service.IsLoginCompleted(); }));
  EXPECT_EQ(User().SongDataVersion(), listed);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, LargeSongList, ::testing::Values(DbEngine::Sqlite), DbEngineName);

}  // namespace
}  // namespace kelvora::testing
