// SPDX-License-Identifier: MIT
// GameConfig and CommonConfig: creation, the language choice, and the remote overwrite with its
// rules (absent, unknown, wrong-typed and never-remote members; text that is not an object).
#include "core/game_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common_config.h"
#include "engine/prefs/player_prefs.h"
#include "player/user_local_data.h"
#include "engine/core/debug.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

using GS = GameConfig::GAME_STRING;

class GameConfigTest : public ::testing::Test {
 protected:
  explicit GameConfigTest(std::string language = "English") : host_({.language = language}) {}
  GameConfig& config() { return *GameConfig::Instance(); }
  testing::TestHost host_;
};

// Every cached text with the key it must follow.
std::vector<std::pair<std::string, GS>> CachedTexts(const GameConfig& c) {
  return {{c.buttonYesString, GS::BUTTON_YES},
          {c.buttonNoString, GS::BUTTON_NO},
          {c.buttonNoThanksString, GS::BUTTON_NO_THANKS},
          {c.buttonContinue, GS::BUTTON_CONTINUE},
          {c.noticeRateLike, GS::NOTICE_RATE_LIKE},
          {c.noticeRateDontLike, GS::NOTICE_RATE_DONT_LIKE},
          {c.noticeRateEnjoy, GS::NOTICE_RATE_ENJOY},
          {c.noticeFavoriteSong, GS::NOTICE_FAVORITE_SONG},
          {c.noticeNoFavoriteSong, GS::NOTICE_NO_FAVORITE_SONG},
          {c.noticeUnlockByAds, GS::UNLOCK_BY_ADS},
          {c.noticeUnlockByCoin, GS::UNLOCK_BY_COIN},
          {c.noticeNotEnoughCoin, GS::NOTICE_NOT_ENOUGH_COIN},
          {c.noticeNetworkError, GS::NOTICE_NETWORK_ERROR},
          {c.confirmPopupTilesString, GS::CONFIRM_POPUP_TITLE},
          {c.noticeAddFavoriteSong, GS::NOTICE_ADD_FAVORITE_SONG},
          {c.noticeRemoveFavoriteSong, GS::NOTICE_REMOVE_FAVORITE_SONG},
          {c.noticeDownloadingSong, GS::NOTICE_DOWNLOAD_SONG}};
}

const GameString& Row(const GameConfig& c, std::string_view key) {
  for (const GameString& row : c.game_string_list)
    if (row.key == key) return row;
  static const GameString none;
  return none;
}

TEST_F(GameConfigTest, CreationBuildsTheUrlsAndTakesTheDeviceLanguage) {
  engine::LogCapture log;
  GameConfig* first = GameConfig::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GameConfig::Instance(), first);
  EXPECT_EQ(first->gameObject().name, "(singleton) GameConfig");
  EXPECT_EQ(log.Count("[Singleton] An instance of GameConfig is needed in the scene, so '(singleton) GameConfig "
                      "(GameObject)' was created with DontDestroyOnLoad."),
            1);
  EXPECT_EQ(first->GAME_URL, std::string(GameConfig::kStorePagePrefix) + "com.kelvora.game");
  EXPECT_EQ(first->SHARE_TEXT, "Come play this game : Kelvora");
  EXPECT_EQ(first->countryCode, "English");
  EXPECT_EQ(first->buttonYesString, "Yes");
  EXPECT_EQ(first->noticeDownloadingSong, "Downloading songs from server! Please wait...");
}

TEST_F(GameConfigTest, FreshDefaults) {
  const GameConfig& c = config();
  EXPECT_EQ(c.MAIN_GAME_NAME, "Kelvora");
  EXPECT_EQ(c.request_time_out, 20000);
  EXPECT_EQ(c.NUMBER_TIME_PLAY_GAME_TO_LOGIN_GS, 0);
  EXPECT_EQ(c.NUMBER_COIN_PER_STAR_ARR, (std::vector<int>{1, 4, 9}));
  EXPECT_EQ(c.NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT, (std::vector<std::array<int, 2>>{{1, 1}, {99999, 2}}));
  EXPECT_EQ(c.SONG_DATA_VERSION, 6);
  EXPECT_EQ(c.PERCENT_STAR_3, 100);
  EXPECT_EQ(c.GetDelayMusicTime(), 0.2f);
  EXPECT_EQ(c.game_string_list.size(), 23u);
  ASSERT_EQ(c.tmv_change_lane_config.size(), 3u);
  EXPECT_EQ(c.tmv_change_lane_config[0].GetConfigName(), "Lane_exp-0-10_time-0.6-1.5-1.7-2");
  EXPECT_EQ(c.tmv_change_lane_config[2].GetConfigName(), "Lane_exp-30-9999999_time-0.2-0.4-0.7-1");
  // Every enumeration value has exactly one built-in row.
  for (int v = 0; v <= 22; ++v) {
    const std::string_view name = GameConfig::NameOf(static_cast<GS>(v));
    ASSERT_FALSE(name.empty()) << v;
    EXPECT_EQ(Row(c, name).key, name);
  }
}

TEST_F(GameConfigTest, OnlyThreeExactSpellingsChooseVietnamese) {
  struct Case {
    std::string code;
    bool vietnamese;
  };
  for (const Case& k : std::vector<Case>{{"vn", true},
                                         {"VN", true},
                                         {"Vietnamese", true},
                                         {"Vn", false},
                                         {"vi", false},
                                         {"vietnamese", false},
                                         {"", false},
                                         {"us", false},
                                         {"English", false}}) {
    config().SetPlayerCountryCodeFromServer(k.code);
    EXPECT_EQ(config().GetGameString(GS::BUTTON_NO), k.vietnamese ? "Không" : "No") << k.code;
    EXPECT_EQ(config().GetGameString(GS::UNLOCK_BY_COIN), k.vietnamese ? Row(config(), "UNLOCK_BY_COIN").vn
                                                                         : Row(config(), "UNLOCK_BY_COIN").en)
        << k.code;
  }
}

TEST_F(GameConfigTest, SettingTheCountryCodeAloneLeavesTheCachedTexts) {
  config().SetPlayerCountryCodeFromServer("vn");
  EXPECT_EQ(config().buttonYesString, "Yes");
  config().LoadGameString();
  EXPECT_EQ(config().buttonYesString, "Có");
}

TEST_F(GameConfigTest, MissingKeysAndDuplicateRows) {
  config().game_string_list = {{"BUTTON_NO", "first", "đầu"}, {"BUTTON_NO", "second", "sau"}};
  EXPECT_EQ(config().GetGameString(GS::BUTTON_NO), "first");
  EXPECT_EQ(config().GetGameString(GS::BUTTON_YES), "");
  EXPECT_EQ(config().GetGameString(static_cast<GS>(99)), "");
}

TEST_F(GameConfigTest, CountryCodeAloneSwitchesAllSeventeenTexts) {
  config().LoadAllFromServer(R"({"countryCode":"vn"})");
  EXPECT_EQ(config().countryCode, "vn");
  const auto cached = CachedTexts(config());
  ASSERT_EQ(cached.size(), 17u);
  for (const auto& [text, key] : cached) {
    EXPECT_EQ(text, Row(config(), GameConfig::NameOf(key)).vn) << GameConfig::NameOf(key);
    EXPECT_NE(text, Row(config(), GameConfig::NameOf(key)).en) << GameConfig::NameOf(key);
  }
}

TEST_F(GameConfigTest, ListsAreReplacedWholeAndMissingElementMembersAreEmpty) {
  config().LoadAllFromServer(R"({
    "game_string_list": [{"key":"BUTTON_NO","en":"Nope"}, {"key":"BUTTON_NO","en":"later"}, {"en":"keyless"}],
    "tmv_change_lane_config": [{"exp_from":5,"exp_to":7,"time_change_1_lane":0.25}],
    "NUMBER_COIN_PER_STAR_ARR": [2, 3.0, 7],
    "buttonYesString": "sent for a cached field"
  })");
  const GameConfig& c = config();
  ASSERT_EQ(c.game_string_list.size(), 3u);
  EXPECT_EQ(c.game_string_list[0].vn, "");
  EXPECT_EQ(c.game_string_list[2].key, "");
  EXPECT_EQ(c.buttonNoString, "Nope");
  EXPECT_EQ(c.buttonYesString, "");  // no row for BUTTON_YES any more; the sent value does not last
  ASSERT_EQ(c.tmv_change_lane_config.size(), 1u);
  EXPECT_EQ(c.tmv_change_lane_config[0].exp_to, 7);
  EXPECT_EQ(c.tmv_change_lane_config[0].time_change_4_lane, 0.0f);
  EXPECT_EQ(c.tmv_change_lane_config[0].GetConfigName(), "Lane_exp-5-7_time-0.25-0-0-0");
  EXPECT_EQ(c.NUMBER_COIN_PER_STAR_ARR, (std::vector<int>{2, 3, 7}));
}

TEST_F(GameConfigTest, SegmentTablesAreNeverRemote) {
  config().LoadAllFromServer(
      R"({"NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT":[[5,5]],"NUMBER_ADS_TO_UNLOCK_SONG_BY_SEGMENT":[[9,9]],
          "NUMBER_STAR_TO_UNLOCK_SONG":3})");
  EXPECT_EQ(config().NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT, (std::vector<std::array<int, 2>>{{1, 1}, {99999, 2}}));
  EXPECT_EQ(config().NUMBER_ADS_TO_UNLOCK_SONG_BY_SEGMENT,
            (std::vector<std::array<int, 2>>{{1, 1}, {1, 2}, {99999, 3}}));
  EXPECT_EQ(config().NUMBER_STAR_TO_UNLOCK_SONG, 3);
}

TEST_F(GameConfigTest, MembersOfTheWrongTypeAreIgnoredOneByOne) {
  engine::LogCapture log;
  config().LoadAllFromServer(R"({
    "PERCENT_STAR_1": "50", "PERCENT_STAR_2": 61, "request_time_out": 2.5, "NUMBER_COIN_DEFAULT": 3.0,
    "GAME_VERSION_NUM": 3000000000, "SONG_DATA_VERSION": null, "DEBUG": 1, "AUTO_PLAY": true,
    "MAIN_GAME_NAME": 5, "GAME_NAME": "Other", "MOVE_MULTI_X": 1e40, "min_time_can_change_lane": 1,
    "NUMBER_COIN_PER_STAR_ARR": [1, "x"], "tmv_change_lane_config": [{"exp_from":1}, 7],
    "game_string_list": {"key":"BUTTON_YES"}, "countryCode": false, "SOMETHING_ELSE": 1
  })");
  const GameConfig& c = config();
  EXPECT_EQ(c.PERCENT_STAR_1, 30);
  EXPECT_EQ(c.PERCENT_STAR_2, 61);
  EXPECT_EQ(c.request_time_out, 20000);
  EXPECT_EQ(c.NUMBER_COIN_DEFAULT, 3);
  EXPECT_EQ(c.GAME_VERSION_NUM, 25);
  EXPECT_EQ(c.SONG_DATA_VERSION, 6);
  EXPECT_FALSE(c.DEBUG);
  EXPECT_TRUE(c.AUTO_PLAY);
  EXPECT_EQ(c.MAIN_GAME_NAME, "Kelvora");
  EXPECT_EQ(c.GAME_NAME, "Other");
  EXPECT_EQ(c.MOVE_MULTI_X, 1.3f);
  EXPECT_EQ(c.min_time_can_change_lane, 1.0f);
  EXPECT_EQ(c.NUMBER_COIN_PER_STAR_ARR, (std::vector<int>{1, 4, 9}));
  EXPECT_EQ(c.tmv_change_lane_config.size(), 3u);
  EXPECT_EQ(c.game_string_list.size(), 23u);
  EXPECT_EQ(c.countryCode, "English");
  EXPECT_TRUE(log.Contains("ignored PERCENT_STAR_1, a value of the wrong type"));
  EXPECT_FALSE(log.Contains("SOMETHING_ELSE"));
}

TEST_F(GameConfigTest, TextThatIsNotAnObjectChangesNeitherObjectAndIsLogged) {
  CommonConfig& common = *CommonConfig::Instance();
  for (const std::string text : {"", "not json", "[1,2]", "\"text\"", "42", "null", "{\"PERCENT_STAR_1\":1",
                                 "{\"PERCENT_STAR_1\":1} trailing"}) {
    engine::LogCapture log;
    config().LoadAllFromServer(text);
    common.LoadAllFromServer(text);
    EXPECT_EQ(config().PERCENT_STAR_1, 30) << text;
    EXPECT_EQ(config().buttonYesString, "Yes") << text;
    EXPECT_EQ(common.PROBABILITY_SHOW_RATE_POPUP, 30) << text;
    int errors = 0;
    for (const auto& e : log.Entries()) errors += e.level == engine::LogLevel::Error;
    EXPECT_EQ(errors, 2) << text;
    EXPECT_TRUE(log.Contains("GameConfig::LoadAllFromServer: the configuration is not a JSON object")) << text;
    EXPECT_TRUE(log.Contains("CommonConfig::LoadAllFromServer: the configuration is not a JSON object")) << text;
  }
}

TEST_F(GameConfigTest, BothObjectsReadTheirOwnMembersOfOneConfiguration) {
  const std::string text =
      R"({"PERCENT_STAR_1":40,"unity_show_rate":80,"show_unity_first":true,"admob_id":"app-7",
          "TIME_BETWEEN_TWO_ADS_VIDEO":"60","banned_message":"x","app_version_info":{"v":1}})";
  CommonConfig& common = *CommonConfig::Instance();
  EXPECT_EQ(common.unity_show_rate, 50);
  config().LoadAllFromServer(text);
  common.LoadAllFromServer(text);
  EXPECT_EQ(config().PERCENT_STAR_1, 40);
  EXPECT_EQ(common.unity_show_rate, 80);
  EXPECT_TRUE(common.show_unity_first);
  EXPECT_EQ(common.admob_id, "app-7");
  EXPECT_EQ(common.TIME_BETWEEN_TWO_ADS_VIDEO, 30);
  EXPECT_EQ(common.PROBABILITY_SHOW_RATE_POPUP, 30);
}

TEST_F(GameConfigTest, DelayIsTheAndroidValueEverywhere) {
  config().LoadAllFromServer(R"({"DEFAULT_DELAY_TIME_IOS":0.5})");
  EXPECT_EQ(config().GetDelayMusicTime(), 0.2f);
  config().LoadAllFromServer(R"({"DEFAULT_DELAY_TIME_ANDROID":0.05})");
  EXPECT_EQ(config().GetDelayMusicTime(), 0.05f);
}

TEST_F(GameConfigTest, PlayerOffsetAddsToTheDelayWithinItsBounds) {
  // The null device of a test knows no output delay: the configured one stands in.
  UserLocalData& user = *UserLocalData::Instance();
  const struct {
    int stored;
    int read;
  } cases[] = {{0, 0}, {40, 40}, {-120, -120}, {300, 300}, {301, 300}, {-5000, -300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    engine::PlayerPrefs::SetInt(user.audio_offset_ms, c.stored);
    EXPECT_EQ(user.AudioOffsetMs(), c.read);
    EXPECT_NEAR(config().GetDelayMusicTime(), 0.2 + c.read / 1000.0, 1e-6);
  }
  user.AudioOffsetMs(-999);  // stored within bounds too
  EXPECT_EQ(engine::PlayerPrefs::GetInt(user.audio_offset_ms, 0), -300);
}

class VietnameseDeviceTest : public GameConfigTest {
 protected:
  VietnameseDeviceTest() : GameConfigTest("Vietnamese") {}
};

TEST_F(VietnameseDeviceTest, TextsComeOutInVietnamese) {
  EXPECT_EQ(config().countryCode, "Vietnamese");
  EXPECT_EQ(config().buttonYesString, "Có");
  EXPECT_EQ(config().confirmPopupTilesString, "Xác nhận");
  EXPECT_EQ(config().GetGameString(GS::HOLD_AND_DRAG), "Giữ - Di Chuyển");
}

}  // namespace
}  // namespace kelvora
