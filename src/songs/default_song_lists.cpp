// SPDX-License-Identifier: MIT
#include "songs/default_song_lists.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/resources/resources.h"

namespace kelvora {
namespace {

using Json = nlohmann::json;

bool ReadIds(const Json& v, std::vector<std::string>& out, const std::string& name, std::string* error) {
  if (!v.is_array()) {
    if (error) *error = name + " is not an array";
    return false;
  }
  out.clear();
  out.reserve(v.size());
  for (const Json& id : v) {
    if (!id.is_string()) {
      if (error) *error = name + " holds a value that is not a string";
      return false;
    }
    out.push_back(id.get<std::string>());
  }
  return true;
}

}  // namespace

bool DefaultSongLists::Parse(std::string_view text, std::string* error) {
  *this = {};
  const Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = "not one JSON object";
    return false;
  }
  DefaultSongLists read;
  auto member = [&](const char* name) -> const Json& {
    static const Json kNull;
    auto it = j.find(name);
    return it == j.end() ? kNull : *it;
  };
  if (!ReadIds(member("listSongIds"), read.listSongIds, "listSongIds", error)) return false;
  if (!ReadIds(member("listSongIdsDefaultUnlock"), read.listSongIdsDefaultUnlock, "listSongIdsDefaultUnlock", error))
    return false;
  const Json& byCountry = member("listSongIdsByCountry");
  if (!byCountry.is_object()) {
    if (error) *error = "listSongIdsByCountry is not an object";
    return false;
  }
  for (const auto& [language, ids] : byCountry.items()) {
    if (!ReadIds(ids, read.listSongIdsByCountry[language], "listSongIdsByCountry." + language, error)) return false;
  }
  *this = std::move(read);
  return true;
}

const DefaultSongLists& DefaultSongLists::BuiltIn() {
  // Built-in tables are fixed for a run; a new engine runtime is a new run.
  struct BuiltInTables {
    std::optional<DefaultSongLists> tables;
  };
  std::optional<DefaultSongLists>& cached = engine::Runtime::Get().Slot<BuiltInTables>().tables;
  if (cached) return *cached;
  cached.emplace();
  const std::optional<std::string> text = engine::Resources::LoadText("SongLists");
  std::string error;
  if (!text) {
    engine::Debug::LogError("the built-in song id tables \"SongLists\" are missing");
  } else if (!cached->Parse(*text, &error)) {
    engine::Debug::LogError("the built-in song id tables \"SongLists\" are unreadable: " + error);
  }
  return *cached;
}

}  // namespace kelvora
