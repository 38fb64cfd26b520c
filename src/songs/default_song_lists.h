// SPDX-License-Identifier: MIT
// The built-in song id tables, authored with the content as the "SongLists" resource and read
// once per run: the general table, the ids unlocked by the lock-state setup, and one table per
// device language.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace kelvora {

struct DefaultSongLists {
  std::vector<std::string> listSongIds;
  std::vector<std::string> listSongIdsDefaultUnlock;
  // Keyed by the platform's language name ("Vietnamese", "English").
  std::map<std::string, std::vector<std::string>> listSongIdsByCountry;

  // The tables from the resource's text, or why it is not one JSON object of id arrays.
  static engine::Result<DefaultSongLists> Parse(std::string_view text);
  // The running game's tables, loaded on first use; empty, logged, when the resource is missing.
  static const DefaultSongLists& BuiltIn();
};

}  // namespace kelvora
