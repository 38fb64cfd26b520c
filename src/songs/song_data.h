// SPDX-License-Identifier: MIT
// SongData: the built-in "SongData" asset, the list of songs that ship with the game. Its records
// are shared: the catalogue holds these very objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "songs/song.h"

namespace kelvora {

class SongData {
 public:
  std::vector<std::shared_ptr<Song>> listSong;

  // Content tools.
  void ClearData() { listSong.clear(); }
  void AddSong(const std::string& name, const std::string& fileName, const std::string& singer, const std::string& id);

  // Largest asset text read: room for a catalogue of some 250,000 songs.
  static constexpr std::size_t kMaxTextBytes = 64u << 20;

  // The asset from its text, {"listSong": [records with Song's field names]}, or why the text is
  // not such an object or is over kMaxTextBytes.
  static engine::Result<std::shared_ptr<SongData>> FromText(std::string_view text);
  // The built-in "SongData" resource; null, logged, when it is missing or not a song list.
  static std::shared_ptr<SongData> LoadBuiltIn();
};

}  // namespace kelvora
