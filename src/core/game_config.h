// SPDX-License-Identifier: MIT
// GameConfig: every tunable number and interface text of the game, built-in defaults overwritten
// once per run by the remote configuration; owns the Vietnamese/English text table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_string.h"
#include "core/singleton.h"
#include "game/tmv_change_lane_config.h"

namespace kelvora {

class GameConfig : public Singleton<GameConfig> {
 public:
  // The name of each value is the key of its text row.
  enum class GAME_STRING {
    LOADING_TEXT_1 = 0,
    LOADING_TEXT_2 = 1,
    NOTICE_RATE_LIKE = 2,
    NOTICE_RATE_DONT_LIKE = 3,
    NOTICE_RATE_ENJOY = 4,
    BUTTON_YES = 5,
    BUTTON_NO = 6,
    HOLD_AND_DRAG = 7,
    TAB_ALL_SONG = 8,
    TAB_FAVORITE = 9,
    FIND_SONG = 10,
    NOTICE_FAVORITE_SONG = 11,
    NOTICE_NO_FAVORITE_SONG = 12,
    UNLOCK_BY_ADS = 13,
    UNLOCK_BY_COIN = 14,
    NOTICE_NOT_ENOUGH_COIN = 15,
    CONFIRM_POPUP_TITLE = 16,
    NOTICE_NETWORK_ERROR = 17,
    NOTICE_ADD_FAVORITE_SONG = 18,
    NOTICE_REMOVE_FAVORITE_SONG = 19,
    BUTTON_CONTINUE = 20,
    BUTTON_NO_THANKS = 21,
    NOTICE_DOWNLOAD_SONG = 22,
  };
  // "BUTTON_YES" for GAME_STRING::BUTTON_YES; empty for a value outside the enumeration.
  static std::string_view NameOf(GAME_STRING type);

  // The address of this app's store page is this prefix followed by the package identifier.
  static constexpr std::string_view kStorePagePrefix = "https://apps.kelvora.example/store/details?id=";

  std::string MAIN_GAME_ID;
  std::string MAIN_GAME_NAME = "Kelvora";
  std::string GAME_URL;  // built at creation
  std::string DEV_URL = "https://apps.kelvora.example/store/developer?id=Kelvora+Studio";
  std::string CS_URL = "https://social.kelvora.example/kelvora.support";
  std::string SHARE_TEXT = "Come play this game : Kelvora";  // rebuilt at creation
  int request_time_out = 20000;                              // milliseconds
  int NUMBER_TIME_PLAY_GAME_TO_LOGIN_GS = 0;
  int NUMBER_COIN_DEFAULT = 20;
  std::vector<int> NUMBER_COIN_PER_STAR_ARR = {1, 4, 9};  // element stars - 1
  int NUMBER_COIN_UNLOCK_PER_SONG = 5;
  int MAX_NUMBER_ADS_TO_UNLOCK_SONG = 4;
  int MAX_NUMBER_COIN_TO_UNLOCK_SONG = 30;
  // Rows of (exclusive bound on songs already unlocked, stars needed). Never taken from the
  // remote configuration.
  std::vector<std::array<int, 2>> NUMBER_STAR_TO_UNLOCK_SONG_BY_SEGMENT = {{1, 1}, {99999, 2}};
  int NUMBER_STAR_TO_UNLOCK_SONG = 2;
  int NUMBER_SONG_LAST_UNLOCK = 2;
  int SONG_DATA_VERSION = 6;
  int NUMBER_SONG_OFFLINE = 40;
  int GAME_VERSION_NUM = 25;
  int PERCENT_STAR_1 = 30;  // percent of song progress
  int PERCENT_STAR_2 = 60;
  int PERCENT_STAR_3 = 100;
  float DEFAULT_DELAY_TIME_ANDROID = 0.2f;  // seconds of audio output delay
  std::vector<TMVChangeLaneConfig> tmv_change_lane_config = {
      {0, 10, 2.0f, 1.7f, 1.5f, 0.6f},
      {10, 30, 1.3f, 1.1f, 0.8f, 0.4f},
      {30, 9999999, 1.0f, 0.7f, 0.4f, 0.2f},
  };
  int max_ball_in_one_lane = 6;
  float min_time_can_change_lane = 0.2f;  // seconds
  float MOVE_MULTI_X = 1.3f;
  std::vector<GameString> game_string_list = DefaultGameStrings();
  std::string countryCode = "us";  // replaced at creation by the device language

  // Carried by the configuration, read by no operation of the game.
  bool DEBUG = false;
  bool AUTO_PLAY = false;
  bool RELEASE_PHASE = true;
  std::string GAME_NAME = "Lumetta";
  int NUMBER_COIN_PER_STAR = 1;
  int NUMBER_ADS_TO_UNLOCK_SONG = 1;
  int NUMBER_REVIVAL_TIME = 5;
  float DEFAULT_DELAY_TIME_IOS = 0.02f;
  std::vector<std::array<int, 2>> NUMBER_ADS_TO_UNLOCK_SONG_BY_SEGMENT = {{1, 1}, {1, 2}, {99999, 3}};

  // Texts of the current language, refilled by LoadGameString.
  std::string buttonYesString;
  std::string buttonNoString;
  std::string buttonNoThanksString;
  std::string buttonContinue;
  std::string noticeRateLike;
  std::string noticeRateDontLike;
  std::string noticeRateEnjoy;
  std::string noticeFavoriteSong;
  std::string noticeNoFavoriteSong;
  std::string noticeUnlockByAds;   // {0} = advertisements left
  std::string noticeUnlockByCoin;  // {0} = price
  std::string noticeNotEnoughCoin;
  std::string noticeNetworkError;
  std::string confirmPopupTilesString;
  std::string noticeAddFavoriteSong;
  std::string noticeRemoveFavoriteSong;
  std::string noticeDownloadingSong;

  void OnCreated() override;

  // The configuration in force: the instance, or, when there is none (the application is
  // quitting), the built-in defaults. The one source of defaults for code that carries on
  // without an instance.
  static const GameConfig& Current();

  // A text of the game beyond the table (which the remote configuration may replace whole), in
  // the device language as the table's rows are.
  std::string Localised(const GameString& text) const;
  // The text of `type` in the current language; empty when no row has its key.
  std::string GetGameString(GAME_STRING type) const;
  void LoadGameString();
  // Overwrites the fields named in the configuration object, then reloads the texts. Text that
  // is not one JSON object changes nothing and is logged as an error.
  void LoadAllFromServer(std::string_view config);
  // Sets the language only; the cached texts follow at the next LoadGameString.
  void SetPlayerCountryCodeFromServer(const std::string& code);
  // Seconds from the song's playback position to the player hearing it: the sound device's own
  // output delay plus the player's offset. Where the device knows no delay (the null device of
  // headless runs, a device that reports nothing) DEFAULT_DELAY_TIME_ANDROID stands in for it.
  float GetDelayMusicTime() const;

  static std::vector<GameString> DefaultGameStrings();
};

// A text of the game beyond the table, in the current language (English while GameConfig is
// not there).
std::string LocalisedText(const char* en, const char* vn);

}  // namespace kelvora
