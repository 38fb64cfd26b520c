// SPDX-License-Identifier: MIT
#include "player/user_local_data.h"

#include <algorithm>

#include "core/game_config.h"
#include "engine/prefs/player_prefs.h"

namespace kelvora {

namespace {

using engine::PlayerPrefs;

void SaveInt(const std::string& key, int value) {
  PlayerPrefs::SetInt(key, value);
  PlayerPrefs::Save();
}

void SaveString(const std::string& key, const std::string& value) {
  PlayerPrefs::SetString(key, value);
  PlayerPrefs::Save();
}

}  // namespace

int UserLocalData::PlayerCoin() const { return PlayerPrefs::GetInt(player_coin, 0); }
void UserLocalData::PlayerCoin(int value) { SaveInt(player_coin, value); }

int UserLocalData::PlayerExp() const { return PlayerPrefs::GetInt(player_exp, 0); }
void UserLocalData::PlayerExp(int value) { SaveInt(player_exp, value); }

std::string UserLocalData::lastSongIDPlay() const { return PlayerPrefs::GetString(last_song_id_play, ""); }
void UserLocalData::lastSongIDPlay(const std::string& value) { SaveString(last_song_id_play, value); }

int UserLocalData::IsUnlockFirstSong() const { return PlayerPrefs::GetInt(is_unlock_first_song, 0); }
void UserLocalData::IsUnlockFirstSong(int value) { SaveInt(is_unlock_first_song, value); }

int UserLocalData::IsUnlockFirstSongLocal() const { return PlayerPrefs::GetInt(is_unlock_first_song_local, 0); }
void UserLocalData::IsUnlockFirstSongLocal(int value) { SaveInt(is_unlock_first_song_local, value); }

int UserLocalData::SongDataVersion() const {
  return PlayerPrefs::GetInt("song_data_version", GameConfig::Current().SONG_DATA_VERSION);
}
void UserLocalData::SongDataVersion(int value) { SaveInt("song_data_version", value); }

int UserLocalData::AudioOffsetMs() const {
  return std::clamp(PlayerPrefs::GetInt(audio_offset_ms, 0), kAudioOffsetMinMs, kAudioOffsetMaxMs);
}
void UserLocalData::AudioOffsetMs(int value) {
  SaveInt(audio_offset_ms, std::clamp(value, kAudioOffsetMinMs, kAudioOffsetMaxMs));
}

std::string UserLocalData::PlayerLanguage() const { return PlayerPrefs::GetString(player_language, ""); }
void UserLocalData::PlayerLanguage(const std::string& value) { SaveString(player_language, value); }

void UserLocalData::SetNumberTimePlayGame(int number) { SaveInt("number_time_play_game", number); }
int UserLocalData::GetNumberTimePlayGame() const { return PlayerPrefs::GetInt("number_time_play_game", 0); }
void UserLocalData::CountNumberTimePlayGame() { SetNumberTimePlayGame(GetNumberTimePlayGame() + 1); }

void UserLocalData::SetNumberTimePlaySongs(int number) { SaveInt("number_time_play_song", number); }
int UserLocalData::GetNumberTimePlaySongs() const { return PlayerPrefs::GetInt("number_time_play_song", 0); }
void UserLocalData::CountNumberTimePlaySongs() { SetNumberTimePlaySongs(GetNumberTimePlaySongs() + 1); }

void UserLocalData::SetInitPlayerCoinStatus(int status) { SaveInt("init_player_coin_status", status); }
bool UserLocalData::IsInitPlayerCoin() const { return PlayerPrefs::GetInt("init_player_coin_status", 0) > 0; }

void UserLocalData::SetGameConfig(const std::string& config) { SaveString("game_config", config); }
std::string UserLocalData::GetGameConfig() const { return PlayerPrefs::GetString("game_config", ""); }

void UserLocalData::SetClickAdsID(int adsId, int clicked) { SaveInt("click_ads_" + std::to_string(adsId), clicked); }
bool UserLocalData::IsClickAdsID(int adsId) const {
  return PlayerPrefs::GetInt("click_ads_" + std::to_string(adsId), 0) != 0;
}

void UserLocalData::setBannedStatus(int banned) { SaveInt("is_banned", banned); }

void UserLocalData::setPushPlayerID(const std::string& playerID) { SaveString("one_signal_player_id", playerID); }
std::string UserLocalData::getPushPlayerID() const {
  return PlayerPrefs::HasKey("one_signal_player_id") ? PlayerPrefs::GetString("one_signal_player_id", "") : "";
}

void UserLocalData::setCurrentTabView(int tab) { PlayerPrefs::SetInt("current_tab_view", tab); }
int UserLocalData::getCurrentTabView() const { return PlayerPrefs::GetInt("current_tab_view", 1); }

}  // namespace kelvora
