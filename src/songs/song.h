// SPDX-License-Identifier: MIT
// Song: one catalogue song, the record shared by the catalogue, the screens and the game scene.
#pragma once

#include <string>

namespace kelvora {

class Song {
 public:
  std::string songName;
  std::string singer;
  std::string id;      // catalogue id; every stored per-song value is keyed by it
  std::string fileId;  // stem of the audio and level file names; empty: the id is used
  float speed_offset = 0.0f;
  bool unlock = false;  // copy of the stored lock state as last read; the store decides
  bool IsOnline = false;     // the audio counts as available without any check
  bool hasSongData = false;  // a level file may have to be fetched before play
  float timeStart = 0.0f;    // seconds into the audio where play starts
  float timeEnd = 0.0f;      // seconds; not above timeStart = the end of the audio
  int costAds = 0;
  std::string songNameUnicode;  // songName without Vietnamese accents, case kept
  std::string singerUnicode;

  Song() = default;
  Song(std::string id, std::string fileID, std::string songName, std::string singer, bool unlock, bool IsOnline);

  // Derives the two search fields again from singer and songName.
  void UpdateData();
  std::string GetFileID() const { return fileId.empty() ? id : fileId; }
  void LogInfo() const;
};

}  // namespace kelvora
