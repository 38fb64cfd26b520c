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

engine::Status ReadIds(const Json& v, std::vector<std::string>& out, const std::string& name) {
  if (!v.is_array()) return engine::Fail(name + " is not an array");
  out.clear();
  out.reserve(v.size());
  for (const Json& id : v) {
    if (!id.is_string()) return engine::Fail(name + " holds a value that is not a string");
    out.push_back(id.get<std::string>());
  }
  return engine::OkStatus();
}

}  // namespace

engine::Result<DefaultSongLists> DefaultSongLists::Parse(std::string_view text) {
  const Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return engine::Fail("not one JSON object");
  DefaultSongLists read;
  auto member = [&](const char* name) -> const Json& {
    static const Json kNull;
    auto it = j.find(name);
    return it == j.end() ? kNull : *it;
  };
  for (auto [name, into] : {std::pair{"listSongIds", &read.listSongIds},
                            std::pair{"listSongIdsDefaultUnlock", &read.listSongIdsDefaultUnlock}}) {
    if (auto status = ReadIds(member(name), *into, name); !status) return status.error();
  }
  const Json& byCountry = member("listSongIdsByCountry");
  if (!byCountry.is_object()) return engine::Fail("listSongIdsByCountry is not an object");
  for (const auto& [language, ids] : byCountry.items()) {
    auto status = ReadIds(ids, read.listSongIdsByCountry[language], "listSongIdsByCountry." + language);
    if (!status) return status.error();
  }
  return read;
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
  if (!text) {
    engine::Debug::LogError("the built-in song id tables \"SongLists\" are missing");
  } else if (auto parsed = Parse(*text)) {
    *cached = std::move(*parsed);
  } else {
    engine::Debug::LogError("the built-in song id tables \"SongLists\" are unreadable: " + parsed.error().message);
  }
  return *cached;
}

}  // namespace kelvora
