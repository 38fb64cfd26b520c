// SPDX-License-Identifier: MIT
#include "songs/song.h"

#include <utility>

#include "core/string_utils.h"
#include "engine/core/debug.h"

namespace kelvora {

Song::Song(std::string id, std::string fileID, std::string songName, std::string singer, bool unlock, bool IsOnline)
    : songName(std::move(songName)),
      singer(std::move(singer)),
      id(std::move(id)),
      fileId(std::move(fileID)),
      unlock(unlock),
      IsOnline(IsOnline) {
  UpdateData();
}

void Song::UpdateData() {
  singerUnicode = StringUtils::ConvertStringToUnUnicode(singer);
  songNameUnicode = StringUtils::ConvertStringToUnUnicode(songName);
}

void Song::LogInfo() const {
  auto b = [](bool v) { return v ? "True" : "False"; };
  engine::Debug::Log("id :: " + id + " - fileID :: " + fileId + " - songName :: " + songName + " - singer :: " + singer +
                     " - unlock :: " + b(unlock) + " - isOnline :: " + b(IsOnline) + " - hasSongData :: " +
                     b(hasSongData));
}

}  // namespace kelvora
