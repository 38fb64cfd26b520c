// SPDX-License-Identifier: MIT
// ListSongController: the song list screen. Its built-in id tables are class-wide and come from
// the content's "SongLists" resource.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "songs/default_song_lists.h"

namespace kelvora {

class ListSongController : public engine::Component {
 public:
  // The general default table: international songs first, then Vietnamese ones.
  static const std::vector<std::string>& listSongIds() { return DefaultSongLists::BuiltIn().listSongIds; }
  // The ids the lock-state setup unlocks: the first entry of the general table.
  static const std::vector<std::string>& listSongIdsDefaultUnlock() {
    return DefaultSongLists::BuiltIn().listSongIdsDefaultUnlock;
  }
  // Language name -> default table for devices in that language.
  static const std::map<std::string, std::vector<std::string>>& listSongIdsByCountry() {
    return DefaultSongLists::BuiltIn().listSongIdsByCountry;
  }
};

}  // namespace kelvora
