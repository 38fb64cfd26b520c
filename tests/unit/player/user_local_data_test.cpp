// SPDX-License-Identifier: MIT
// UserLocalData against the real preference store: keys, defaults, which writes reach the file at
// once; the scene hand-over box and the preference wipe.
#include "player/user_local_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/game_config.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "engine/prefs/player_prefs.h"
#include "player/destroy_preferences.h"
#include "player/transaction_data_model.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

using engine::PlayerPrefs;
using engine::PrefsStore;

// Drives UserLocalData through a test host and checks results both in the live preferences and in
// the store file read back from disk. Setters change the live values, a save queues them for the
// file, and OnDisk flushes that queue before parsing, so the tests can tell a saved write from one
// held only in memory. The host belongs to the fixture, so each test starts with its own. Later
// tests cover the record box that passes data between scenes and the component that clears all
// preferences.
class UserLocalDataTest : public ::testing::Test {
 protected:
  UserLocalData& data() { return *UserLocalData::Instance(); }
  // What the store file holds once every queued save is on disk.
  std::map<std::string, PrefsStore::Value> OnDisk() {
    EXPECT_TRUE(Succeeded(host_.host().prefs().Flush()));
    auto text = engine::ReadFile(host_.host().prefs().path());
    // A missing file counts as an empty store, so callers can look up keys without a special case.
    if (!text) return {};
    return PrefsStore::Parse(*text).value_or(std::map<std::string, PrefsStore::Value>{});
  }
  testing::TestHost host_;
};

TEST_F(UserLocalDataTest, FreshInstallReadsEveryDefault) {
  UserLocalData& d = data();
  EXPECT_EQ(&d, UserLocalData::Instance());
  EXPECT_EQ(d.PlayerCoin(), 0);
  EXPECT_EQ(d.PlayerExp(), 0);
  EXPECT_EQ(d.lastSongIDPlay(), "");
  EXPECT_EQ(d.IsUnlockFirstSong(), 0);
  EXPECT_EQ(d.IsUnlockFirstSongLocal(), 0);
  // Nothing is stored yet, so this number comes from the game configuration, as
  // SongDataVersionDefaultFollowsTheConfiguration shows.
  EXPECT_EQ(d.SongDataVersion(), 6);
  EXPECT_EQ(d.GetNumberTimePlayGame(), 0);
  EXPECT_EQ(d.GetNumberTimePlaySongs(), 0);
  EXPECT_FALSE(d.IsInitPlayerCoin());
  EXPECT_EQ(d.GetGameConfig(), "");
  EXPECT_FALSE(d.IsClickAdsID(7));
  EXPECT_EQ(d.getPushPlayerID(), "");
  // The tab view is the one number here besides the song data version whose default is not 0.
  EXPECT_EQ(d.getCurrentTabView(), 1);
  // Getters must not store the defaults they return; a stored default would, for example, stop the
  // song data version from following the configuration.
  EXPECT_TRUE(host_.host().prefs().values().empty());  // reading wrote nothing
}

TEST_F(UserLocalDataTest, EveryWriteButTheTabViewIsSavedAtOnce) {
  // Pairs a setter with the key and typed value it must leave in the file.
  struct Case {
    std::string key;
    std::function<void(UserLocalData&)> write;
    PrefsStore::Value stored;
  };
  const std::vector<Case> cases = {
      {"player_coin", [](UserLocalData& d) { d.PlayerCoin(120); }, 120},
      {"player_exp", [](UserLocalData& d) { d.PlayerExp(7); }, 7},
      {"last_song_id_play", [](UserLocalData& d) { d.lastSongIDPlay("s12"); }, std::string("s12")},
      {"is_unlock_first_song", [](UserLocalData& d) { d.IsUnlockFirstSong(1); }, 1},
      {"is_unlock_first_song_local", [](UserLocalData& d) { d.IsUnlockFirstSongLocal(1); }, 1},
      {"song_data_version", [](UserLocalData& d) { d.SongDataVersion(9); }, 9},
      {"number_time_play_game", [](UserLocalData& d) { d.SetNumberTimePlayGame(4); }, 4},
      {"number_time_play_song", [](UserLocalData& d) { d.SetNumberTimePlaySongs(5); }, 5},
      {"init_player_coin_status", [](UserLocalData& d) { d.SetInitPlayerCoinStatus(1); }, 1},
      {"game_config", [](UserLocalData& d) { d.SetGameConfig("{\"a\":1}"); }, std::string("{\"a\":1}")},
      {"click_ads_7", [](UserLocalData& d) { d.SetClickAdsID(7, 1); }, 1},
      {"is_banned", [](UserLocalData& d) { d.setBannedStatus(1); }, 1},
      {"one_signal_player_id", [](UserLocalData& d) { d.setPushPlayerID("p-1"); }, std::string("p-1")},
  };
  for (const Case& c : cases) {
    c.write(data());
    // Flushing does not save by itself, as the tab view check below proves, so a key found here
    // means the setter asked for the save. Reading after each write keeps a later setter's save
    // from covering for an earlier one.
    const auto disk = OnDisk();
    auto it = disk.find(c.key);
    // This must be an ASSERT, since the next line dereferences the iterator.
    ASSERT_NE(it, disk.end()) << c.key;
    EXPECT_EQ(it->second, c.stored) << c.key;
  }

  data().setCurrentTabView(3);
  EXPECT_EQ(data().getCurrentTabView(), 3);
  // The value is already live in memory, yet the flush leaves it out because no save was
  // requested.
  EXPECT_FALSE(OnDisk().contains("current_tab_view"));
  data().PlayerCoin(1);  // the next save by anyone carries it along
  // A save writes the whole store, not just the key that was changed.
  EXPECT_EQ(OnDisk().at("current_tab_view"), PrefsStore::Value(3));
}

TEST_F(UserLocalDataTest, CountersStartFromNothing) {
  data().CountNumberTimePlayGame();
  // The missing key counts as 0, so the first call stores 1.
  EXPECT_EQ(PlayerPrefs::GetInt("number_time_play_game"), 1);
  data().CountNumberTimePlayGame();
  data().CountNumberTimePlaySongs();
  // The two counters use separate keys: two games and one song give 2 and 1.
  EXPECT_EQ(data().GetNumberTimePlayGame(), 2);
  EXPECT_EQ(OnDisk().at("number_time_play_song"), PrefsStore::Value(1));
}

TEST_F(UserLocalDataTest, FlagReadings) {
  // The two flags read the same number differently: a click is anything but 0, while the coin
  // status needs a value above 0. Only −1 tells them apart.
  struct Case {
    int stored;
    bool clicked;
    bool initialised;
  };
  for (const Case& c : std::vector<Case>{{-1, true, false}, {0, false, false}, {1, true, true}, {2, true, true}}) {
    PlayerPrefs::SetInt("click_ads_7", c.stored);
    PlayerPrefs::SetInt("init_player_coin_status", c.stored);
    EXPECT_EQ(data().IsClickAdsID(7), c.clicked) << c.stored;
    // The key "click_ads_7" is a prefix of "click_ads_70", so this guards against matching an id
    // by its first digits.
    EXPECT_FALSE(data().IsClickAdsID(70)) << c.stored;
    EXPECT_EQ(data().IsInitPlayerCoin(), c.initialised) << c.stored;
  }
}

TEST_F(UserLocalDataTest, ValuesOfTheWrongTypeReadAsDefaults) {
  // Values are not converted between types: the text "100" does not become 100 coins, the number 5
  // does not become "5", and 2.0 does not become tab 2.
  PlayerPrefs::SetString("player_coin", "100");
  PlayerPrefs::SetInt("last_song_id_play", 5);
  PlayerPrefs::SetFloat("current_tab_view", 2.0f);
  EXPECT_EQ(data().PlayerCoin(), 0);
  EXPECT_EQ(data().lastSongIDPlay(), "");
  EXPECT_EQ(data().getCurrentTabView(), 1);
}

TEST_F(UserLocalDataTest, SongDataVersionDefaultFollowsTheConfiguration) {
  GameConfig::Instance()->LoadAllFromServer(R"({"SONG_DATA_VERSION":11})");
  EXPECT_EQ(data().SongDataVersion(), 11);
  // Once a version is stored it wins, so the later change of the configuration to 12 has no
  // effect.
  data().SongDataVersion(8);
  GameConfig::Instance()->SONG_DATA_VERSION = 12;
  EXPECT_EQ(data().SongDataVersion(), 8);
}

TEST_F(UserLocalDataTest, KeyFieldsHoldTheKeyTexts) {
  // These texts are also the keys under which values lie in the file, so changing one would leave
  // values saved under the old key unread.
  EXPECT_EQ(data().player_coin, "player_coin");
  EXPECT_EQ(data().last_song_id_play, "last_song_id_play");
  EXPECT_EQ(data().is_unlock_first_song, "is_unlock_first_song");
  EXPECT_EQ(data().is_unlock_first_song_local, "is_unlock_first_song_local");
  EXPECT_EQ(data().player_exp, "player_exp");
}

// A minimal record for the box; the tests get its concrete type back with dynamic_cast.
struct SongHandOver : ITransactionDataModel {
  explicit SongHandOver(std::string id) : songID(std::move(id)) {}
  std::string songID;
};

TEST_F(UserLocalDataTest, HandOverKeepsOneRecordPerKey) {
  TransactionDataModel& box = TransactionDataModel::GetInstance();
  EXPECT_EQ(&box, &TransactionDataModel::GetInstance());
  EXPECT_EQ(box.GetTransactionDataModel("TamvoloGame"), nullptr);
  box.AddTransactionDataModel("TamvoloGame", std::make_shared<SongHandOver>("a"));
  // Adding under a key already in use replaces the record, so the size stays 1 and "b" is what
  // comes back.
  box.AddTransactionDataModel("TamvoloGame", std::make_shared<SongHandOver>("b"));
  EXPECT_EQ(box.transactionDatas.size(), 1u);
  // The raw pointer is only borrowed: the box still owns the record, and replacing it under this
  // key could leave the pointer dangling.
  auto* record = dynamic_cast<SongHandOver*>(box.GetTransactionDataModel("TamvoloGame").get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->songID, "b");
  // Read once, still there.
  EXPECT_NE(box.GetTransactionDataModel("TamvoloGame"), nullptr);
}

TEST(TransactionDataModelTest, ANewRuntimeStartsEmpty) {
  {
    // The inner scope ends this host before the next one is built. The box's content must go with
    // it, although GetInstance is called the same way both times.
    testing::TestHost host;
    TransactionDataModel::GetInstance().AddTransactionDataModel("TamvoloGame", std::make_shared<SongHandOver>("a"));
  }
  testing::TestHost next;
  EXPECT_EQ(TransactionDataModel::GetInstance().GetTransactionDataModel("TamvoloGame"), nullptr);
}

TEST_F(UserLocalDataTest, DestroyPreferencesWipesOnlyWhenAsked) {
  data().PlayerCoin(50);
  data().CountNumberTimePlaySongs();
  // UserLocalData has no part in this key, so an empty store at the end shows that the wipe covers
  // everything, not just its own keys.
  PlayerPrefs::SetInt("high_score_s1", 900);

  // The flag keeps its default here, so having the component in a scene does no harm by itself.
  engine::GameObject::Create("keeper").AddComponent<DestroyPreferences>();
  host_.Frames(1);
  EXPECT_EQ(data().PlayerCoin(), 50);

  // The flag is set before the frame runs, because the component acts on it during that frame.
  engine::GameObject::Create("wiper").AddComponent<DestroyPreferences>().destroyPreferences = true;
  host_.Frames(1);
  EXPECT_TRUE(host_.host().prefs().values().empty());
  // The file is checked as well: a wipe in memory alone would bring the old values back at the
  // next load.
  EXPECT_TRUE(OnDisk().empty());
  EXPECT_EQ(data().PlayerCoin(), 0);
}

}  // namespace
}  // namespace kelvora
