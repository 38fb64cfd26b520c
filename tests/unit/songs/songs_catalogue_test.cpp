// SPDX-License-Identifier: MIT
// The catalogue: which id list it is built from, how ids resolve (asset record or stored server
// description), the cache and its rebuild flag, navigation and the file checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/data_io_manager.h"
#include "engine/core/debug.h"
#include "game/tmv_level_data.h"
#include "songs/list_song_controller.h"
#include "songs_fixture.h"
#include "support/worker_gate.h"

namespace kelvora {
namespace {

using engine::PlayerPrefs;
using testing::SongsFixtureOptions;
using testing::SongsHost;
using testing::WorkerGate;
using Ids = std::vector<std::string>;

TEST(SongsCatalogue, WithoutAServerListTheDeviceLanguagePicksTheDefaultTable) {
  struct Case {
    const char* language;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {"Vietnamese", {"diep-thao_chieu-ha-long", "ashby-row_pocket-thunder", "ashby-row_velvet-highway"}},
      {"English", {"ashby-row_velvet-highway", "ashby-row_pocket-thunder"}},
      // No table for this language, and a language the platform cannot name: the general table.
      {"French", {}},
      {"xx_YY", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SongsHost songs({.language = c.language});
    engine::LogCapture log;
    const Ids general = ListSongController::listSongIds();
    ASSERT_EQ(general.size(), 5u);
    EXPECT_EQ(songs.CatalogueIds(), c.expected.empty() ? general : c.expected);
    EXPECT_EQ(log.Count("Country Code In Client :: " + engine::SystemInfo::systemLanguage()), 1);
  }
}

TEST(SongsCatalogue, DefaultTablesComeFromTheContent) {
  SongsHost songs;
  EXPECT_EQ(ListSongController::listSongIdsDefaultUnlock(), Ids{"ashby-row_pocket-thunder"});
  EXPECT_EQ(ListSongController::listSongIdsByCountry().size(), 2u);
}

TEST(SongsCatalogue, MissingTablesLeaveAnEmptyCatalogueAndSayWhy) {
  engine::LogCapture log;
  SongsHost songs({.songLists = nullptr});
  EXPECT_TRUE(songs.CatalogueIds().empty());
  EXPECT_TRUE(log.Contains("\"SongLists\" are missing"));
}

TEST(SongsCatalogue, ServerListResolvesAgainstTheAssetThenStoredDescriptions) {
  SongsHost songs;
  SongsService& s = songs.service();
  s.setSongInfo("new-artist_first-light",
                R"({"song_id":"new-artist_first-light","song_name":"First Light","singer_name":"New Artist",
                    "has_song_data":true,"singer":"ignored"})");
  s.setSongInfo("bare_song", R"({"song_id":"bare_song"})");
  s.setSongInfo("broken_song", "not json at all");
  s.setSongInfo("list_song", "[1,2]");
  s.setSongStatus("new-artist_first-light", 1);
  s.SetListAllSongsFromServer({"new-artist_first-light", "unknown_song", "kite-vale_neon-rain", "broken_song",
                               "bare_song", "list_song", "ashby-row_pocket-thunder", "kite-vale_neon-rain"});
  EXPECT_EQ(songs.CatalogueIds(), (Ids{"new-artist_first-light", "kite-vale_neon-rain", "bare_song",
                                       "ashby-row_pocket-thunder", "kite-vale_neon-rain"}));

  const auto list = s.listSongsFromData();
  const Song& fromServer = *(*list)[0];
  EXPECT_EQ(fromServer.songName, "First Light");
  EXPECT_EQ(fromServer.singer, "New Artist");
  EXPECT_EQ(fromServer.fileId, "new-artist_first-light");
  EXPECT_TRUE(fromServer.unlock);
  EXPECT_FALSE(fromServer.IsOnline);
  EXPECT_TRUE(fromServer.hasSongData);
  const Song& bare = *(*list)[2];
  EXPECT_EQ(bare.songName, "");
  EXPECT_EQ(bare.singer, "");
  EXPECT_FALSE(bare.hasSongData);
  EXPECT_FALSE(bare.unlock);
  // The first asset record of an id, and the same record each time the id is listed.
  EXPECT_EQ((*list)[1]->songName, "Neon Rain");
  EXPECT_EQ((*list)[1], (*list)[4]);
}

TEST(SongsCatalogue, APreparedCatalogueIsTheOneTheAssemblyBuilds) {
  SongsHost songs;
  SongsService& s = songs.service();
  // Stored before this list came: found although the list brings no description of it.
  s.setSongInfo("older_song", R"({"song_id":"older_song","song_name":"Older","singer_name":"Đoàn Phong"})");
  const std::vector<std::pair<std::string, std::string>> descriptions = {
      {"new-artist_first-light", R"({"song_id":"new-artist_first-light","song_name":"First Light",
                                     "singer_name":"New Artist","has_song_data":true})"},
      {"kite-vale_neon-rain", R"({"song_id":"kite-vale_neon-rain","song_name":"Not The Asset's"})"},
      {"broken_song", "[1,2]"},
      {"../escape", R"({"song_id":"../escape","song_name":"Out"})"},
      {"twice_song", R"({"song_id":"twice_song","song_name":"First"})"},
      {"twice_song", R"({"song_id":"twice_song","song_name":"Second"})"},
  };
  const Ids ids = {"new-artist_first-light", "kite-vale_neon-rain", "older_song", "broken_song", "../escape",
                   "unknown_song", "twice_song", "new-artist_first-light"};
  s.setSongStatus("new-artist_first-light", 1);
  s.setSongStatus("twice_song", 0);
  // As a song-list reply is handled: entries and catalogue made off the main thread, then stored.
  auto entries = SongsService::SongInfoEntries(descriptions);
  auto prepared = SongsService::PrepareCatalogue(ids, entries, s.BuiltInSongIds());
  s.StoreSongInfoEntries(std::move(entries));
  s.SetListAllSongsFromServer(ids);
  PlayerPrefs::SetInt("recent_add_new_songs", 1);
  engine::LogCapture log;
  s.InstallPreparedCatalogue(std::move(prepared));
  EXPECT_FALSE(PlayerPrefs::HasKey("recent_add_new_songs"));
  EXPECT_TRUE(log.Contains("broken_song is not a JSON object"));
  EXPECT_TRUE(log.Contains("\"../escape\" from the server refused"));
  EXPECT_EQ(*s.getSongInfo("twice_song"), engine::json::Json::parse(descriptions[5].second)) << "the later one is stored";
  const auto installed = s.listSongsFromData();
  // Ids left out move the songs after them: lookups by id still find each id's first song.
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    auto first = std::find_if(installed->begin(), installed->end(), [&](const auto& song) { return song->id == id; });
    EXPECT_EQ(s.getSongByID(id), first == installed->end() ? nullptr : *first);
  }
  EXPECT_EQ(s.getNextSong("older_song"), (*installed)[3]);
  EXPECT_EQ(s.getPreviousSong("twice_song"), (*installed)[2]);

  PlayerPrefs::SetInt("recent_add_new_songs", 1);
  const auto assembled = s.listSongsFromData();
  ASSERT_NE(installed, assembled);
  ASSERT_EQ(installed->size(), assembled->size());
  for (std::size_t i = 0; i < installed->size(); ++i) {
    const Song& a = *(*installed)[i];
    const Song& b = *(*assembled)[i];
    SCOPED_TRACE(b.id);
    EXPECT_EQ(std::tie(a.id, a.fileId, a.songName, a.singer, a.unlock, a.hasSongData, a.songNameUnicode),
              std::tie(b.id, b.fileId, b.songName, b.singer, b.unlock, b.hasSongData, b.songNameUnicode));
  }
  EXPECT_EQ((*installed)[1], s.getSongData()->listSong[4]) << "the asset's own record";
  EXPECT_EQ((*installed)[3]->songName, "Second");
  EXPECT_TRUE((*installed)[0]->unlock);
}

// A stored server list as a later launch finds it: three songs described, one of the asset,
// and no catalogue made yet.
void StoreServerListForALaterLaunch(SongsService& s) {
  for (const char* id : {"one_song", "two_song", "three_song"}) {
    s.setSongInfo(id, std::string(R"({"song_id":")") + id + R"(","song_name":"Song )" + id + R"(","singer_name":"Ca Sĩ"})");
  }
  s.SetListAllSongsFromServer({"one_song", "kite-vale_neon-rain", "two_song", "three_song"});
  s._listSongsFromData = nullptr;
}

TEST(SongsCatalogue, AStoredListsCatalogueIsBuiltOnTheWorkerAndSwappedInWithWhatWasStoredMeanwhile) {
  SongsHost songs;
  SongsService& s = songs.service();
  StoreServerListForALaterLaunch(s);
  const Ids expected = {"one_song", "kite-vale_neon-rain", "two_song", "three_song"};
  WorkerGate gate;
  gate.Close();
  s.PrepareStoredCatalogue();
  ASSERT_TRUE(s.IsCatalogueLoading());
  // What waits for the catalogue runs once it is there; an unlock stored meanwhile is seen.
  std::vector<std::size_t> ready;
  s.WhenCatalogueReady([&] { ready.push_back(s._listSongsFromData ? s._listSongsFromData->size() : 0); });
  s.setSongStatus("two_song", 1);
  songs.host().Frames(3);
  EXPECT_TRUE(s.IsCatalogueLoading());
  EXPECT_TRUE(ready.empty());
  EXPECT_EQ(s._listSongsFromData, nullptr);

  engine::LogCapture log;
  gate.Open();
  for (int i = 0; i < 100 && s.IsCatalogueLoading(); ++i) songs.host().Frames(1);
  ASSERT_FALSE(s.IsCatalogueLoading());
  EXPECT_EQ(ready, std::vector<std::size_t>{expected.size()});
  EXPECT_EQ(songs.CatalogueIds(), expected);
  EXPECT_FALSE(log.Contains("waiting for it")) << "swapped in on a frame, not waited for";
  EXPECT_EQ(s.getSongByID("two_song")->songName, "Song two_song");
  EXPECT_TRUE(s.getSongByID("two_song")->unlock);
  EXPECT_EQ(s.getSongByID("kite-vale_neon-rain"), s.getSongData()->listSong[4]);
  // Nothing to build once there is a catalogue.
  s.PrepareStoredCatalogue();
  EXPECT_FALSE(s.IsCatalogueLoading());
}

TEST(SongsCatalogue, AStoredListsCatalogueNeededBeforeItIsSwappedInIsWaitedForOrMadeAgainWhenStale) {
  struct Case {
    const char* name;
    // What happens on the main thread while the worker builds.
    std::function<void(SongsService&)> meanwhile;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {"a song looked up", [](SongsService&) {}, {"one_song", "kite-vale_neon-rain", "two_song", "three_song"}},
      // A newer list stored as a song-list reply stores one: the built one is older, and dropped.
      {"a newer list stored",
       [](SongsService& s) {
         s.SetListAllSongsFromServer({"three_song", "one_song"});
         PlayerPrefs::SetInt("recent_add_new_songs", 1);
       },
       {"three_song", "one_song"}},
      // Nothing readable stored: the built-in table, as without a list.
      {"the stored list damaged",
       [](SongsService&) {
         ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(SongsService::ListAllSongsFromServerPath(), "not a list")));
       },
       {"ashby-row_velvet-highway", "ashby-row_pocket-thunder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongsHost songs;
    SongsService& s = songs.service();
    StoreServerListForALaterLaunch(s);
    bool unlockedFirst = false;
    {
      WorkerGate gate;
      gate.Close();
      s.PrepareStoredCatalogue();
      c.meanwhile(s);
      // The first song is unlocked once the catalogue is there, not from an empty one.
      s.CheckAndUnlockFirstSong();
      unlockedFirst = s.isSongUnlock(c.expected.front());
      gate.Open();
    }
    engine::LogCapture log;
    EXPECT_EQ(s.getSongByID(c.expected.front())->id, c.expected.front());
    EXPECT_FALSE(s.IsCatalogueLoading());
    EXPECT_TRUE(log.Contains("waiting for it"));
    EXPECT_EQ(songs.CatalogueIds(), c.expected);
    EXPECT_FALSE(unlockedFirst);
    EXPECT_TRUE(s.isSongUnlock(c.expected.front()));
    songs.host().Frames(3);
    EXPECT_EQ(songs.CatalogueIds(), c.expected) << "the dropped one is not swapped in later";
  }
}

TEST(SongsCatalogue, CatalogueHoldsTheAssetsOwnRecords) {
  SongsHost songs;
  SongsService& s = songs.service();
  const auto pocket = s.getSongByID("ashby-row_pocket-thunder");
  ASSERT_TRUE(pocket);
  EXPECT_EQ(pocket, s.getSongData()->listSong[0]);
  EXPECT_EQ(pocket->GetFileID(), "pocket-file");
  EXPECT_EQ(s.getSongByID("ashby-row_velvet-highway")->GetFileID(), "ashby-row_velvet-highway");
  EXPECT_EQ(s.getSongByID("ashby-row_velvet-highway")->timeStart, 5.5f);
  pocket->unlock = true;
  EXPECT_TRUE(s.getSongByID("ashby-row_pocket-thunder")->unlock);
  EXPECT_EQ(s.getSongByID("ASHBY-ROW_POCKET-THUNDER"), nullptr);
}

TEST(SongsCatalogue, SearchFieldsAreDerivedWithoutAccents) {
  SongsHost songs({.language = "Vietnamese"});
  const auto song = songs.service().getSongByID("diep-thao_chieu-ha-long");
  ASSERT_TRUE(song);
  EXPECT_EQ(song->songNameUnicode, "Chieu Ha Long");
  EXPECT_EQ(song->singerUnicode, "Diep Thao");
}

TEST(SongsCatalogue, CacheIsRebuiltOnceAfterANewServerListAndWhileEmpty) {
  SongsHost songs;
  SongsService& s = songs.service();
  const auto first = s.listSongsFromData();
  EXPECT_EQ(first->size(), 2u);
  // A stored list alone does not rebuild a valid cache.
  s.SetListAllSongsFromServer({"kite-vale_neon-rain"});
  EXPECT_EQ(s.listSongsFromData(), first);

  PlayerPrefs::SetInt("recent_add_new_songs", 1);
  const auto rebuilt = s.listSongsFromData();
  EXPECT_NE(rebuilt, first);
  EXPECT_EQ(songs.CatalogueIds(), Ids{"kite-vale_neon-rain"});
  EXPECT_FALSE(PlayerPrefs::HasKey("recent_add_new_songs"));
  EXPECT_EQ(s.listSongsFromData(), rebuilt);
  // The list a caller already holds is not changed by the rebuild.
  EXPECT_EQ(first->size(), 2u);

  // A flag other than 1 keeps the cache.
  PlayerPrefs::SetInt("recent_add_new_songs", 2);
  EXPECT_EQ(s.listSongsFromData(), rebuilt);

  // An empty catalogue is rebuilt on every access, so a description stored later appears.
  s.SetListAllSongsFromServer({"later_song"});
  PlayerPrefs::SetInt("recent_add_new_songs", 1);
  EXPECT_TRUE(s.listSongsFromData()->empty());
  s.setSongInfo("later_song", R"({"song_name":"Later"})");
  EXPECT_EQ(songs.CatalogueIds(), Ids{"later_song"});
}

TEST(SongsCatalogue, EmptyOrDamagedServerListFallsBackToTheDefaultTable) {
  SongsHost songs;
  SongsService& s = songs.service();
  s.SetListAllSongsFromServer({});
  EXPECT_EQ(songs.CatalogueIds(), (Ids{"ashby-row_velvet-highway", "ashby-row_pocket-thunder"}));
  songs.Put("data/list_all_songs_from_server.dat", "\x00\x01 damaged");
  EXPECT_FALSE(s.GetListAllSongsFromServer().has_value());
  PlayerPrefs::SetInt("recent_add_new_songs", 1);
  EXPECT_EQ(songs.CatalogueIds(), (Ids{"ashby-row_velvet-highway", "ashby-row_pocket-thunder"}));
}

TEST(SongsCatalogue, WithoutTheAssetIdsResolveOnlyThroughDescriptions) {
  engine::LogCapture log;
  SongsHost songs({.songData = nullptr});
  SongsService& s = songs.service();
  EXPECT_EQ(s.songData, nullptr);
  EXPECT_TRUE(log.Contains("\"SongData\" is missing"));
  s.setSongInfo("ashby-row_pocket-thunder", R"({"song_name":"From the server"})");
  EXPECT_EQ(songs.CatalogueIds(), Ids{"ashby-row_pocket-thunder"});
  EXPECT_EQ(s.getSongByID("ashby-row_pocket-thunder")->songName, "From the server");
}

TEST(SongsCatalogue, ServerIdsThatCouldLeaveTheDataFolderAreRefused) {
  SongsHost songs;
  SongsService& s = songs.service();
  for (const char* id : {"../escape", "a/b", "a\\b"}) s.setSongInfo(id, R"({"song_name":"Bad"})");
  s.setSongInfo("fine_song", R"({"song_name":"Fine"})");
  s.SetListAllSongsFromServer({"../escape", "a/b", "fine_song", "a\\b"});
  engine::LogCapture log;
  EXPECT_EQ(songs.CatalogueIds(), Ids{"fine_song"});
  int refused = 0;
  for (const auto& e : log.Entries()) refused += e.text.find("from the server refused") != std::string::npos;
  EXPECT_EQ(refused, 3);
  EXPECT_TRUE(log.Contains("\"../escape\" from the server refused"));
}

TEST(SongsCatalogue, Navigation) {
  SongsHost songs({.language = "Vietnamese"});
  SongsService& s = songs.service();
  // diep-thao, pocket, velvet
  EXPECT_EQ(s.getPreviousSong("diep-thao_chieu-ha-long"), nullptr);
  EXPECT_EQ(s.getPreviousSong("ashby-row_pocket-thunder")->id, "diep-thao_chieu-ha-long");
  EXPECT_EQ(s.getNextSong("ashby-row_pocket-thunder")->id, "ashby-row_velvet-highway");
  EXPECT_EQ(s.getNextSong("ashby-row_velvet-highway"), nullptr);
  EXPECT_EQ(s.getNextSong("absent"), nullptr);
  EXPECT_EQ(s.getPreviousSong("absent"), nullptr);
  EXPECT_EQ(s.getSongByID("absent"), nullptr);
}

TEST(SongsCatalogue, LockedAndUnlockedListsAndFirstLockedIndex) {
  struct Case {
    std::vector<int> unlocked;  // catalogue positions
    int firstSongLock;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 3, 4}, 4}, {{}, 0}, {{1, 2}, 0}, {{0, 1, 2, 3, 4, 5}, 0}, {{0}, 0}, {{0, 1, 3}, 1},
  };
  for (const Case& c : cases) {
    SongsHost songs;
    SongsService& s = songs.service();
    const Ids ids = {"a_0", "a_1", "a_2", "a_3", "a_4", "a_5"};
    for (const auto& id : ids) s.setSongInfo(id, R"({"song_name":"x"})");
    s.SetListAllSongsFromServer(ids);
    for (int k : c.unlocked) s.setSongStatus(ids[k], 1);
    EXPECT_EQ(s.getFirstSongLock(), c.firstSongLock) << ::testing::PrintToString(c.unlocked);
    Ids locked, unlocked;
    for (const auto& song : s.getListSongLocked()) locked.push_back(song->id);
    for (const auto& song : s.getListSongUnLocked()) unlocked.push_back(song->id);
    EXPECT_EQ(locked.size() + unlocked.size(), ids.size());
    EXPECT_EQ(unlocked.size(), c.unlocked.size());
    for (std::size_t i = 1; i < locked.size(); ++i) EXPECT_LT(locked[i - 1], locked[i]) << "catalogue order";
  }
}

TEST(SongsCatalogue, LevelAndAudioFileChecks) {
  SongsHost songs;
  SongsService& s = songs.service();
  EXPECT_TRUE(std::filesystem::is_directory(songs.dataDir() + "/MusicData"));
  // A default id's level ships with the game; any other needs its downloaded file.
  EXPECT_TRUE(s.hasSongData("ashby-row_pocket-thunder"));
  EXPECT_FALSE(s.hasSongData("kite-vale_neon-rain"));
  songs.Put("data/kite-vale_neon-rain.json", "{}");
  EXPECT_TRUE(s.hasSongData("kite-vale_neon-rain"));
  songs.Put("outside.json", "{}");
  engine::LogCapture log;
  EXPECT_FALSE(s.hasSongData("../outside"));
  EXPECT_TRUE(log.Contains("refused"));

  const auto pocket = s.getSongByID("ashby-row_pocket-thunder");
  EXPECT_FALSE(s.HasSongAudioFile(*pocket));
  songs.Put("data/MusicData/ashby-row_pocket-thunder.mp3", "id");  // named by id, not file id
  EXPECT_FALSE(s.HasSongAudioFile(*pocket));
  songs.Put("data/MusicData/pocket-file.mp3", "mp3");
  EXPECT_TRUE(s.HasSongAudioFile(*pocket));
  Song bad("x", "../../outside", "", "", false, false);
  EXPECT_FALSE(s.HasSongAudioFile(bad));
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// The content that ships: every default id resolves to an asset song, and every song's built-in
// level loads with notes in ascending order inside the song's play window.
TEST(SongsCatalogueShipped, DefaultTablesResolveAndEveryBuiltInLevelLoads) {
  if (!engine::FileExists(std::string(KELVORA_TEST_CONTENT_DIR) + "/SongData.json"))
    GTEST_SKIP() << "the content build step has not written " << KELVORA_TEST_CONTENT_DIR;
  for (const auto& [language, size] : std::vector<std::pair<std::string, std::size_t>>{{"English", 46}, {"Vietnamese", 47}}) {
    SCOPED_TRACE(language);
    engine::HostOptions options;
    options.language = language;
    testing::TestHost host(options);
    SongsService& s = *SongsService::Instance();
    ASSERT_TRUE(s.songData) << "the generated SongData asset";
    const auto catalogue = s.listSongsFromData();
    ASSERT_EQ(catalogue->size(), size);
    EXPECT_EQ(ListSongController::listSongIdsDefaultUnlock(), Ids{ListSongController::listSongIds().front()});
    for (const auto& song : *catalogue) {
      SCOPED_TRACE(song->id);
      engine::LogCapture log;
      const TMVLevelData level(song->GetFileID());
      EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().text;
      ASSERT_FALSE(level.listNotesData.empty());
      EXPECT_EQ(level.songName, song->songName);
      for (std::size_t i = 1; i < level.listNotesData.size(); ++i)
        EXPECT_LT(level.listNotesData[i - 1].timePlay, level.listNotesData[i].timePlay);
      if (song->timeEnd > song->timeStart) EXPECT_LE(level.listNotesData.back().timePlay, song->timeEnd);
    }
  }
}

}  // namespace
}  // namespace kelvora
