// SPDX-License-Identifier: MIT
// SongsService's stored values: keys and defaults, the best-score rules, comma-joined lists, the
// list-store lists, and that every write reaches the store file at once.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/game_config.h"
#include "engine/prefs/player_prefs.h"
#include "songs_fixture.h"
#include "support/result_assertions.h"

namespace kelvora {
namespace {

using engine::PlayerPrefs;
using engine::PrefsStore;
using testing::SongsHost;
using Ids = std::vector<std::string>;

TEST(SongsStoredValues, FreshInstallReadsEveryDefault) {
  SongsHost songs;
  SongsService& s = songs.service();
  GameConfig::Instance()->MAIN_GAME_ID = "ashby-row_pocket-thunder";
  EXPECT_FALSE(s.isSongUnlock("x"));
  EXPECT_EQ(s.getHighScore("x"), 0);
  EXPECT_EQ(s.getHighScoreStar("x"), 0);
  EXPECT_FALSE(s.isFavoriteSong("x"));
  EXPECT_EQ(s.getNumberAdsOfSong("x"), 0);
  EXPECT_FALSE(s.getSongInfo("x").has_value());
  EXPECT_FALSE(s.GetListAllSongsFromServer().has_value());
  EXPECT_FALSE(s.GetListNewSongsFromServer().has_value());
  EXPECT_TRUE(s.getListNewSongs().empty());
  EXPECT_EQ(s.getLastSongID(), "ashby-row_pocket-thunder");
  EXPECT_TRUE(s.getListSongsExtra().empty());
  EXPECT_EQ(s.getListSongVersion(), 1);
  EXPECT_EQ(s.getNumberSongClient(), 40);
  GameConfig::Instance()->NUMBER_SONG_OFFLINE = 12;
  EXPECT_EQ(s.getNumberSongClient(), 12);
  EXPECT_EQ(s.getTotalNumberSongUnlock(), 0);
  EXPECT_TRUE(s.getListLastSongsUnlock().empty());
  EXPECT_FALSE(s.willUnlockRandomSong());
  EXPECT_TRUE(s.isSetupStatusListSong(0));
  EXPECT_FALSE(s.isSetupStatusListSong(1));
  // Reading wrote nothing.
  EXPECT_TRUE(songs.host().host().prefs().values().empty());
}

TEST(SongsStoredValues, EveryWriteIsSavedAtOnceUnderItsKey) {
  struct Case {
    std::string key;
    std::function<void(SongsService&)> write;
    PrefsStore::Value stored;
  };
  const std::vector<Case> cases = {
      {"unlock_song_s1", [](SongsService& s) { s.setSongStatus("s1", 1); }, 1},
      {"high_score_s1", [](SongsService& s) { s.saveHighScore("s1", 120); }, 120},
      {"high_score_star_s1", [](SongsService& s) { s.saveHighScoreStar("s1", 2); }, 2},
      {"favorite_song_s1", [](SongsService& s) { s.setFavoriteSong("s1", 1); }, 1},
      {"ads_song_s1", [](SongsService& s) { s.setNumberAdsOfSong("s1", 3); }, 3},
      {"song_info_s1", [](SongsService& s) { s.setSongInfo("s1", R"({"song_name":"A"})"); },
       std::string(R"({"song_name":"A"})")},
      {"list_new_song_id", [](SongsService& s) { s.setListNewSong("a,b"); }, std::string("a,b")},
      {"last_song_id", [](SongsService& s) { s.setLastSongID("s2"); }, std::string("s2")},
      {"list_song_extra_id", [](SongsService& s) { s.setListSongsExtra("e1"); }, std::string("e1")},
      {"list_song_version", [](SongsService& s) { s.setListSongVersion(4); }, 4},
      {"number_song_client", [](SongsService& s) { s.setNumberSongClient(9); }, 9},
      {"total_number_song_unlock", [](SongsService& s) { s.setTotalNumberSongUnlock(7); }, 7},
      {"last_songs_unlock", [](SongsService& s) { s.setListLastSongsUnlock("p,q"); }, std::string("p,q")},
      {"will_unlock_random_song", [](SongsService& s) { s.setUnlockRandomSongStatus(1); }, 1},
      {"setup_song_data_version", [](SongsService& s) { s.setupStatusListSong(6); }, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SongsHost songs;
    c.write(songs.service());
    PrefsStore& prefs = songs.host().host().prefs();
    ASSERT_TRUE(Succeeded(prefs.Flush()));
    const auto text = engine::ReadFile(prefs.path());
    ASSERT_TRUE(text.has_value()) << "nothing saved";
    const auto onDisk = PrefsStore::Parse(*text);
    ASSERT_TRUE(Succeeded(onDisk));
    ASSERT_TRUE(onDisk->count(c.key));
    EXPECT_EQ(onDisk->at(c.key), c.stored);
  }
}

TEST(SongsStoredValues, FlagsCountWhenAboveZero) {
  SongsHost songs;
  SongsService& s = songs.service();
  for (const auto& [value, on] : std::vector<std::pair<int, bool>>{{1, true}, {5, true}, {0, false}, {-1, false}}) {
    s.setSongStatus("s", value);
    s.setFavoriteSong("s", value);
    EXPECT_EQ(s.isSongUnlock("s"), on) << value;
    EXPECT_EQ(s.isFavoriteSong("s"), on) << value;
  }
  s.setUnlockRandomSongStatus(2);
  EXPECT_FALSE(s.willUnlockRandomSong()) << "only exactly 1 asks for a random unlock";
  s.setUnlockRandomSongStatus(1);
  EXPECT_TRUE(s.willUnlockRandomSong());
  // A value of the wrong type reads as the default.
  PlayerPrefs::SetString("unlock_song_t", "1");
  EXPECT_FALSE(s.isSongUnlock("t"));
}

TEST(SongsStoredValues, BestScoresOnlyRise) {
  struct Case {
    int stored;
    int offered;
    bool saved;
    int after;
  };
  const std::vector<Case> scores = {{0, 0, false, 0}, {0, 5, true, 5}, {5, 5, false, 5}, {5, 4, false, 5},
                                    {5, 6, true, 6},  {0, -3, false, 0}};
  for (const Case& c : scores) {
    SongsHost songs;
    SongsService& s = songs.service();
    if (c.stored) s.saveHighScore("s", c.stored);
    const std::size_t keysBefore = songs.host().host().prefs().values().size();
    EXPECT_EQ(s.saveHighScore("s", c.offered), c.saved) << c.stored << " <- " << c.offered;
    EXPECT_EQ(s.getHighScore("s"), c.after);
    if (!c.saved) EXPECT_EQ(songs.host().host().prefs().values().size(), keysBefore) << "nothing written";
  }
  // Stars above 3 count as 3 before the comparison.
  const std::vector<Case> stars = {{0, 5, true, 3}, {2, 4, true, 3}, {3, 4, false, 3}, {3, 9, false, 3},
                                   {1, 2, true, 2}, {2, 2, false, 2}, {0, 3, true, 3}};
  for (const Case& c : stars) {
    SongsHost songs;
    SongsService& s = songs.service();
    if (c.stored) s.saveHighScoreStar("s", c.stored);
    EXPECT_EQ(s.saveHighScoreStar("s", c.offered), c.saved) << c.stored << " <- " << c.offered;
    EXPECT_EQ(s.getHighScoreStar("s"), c.after);
  }
}

TEST(SongsStoredValues, CommaJoinedListsSplitAtEveryCommaUntrimmed) {
  const std::vector<std::pair<std::string, Ids>> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {" a , b", {" a ", " b"}},
      {",", {"", ""}},
      {"a,", {"a", ""}},
  };
  SongsHost songs;
  SongsService& s = songs.service();
  for (const auto& [text, ids] : cases) {
    s.setListNewSong(text);
    EXPECT_EQ(s.getListNewSongs(), ids) << '"' << text << '"';
    s.setListSongsExtra(text);
    EXPECT_EQ(s.getListSongsExtra(), ids) << '"' << text << '"';
    s.setListLastSongsUnlock(text);
    EXPECT_EQ(s.getListLastSongsUnlock(), ids) << '"' << text << '"';
  }
}

TEST(SongsStoredValues, AddSongExtraAppendsWithACommaAfterTheFirst) {
  SongsHost songs;
  SongsService& s = songs.service();
  s.addSongExtra("x");
  EXPECT_EQ(PlayerPrefs::GetString("list_song_extra_id"), "x");
  s.addSongExtra("y");
  s.addSongExtra("x");
  EXPECT_EQ(PlayerPrefs::GetString("list_song_extra_id"), "x,y,x");
  EXPECT_EQ(s.getListSongsExtra(), (Ids{"x", "y", "x"}));
}

TEST(SongsStoredValues, ServerListsLiveInTheirOwnListStoreFiles) {
  SongsHost songs;
  SongsService& s = songs.service();
  s.SetListAllSongsFromServer({"a", "b", "a"});
  s.SetListNewSongsFromServer({"n"});
  EXPECT_TRUE(std::filesystem::exists(songs.dataDir() + "/list_all_songs_from_server.dat"));
  EXPECT_TRUE(std::filesystem::exists(songs.dataDir() + "/list_new_songs_from_server.dat"));
  EXPECT_EQ(s.GetListAllSongsFromServer(), (Ids{"a", "b", "a"}));
  EXPECT_EQ(s.GetListNewSongsFromServer(), Ids{"n"});
  s.SetListNewSongsFromServer({});
  EXPECT_EQ(s.GetListNewSongsFromServer(), Ids{});
}

TEST(SongsStoredValues, SongInfoIsAnObjectOrNothing) {
  SongsHost songs;
  SongsService& s = songs.service();
  s.setSongInfo("a", R"({"song_name":"A","bpm":120})");
  const auto info = s.getSongInfo("a");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ((*info)["song_name"], "A");
  for (const char* text : {"", "[]", "\"text\"", "{broken", "42"}) {
    s.setSongInfo("b", text);
    EXPECT_FALSE(s.getSongInfo("b").has_value()) << text;
  }
}

}  // namespace
}  // namespace kelvora
