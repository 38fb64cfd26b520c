// SPDX-License-Identifier: MIT
// UserLocalData: the one class that names the player's preference keys. It caches nothing: every
// read goes to the store, and every write but setCurrentTabView saves the store at once.
#pragma once

#include <string>

#include "core/singleton.h"

namespace kelvora {

class UserLocalData : public SceneSingleton<UserLocalData> {
 public:
  std::string player_coin = "player_coin";
  std::string last_song_id_play = "last_song_id_play";
  std::string is_unlock_first_song = "is_unlock_first_song";
  std::string is_unlock_first_song_local = "is_unlock_first_song_local";
  std::string player_exp = "player_exp";
  std::string audio_offset_ms = "audio_offset_ms";
  std::string player_language = "player_language";
  static constexpr int kAudioOffsetMinMs = -300;
  static constexpr int kAudioOffsetMaxMs = 300;

  // Properties: the getter reads the store (the default when absent), the setter writes and saves.
  int PlayerCoin() const;
  void PlayerCoin(int value);
  int PlayerExp() const;
  void PlayerExp(int value);
  std::string lastSongIDPlay() const;
  void lastSongIDPlay(const std::string& value);
  int IsUnlockFirstSong() const;
  void IsUnlockFirstSong(int value);
  int IsUnlockFirstSongLocal() const;
  void IsUnlockFirstSongLocal(int value);
  // Absent: GameConfig's SONG_DATA_VERSION as it is at the moment of reading.
  int SongDataVersion() const;
  void SongDataVersion(int value);
  // Milliseconds the player hears the music later (+) or earlier (−) than the sound device
  // says; kept within kAudioOffsetMinMs..kAudioOffsetMaxMs on reading and writing.
  int AudioOffsetMs() const;
  void AudioOffsetMs(int value);
  // The language the player chose in the settings ("Vietnamese" or "English"); "" until then,
  // when the device's language holds.
  std::string PlayerLanguage() const;
  void PlayerLanguage(const std::string& value);

  void SetNumberTimePlayGame(int number);
  int GetNumberTimePlayGame() const;
  void CountNumberTimePlayGame();

  void SetNumberTimePlaySongs(int number);
  int GetNumberTimePlaySongs() const;
  void CountNumberTimePlaySongs();

  void SetInitPlayerCoinStatus(int status);
  bool IsInitPlayerCoin() const;

  void SetGameConfig(const std::string& config);
  std::string GetGameConfig() const;

  void SetClickAdsID(int adsId, int clicked);
  bool IsClickAdsID(int adsId) const;

  void setBannedStatus(int banned);

  void setPushPlayerID(const std::string& playerID);
  std::string getPushPlayerID() const;

  // Sets the key without saving: it reaches storage with the next save by anyone.
  void setCurrentTabView(int tab);
  int getCurrentTabView() const;
};

}  // namespace kelvora
