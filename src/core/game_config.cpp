// SPDX-License-Identifier: MIT
#include "core/game_config.h"

#include <fmt/format.h>

#include "engine/app/application.h"
#include "engine/audio/audio_system.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/json/field_table.h"
#include "player/user_local_data.h"

namespace kelvora {

namespace {

using GS = GameConfig::GAME_STRING;

constexpr std::array<std::string_view, 23> kGameStringNames = {
    "LOADING_TEXT_1",       "LOADING_TEXT_2",          "NOTICE_RATE_LIKE",
    "NOTICE_RATE_DONT_LIKE", "NOTICE_RATE_ENJOY",      "BUTTON_YES",
    "BUTTON_NO",            "HOLD_AND_DRAG",           "TAB_ALL_SONG",
    "TAB_FAVORITE",         "FIND_SONG",               "NOTICE_FAVORITE_SONG",
    "NOTICE_NO_FAVORITE_SONG", "UNLOCK_BY_ADS",        "UNLOCK_BY_COIN",
    "NOTICE_NOT_ENOUGH_COIN", "CONFIRM_POPUP_TITLE",   "NOTICE_NETWORK_ERROR",
    "NOTICE_ADD_FAVORITE_SONG", "NOTICE_REMOVE_FAVORITE_SONG", "BUTTON_CONTINUE",
    "BUTTON_NO_THANKS",     "NOTICE_DOWNLOAD_SONG",
};

const engine::json::FieldTable<GameConfig>& Fields() {
  using engine::json::FieldTable;
  // The cached text fields are left out: LoadGameString rewrites them after every overwrite, so a
  // value sent for one could never last. The segment tables are never remote.
  static const FieldTable<GameConfig> table = [] {
    FieldTable<TMVChangeLaneConfig> lane;
    lane.Add("exp_from", &TMVChangeLaneConfig::exp_from)
        .Add("exp_to", &TMVChangeLaneConfig::exp_to)
        .Add("time_change_4_lane", &TMVChangeLaneConfig::time_change_4_lane)
        .Add("time_change_3_lane", &TMVChangeLaneConfig::time_change_3_lane)
        .Add("time_change_2_lane", &TMVChangeLaneConfig::time_change_2_lane)
        .Add("time_change_1_lane", &TMVChangeLaneConfig::time_change_1_lane);
    FieldTable<GameString> text;
    text.Add("key", &GameString::key).Add("en", &GameString::en).Add("vn", &GameString::vn);

    FieldTable<GameConfig> t;
    t.Add("MAIN_GAME_ID", &GameConfig::MAIN_GAME_ID)
        .Add("MAIN_GAME_NAME", &GameConfig::MAIN_GAME_NAME)
        .Add("GAME_URL", &GameConfig::GAME_URL)
        .Add("DEV_URL", &GameConfig::DEV_URL)
        .Add("CS_URL", &GameConfig::CS_URL)
        .Add("SHARE_TEXT", &GameConfig::SHARE_TEXT)
        .Add("request_time_out", &GameConfig::request_time_out)
        .Add("NUMBER_TIME_PLAY_GAME_TO_LOGIN_GS", &GameConfig::NUMBER_TIME_PLAY_GAME_TO_LOGIN_GS)
        .Add("NUMBER_COIN_DEFAULT", &GameConfig::NUMBER_COIN_DEFAULT)
        .Add("NUMBER_COIN_PER_STAR_ARR", &GameConfig::NUMBER_COIN_PER_STAR_ARR)
        .Add("NUMBER_COIN_UNLOCK_PER_SONG", &GameConfig::NUMBER_COIN_UNLOCK_PER_SONG)
        .Add("MAX_NUMBER_ADS_TO_UNLOCK_SONG", &GameConfig::MAX_NUMBER_ADS_TO_UNLOCK_SONG)
        .Add("MAX_NUMBER_COIN_TO_UNLOCK_SONG", &GameConfig::MAX_NUMBER_COIN_TO_UNLOCK_SONG)
        .Add("NUMBER_STAR_TO_UNLOCK_SONG", &GameConfig::NUMBER_STAR_TO_UNLOCK_SONG)
        .Add("NUMBER_SONG_LAST_UNLOCK", &GameConfig::NUMBER_SONG_LAST_UNLOCK)
        .Add("SONG_DATA_VERSION", &GameConfig::SONG_DATA_VERSION)
        .Add("NUMBER_SONG_OFFLINE", &GameConfig::NUMBER_SONG_OFFLINE)
        .Add("GAME_VERSION_NUM", &GameConfig::GAME_VERSION_NUM)
        .Add("PERCENT_STAR_1", &GameConfig::PERCENT_STAR_1)
        .Add("PERCENT_STAR_2", &GameConfig::PERCENT_STAR_2)
        .Add("PERCENT_STAR_3", &GameConfig::PERCENT_STAR_3)
        .Add("DEFAULT_DELAY_TIME_ANDROID", &GameConfig::DEFAULT_DELAY_TIME_ANDROID)
        .Add("tmv_change_lane_config", &GameConfig::tmv_change_lane_config, lane)
        .Add("max_ball_in_one_lane", &GameConfig::max_ball_in_one_lane)
        .Add("min_time_can_change_lane", &GameConfig::min_time_can_change_lane)
        .Add("MOVE_MULTI_X", &GameConfig::MOVE_MULTI_X)
        .Add("game_string_list", &GameConfig::game_string_list, text)
        .Add("countryCode", &GameConfig::countryCode)
        .Add("DEBUG", &GameConfig::DEBUG)
        .Add("AUTO_PLAY", &GameConfig::AUTO_PLAY)
        .Add("RELEASE_PHASE", &GameConfig::RELEASE_PHASE)
        .Add("GAME_NAME", &GameConfig::GAME_NAME)
        .Add("NUMBER_COIN_PER_STAR", &GameConfig::NUMBER_COIN_PER_STAR)
        .Add("NUMBER_ADS_TO_UNLOCK_SONG", &GameConfig::NUMBER_ADS_TO_UNLOCK_SONG)
        .Add("NUMBER_REVIVAL_TIME", &GameConfig::NUMBER_REVIVAL_TIME)
        .Add("DEFAULT_DELAY_TIME_IOS", &GameConfig::DEFAULT_DELAY_TIME_IOS);
    return t;
  }();
  return table;
}

}  // namespace

std::string_view GameConfig::NameOf(GAME_STRING type) {
  const auto i = static_cast<std::size_t>(type);
  return i < kGameStringNames.size() ? kGameStringNames[i] : std::string_view{};
}

std::vector<GameString> GameConfig::DefaultGameStrings() {
  // Rows in the order they are added; the enumeration values are not in this order.
  return {
      {"LOADING_TEXT_1", "For best experience use\nheadphone", "Sử dụng tai nghe để có\ntrải nghiệm tốt nhất!"},
      {"LOADING_TEXT_2", "Connect internet to load quick \nand update new songs",
       "Kết nối mạng để có\nnhững bài hát mới nhất!"},
      {"NOTICE_RATE_LIKE", "How about a rating on Store, then?",
       "Thế hãy viết nhận xét hoặc tên bài hát bạn yêu cầu nhé?"},
      {"NOTICE_RATE_DONT_LIKE", "Would you mind giving us some feedback?", "Bạn có góp ý gì không?"},
      {"NOTICE_RATE_ENJOY", "Enjoying this game?", "Bạn có thích game này hay cần yêu cầu bài hát không?"},
      {"BUTTON_YES", "Yes", "Có"},
      {"BUTTON_NO", "No", "Không"},
      {"HOLD_AND_DRAG", "Hold & Drag", "Giữ - Di Chuyển"},
      {"TAB_ALL_SONG", "All Songs", "Tất Cả"},
      {"TAB_FAVORITE", "Favorite", "Yêu Thích"},
      {"FIND_SONG", "Find Song", "Tìm Kiếm"},
      {"NOTICE_FAVORITE_SONG", "All songs you love here", "Những bài hát yêu thích của bạn"},
      {"NOTICE_NO_FAVORITE_SONG", "You don't have favourite song now!", "Không có bài hát yêu thích nào"},
      {"UNLOCK_BY_ADS",
       "Do you want to unlock song by watch a video ads? \n{0} ads left to fully unlock this song!\nYou can play "
       "this song after the ads!",
       "Bạn có muốn mở khoá bài hát bằng quảng cáo?\nCòn {0} quảng cáo nữa để mở khoá hoàn toàn.\nBạn có thể chơi "
       "bài này sau khi xem quảng cáo!"},
      {"UNLOCK_BY_COIN",
       "Do you want to fully unlock this song with {0} coins?\nAfter unlock, you can play this song anytime you "
       "want!",
       "Bạn có muốn mở khoá bài hát với {0} xu.\nBạn có thể chơi bài hát này sau khi mở khoá!"},
      {"NOTICE_NOT_ENOUGH_COIN", "Not enough coin to unlock this song! Try video ads button",
       "Không đủ xu để mở khoá bài hát này, vui lòng thử mở khoá bằng quảng cáo!"},
      {"NOTICE_NETWORK_ERROR", "Network connection error, Please try it later!",
       "Mạng làm sao thế nhể, vui lòng thử lại sau!"},
      {"CONFIRM_POPUP_TITLE", "Confirm", "Xác nhận"},
      {"BUTTON_CONTINUE", "Continue", "Tiếp tục"},
      {"BUTTON_NO_THANKS", "No, thanks", "Không, cảm ơn"},
      {"NOTICE_ADD_FAVORITE_SONG", "Add favorite song success!", "Đã thêm vào bài hát yêu thích!"},
      {"NOTICE_REMOVE_FAVORITE_SONG", "Remove favorite song success!", "Đã xoá khỏi bài hát yêu thích!"},
      {"NOTICE_DOWNLOAD_SONG", "Downloading songs from server! Please wait...",
       "Đang tải bài hát! Bạn vui lòng đợi một lát..."},
  };
}

void GameConfig::OnCreated() {
  GAME_URL = std::string(kStorePagePrefix) + engine::Application::identifier();
  SHARE_TEXT = "Come play this game : " + MAIN_GAME_NAME;
  countryCode = engine::SystemInfo::systemLanguage();
  // The player's own choice in the settings wins over the device's.
  if (const UserLocalData* user = UserLocalData::Instance(); user && !user->PlayerLanguage().empty()) {
    countryCode = user->PlayerLanguage();
  }
  LoadGameString();
}

const GameConfig& GameConfig::Current() {
  if (const GameConfig* config = Instance()) return *config;
  // Kept per runtime, as the instance is; never placed in a scene.
  struct BuiltIn {
    GameConfig config;
    BuiltIn() { config.LoadGameString(); }
  };
  return engine::Runtime::Get().Slot<BuiltIn>().config;
}

std::string GameConfig::GetGameString(GAME_STRING type) const {
  const std::string_view name = NameOf(type);
  if (name.empty()) return {};
  for (const GameString& row : game_string_list) {
    if (row.key == name) return Localised(row);
  }
  return {};
}

std::string GameConfig::Localised(const GameString& text) const {
  // Exact, case-sensitive: "Vn" or "vi" read as English.
  const bool vietnamese = countryCode == "vn" || countryCode == "VN" || countryCode == "Vietnamese";
  return vietnamese ? text.vn : text.en;
}

void GameConfig::LoadGameString() {
  buttonYesString = GetGameString(GS::BUTTON_YES);
  buttonNoString = GetGameString(GS::BUTTON_NO);
  buttonNoThanksString = GetGameString(GS::BUTTON_NO_THANKS);
  buttonContinue = GetGameString(GS::BUTTON_CONTINUE);
  noticeRateLike = GetGameString(GS::NOTICE_RATE_LIKE);
  noticeRateDontLike = GetGameString(GS::NOTICE_RATE_DONT_LIKE);
  noticeRateEnjoy = GetGameString(GS::NOTICE_RATE_ENJOY);
  noticeFavoriteSong = GetGameString(GS::NOTICE_FAVORITE_SONG);
  noticeNoFavoriteSong = GetGameString(GS::NOTICE_NO_FAVORITE_SONG);
  noticeUnlockByAds = GetGameString(GS::UNLOCK_BY_ADS);
  noticeUnlockByCoin = GetGameString(GS::UNLOCK_BY_COIN);
  noticeNotEnoughCoin = GetGameString(GS::NOTICE_NOT_ENOUGH_COIN);
  noticeNetworkError = GetGameString(GS::NOTICE_NETWORK_ERROR);
  confirmPopupTilesString = GetGameString(GS::CONFIRM_POPUP_TITLE);
  noticeAddFavoriteSong = GetGameString(GS::NOTICE_ADD_FAVORITE_SONG);
  noticeRemoveFavoriteSong = GetGameString(GS::NOTICE_REMOVE_FAVORITE_SONG);
  noticeDownloadingSong = GetGameString(GS::NOTICE_DOWNLOAD_SONG);
}

void GameConfig::LoadAllFromServer(std::string_view config) {
  auto report = Fields().OverwriteFromText(*this, config);
  if (!report) {
    engine::Debug::LogError("GameConfig::LoadAllFromServer: the configuration is not a JSON object (" +
                            report.error().message + ")");
    return;
  }
  for (const std::string& name : report->wrongType)
    engine::Debug::LogWarning("GameConfig::LoadAllFromServer: ignored " + name + ", a value of the wrong type");
  LoadGameString();
}

void GameConfig::SetPlayerCountryCodeFromServer(const std::string& code) { countryCode = code; }

float GameConfig::GetDelayMusicTime() const {
  const engine::AudioSystem* audio = engine::AudioSystem::Current();
  const std::optional<double> device = audio ? audio->outputDelay() : std::nullopt;
  const double delay = device ? *device : DEFAULT_DELAY_TIME_ANDROID;
  const UserLocalData* user = UserLocalData::Instance();
  const int offsetMs = user ? user->AudioOffsetMs() : 0;
  return static_cast<float>(delay + offsetMs / 1000.0);
}

std::string LocalisedText(const char* en, const char* vn) {
  return GameConfig::Current().Localised(GameString{"", en, vn});
}

}  // namespace kelvora
