// SPDX-License-Identifier: MIT
// Admin commands: song import in one transaction, configuration, API keys.
#include "server/admin.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "engine/core/file_util.h"
#include "server/api.h"
#include "server/console.h"
#include "server/crypto.h"
#include "server/json_args.h"
#include "server/secrets_key.h"
#include "server/server.h"

namespace kelvora::server {

namespace {

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Migrated; the secrets key is read only by the commands that seal or open secrets, so the
// others work without knowing where it is.
Result<std::unique_ptr<Store>> OpenStore(const std::string& url) {
  if (!InitCrypto()) return MakeError(ErrorCode::Internal, "libsodium failed to start");
  auto db = OpenDatabase(url);
  if (!db) return MakeError(ErrorCode::InvalidArgument, db.error().message);
  // The store owns its connection; the database object only makes connections.
  return Store::Open(**db, true);
}

Result<Json> ReadJsonFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  auto text = engine::ReadFile(path.string(), maxBytes);
  if (!text) return MakeError(ErrorCode::InvalidArgument, path.string() + ": missing, unreadable or too large");
  if (!NestingWithin(*text, 64)) return MakeError(ErrorCode::InvalidArgument, path.string() + ": nested too deeply");
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return MakeError(ErrorCode::InvalidArgument, path.string() + ": not valid JSON");
  return value;
}

Result<std::vector<std::string>> ReadIdList(const Json& lists, const char* key, const std::set<std::string>& known) {
  auto it = lists.find(key);
  if (it == lists.end() || !it->is_array()) return MakeError(ErrorCode::InvalidArgument, std::string("lists.json: ") + key + " must be a list");
  std::vector<std::string> ids;
  for (const auto& id : *it) {
    if (!id.is_string() || !known.count(id.get<std::string>())) {
      return MakeError(ErrorCode::InvalidArgument, std::string("lists.json: ") + key + " names an unknown song: " + Dump(id));
    }
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// Flushes what `path` (a file or a folder) holds; a folder's flush makes its new names durable.
bool Flush(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: a filesystem without folder flushes
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// Puts `source` at `target` as a hard link when both are on one filesystem: no bytes are
// written, and the name appears whole through a rename. The shared file is never written in
// place by the backend (audio is only read; uploads are separate files). The folder's new name
// is flushed by the caller, once for all files. False when linking is not possible (another
// filesystem, permissions, a symbolic link that a hard link would copy as a link): the caller
// copies instead, and nothing is left behind.
bool LinkInto(const std::filesystem::path& source, const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(source, ec))) return false;
  // The bytes must be on disk before a database row may point at them; flushing the source
  // before linking costs nothing when it is already there.
  if (!Flush(source, 0)) return false;
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".link" +
                                                std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::create_hard_link(source, temp, ec);
  if (ec) return false;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<Store>> OpenAdminStore(const std::string& databaseUrl) { return OpenStore(databaseUrl); }

Result<ImportReport> ImportSongs(const std::string& databaseUrl, const std::string& dirText, const std::string& filesDir,
                                 const ImportOptions& options) {
  namespace fs = std::filesystem;
  const fs::path dir(dirText);
  auto songsJson = ReadJsonFile(dir / "songs.json", 16u << 20);
  if (!songsJson) return songsJson.error();
  if (!songsJson->is_array() || songsJson->size() > 10000) {
    return MakeError(ErrorCode::InvalidArgument, "songs.json must be a list of at most 10000 song descriptions");
  }
  auto store = OpenStore(databaseUrl);
  if (!store) return store.error();

  // Songs already stored keep their first import time (the upsert leaves it alone).
  const std::int64_t importedAt =
      options.markNew ? (options.now ? options.now : static_cast<std::int64_t>(std::time(nullptr))) : 0;
  ImportReport report;
  std::vector<SongRecord> songs;
  std::set<std::string> known;
  for (const auto& item : *songsJson) {
    if (!item.is_object()) return MakeError(ErrorCode::InvalidArgument, "songs.json: every entry must be an object");
    auto id = ReadId(item, "song_id", true);
    if (!id) return MakeError(ErrorCode::InvalidArgument, "songs.json: " + id.error().message);
    auto name = ReadString(item, "song_name", 0, 512);
    if (!name) return MakeError(ErrorCode::InvalidArgument, "songs.json " + *id + ": " + name.error().message);
    auto singer = ReadString(item, "singer_name", 0, 512);
    if (!singer) return MakeError(ErrorCode::InvalidArgument, "songs.json " + *id + ": " + singer.error().message);
    if (known.count(*id)) return MakeError(ErrorCode::InvalidArgument, "songs.json: song listed twice: " + *id);
    std::string fileId = *id;
    if (item.contains("file_id")) {
      auto f = ReadId(item, "file_id", false);
      if (!f) return MakeError(ErrorCode::InvalidArgument, "songs.json " + *id + ": " + f.error().message);
      fileId = *f;
    } else if (!IsSafeId(fileId, false)) {
      return MakeError(ErrorCode::InvalidArgument, "songs.json " + *id + ": file_id needed (the id has a dot)");
    }
    SongRecord song{*id, fileId, "", std::nullopt, importedAt};
    const fs::path levelPath = dir / "levels" / (*id + ".json");
    if (fs::exists(levelPath)) {
      auto level = ReadJsonFile(levelPath, 16u << 20);
      if (!level) return level.error();
      if (!level->is_object()) return MakeError(ErrorCode::InvalidArgument, levelPath.string() + ": level must be an object");
      song.level = Dump(*level);
      ++report.levels;
    }
    Json description = item;
    description["file_id"] = fileId;
    if (!description.contains("singer")) description["singer"] = *singer;
    if (!description.contains("has_song_data") || !description["has_song_data"].is_boolean()) {
      description["has_song_data"] = song.level.has_value();
    }
    song.description = Dump(description);
    known.insert(*id);
    songs.push_back(std::move(song));
  }

  std::optional<SongLists> lists;
  if (fs::exists(dir / "lists.json")) {
    auto listsJson = ReadJsonFile(dir / "lists.json", 64u << 20);
    if (!listsJson) return listsJson.error();
    if (!listsJson->is_object()) return MakeError(ErrorCode::InvalidArgument, "lists.json must be an object");
    auto version = ReadInt(*listsJson, "version", 0);
    if (!version) return MakeError(ErrorCode::InvalidArgument, "lists.json: " + version.error().message);
    // Ids already in the database count as known, so a later import may list earlier songs.
    for (const auto& id : (*listsJson)["all"].is_array() ? (*listsJson)["all"] : Json::array()) {
      if (id.is_string() && !known.count(id.get<std::string>()) && IsSafeId(id.get<std::string>(), true)) {
        auto found = (*store)->FindSong(id.get<std::string>());
        if (!found) return found.error();
        if (*found) known.insert(id.get<std::string>());
      }
    }
    for (const auto& id : (*listsJson)["new"].is_array() ? (*listsJson)["new"] : Json::array()) {
      if (id.is_string() && !known.count(id.get<std::string>()) && IsSafeId(id.get<std::string>(), true)) {
        auto found = (*store)->FindSong(id.get<std::string>());
        if (!found) return found.error();
        if (*found) known.insert(id.get<std::string>());
      }
    }
    auto all = ReadIdList(*listsJson, "all", known);
    if (!all) return all.error();
    auto fresh = ReadIdList(*listsJson, "new", known);
    if (!fresh) return fresh.error();
    lists = SongLists{*version, Dump(Json(*all)), Dump(Json(*fresh))};
    report.listVersion = *version;
  }

  // Audio first: a file placed is harmless if the database step fails, and the rows then never
  // point at a file that is not there.
  const fs::path audioOut = fs::path(filesDir) / "audio";
  std::string error;
  std::set<std::string> placed;
  for (const auto& song : songs) {
    const fs::path source = dir / "audio" / (song.fileId + ".mp3");
    if (placed.count(song.fileId) || !fs::exists(source)) continue;
    if (options.filesInDatabase) {
      // One transaction per file: the song rows below only point at files already whole.
      auto bytes = engine::ReadFile(source.string(), 256u << 20);
      if (!bytes) return MakeError(ErrorCode::InvalidArgument, source.string() + ": unreadable or too large");
      const std::int64_t at = options.now ? options.now : static_cast<std::int64_t>(std::time(nullptr));
      if (auto s = (*store)->PutFile("audio/" + song.fileId + ".mp3", *bytes, at); !s) return s.error();
      placed.insert(song.fileId);
      ++report.audioFiles;
      continue;
    }
    if (auto made = engine::MakeDirectories(audioOut.string(), 0700); !made) {
      return MakeError(ErrorCode::Internal, made.error().message);
    }
    const fs::path target = audioOut / (song.fileId + ".mp3");
    if (LinkInto(source, target)) {
      ++report.audioLinked;
    } else {
      auto bytes = engine::ReadFile(source.string(), 256u << 20);
      if (!bytes) return MakeError(ErrorCode::InvalidArgument, source.string() + ": unreadable or too large");
      if (auto written = engine::WriteFileAtomically(target.string(), *bytes); !written) {
        return MakeError(ErrorCode::Internal, written.error().message);
      }
    }
    placed.insert(song.fileId);
    ++report.audioFiles;
  }
  if (report.audioLinked > 0 && !Flush(audioOut, O_DIRECTORY)) {
    return MakeError(ErrorCode::Internal, "cannot flush " + audioOut.string() + ": " + std::strerror(errno));
  }

  Status status = (*store)->Transaction([&]() -> Status {
    std::int64_t position = 0;
    for (const auto& song : songs) {
      if (auto s = (*store)->PutSong(song, position++); !s) return s;
    }
    if (lists) return (*store)->PutSongLists(*lists);
    return OkStatus();
  });
  if (!status) return status.error();
  report.songs = static_cast<int>(songs.size());
  return report;
}

Result<std::string> CreateOperatorAccount(const std::string& databaseUrl, const std::string& name) {
  auto store = OpenStore(databaseUrl);
  if (!store) return store.error();
  return CreateOperator(**store, name, static_cast<std::int64_t>(std::time(nullptr)));
}

Status SetConfig(const std::string& databaseUrl, const std::string& file) {
  auto config = ReadJsonFile(file, 4u << 20);
  if (!config) return config.error();
  if (!config->is_object()) return MakeError(ErrorCode::InvalidArgument, file + ": the configuration must be a JSON object");
  auto store = OpenStore(databaseUrl);
  if (!store) return store.error();
  return (*store)->PutSetting("config", Dump(*config));
}

Result<std::pair<std::string, std::string>> CreateApiKey(const std::string& databaseUrl, const std::string& secretsKeyFile) {
  auto store = OpenStore(databaseUrl);
  if (!store) return store.error();
  auto key = LoadSecretsKey(secretsKeyFile, databaseUrl, **store);
  if (!key) return key.error();
  std::pair<std::string, std::string> pair{RandomAlnum(12), RandomAlnum(32)};
  if (auto s = (*store)->InsertApiKey(pair.first, SealSecret(*key, pair.second), Now()); !s) return s.error();
  return pair;
}

Result<std::vector<ApiKeyInfo>> ListApiKeys(const std::string& databaseUrl) {
  auto store = OpenStore(databaseUrl);
  if (!store) return store.error();
  return (*store)->ListApiKeys();
}

bool IsDevicePassword(const std::string& text) {
  return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<ClientCredentials> CreateClientCredentials(const std::string& databaseUrl, const std::string& publicUrl,
                                                  const std::optional<std::string>& devicePassword,
                                                  const std::string& secretsKeyFile) {
  if (publicUrl.rfind("http://", 0) != 0 && publicUrl.rfind("https://", 0) != 0) {
    return MakeError(ErrorCode::InvalidArgument, "the public URL must start with http:// or https://");
  }
  if (devicePassword && !IsDevicePassword(*devicePassword)) {
    return MakeError(ErrorCode::InvalidArgument, "the device password must be three decimal digits");
  }
  auto store = OpenStore(databaseUrl);
  if (!store) return store.error();
  ClientCredentials c;
  c.url = publicUrl;
  while (c.url.size() > 8 && c.url.back() == '/') c.url.pop_back();
  if (devicePassword) {
    if (auto s = (*store)->PutSetting("device_password", *devicePassword); !s) return s.error();
    c.devicePassword = *devicePassword;
  } else {
    const std::string fresh = std::to_string(100 + std::stoul(RandomHex(4), nullptr, 16) % 900);
    auto stored = (*store)->PutSettingOnce("device_password", fresh);
    if (!stored) return stored.error();
    c.devicePassword = *stored;
  }
  auto pair = CreateApiKey(databaseUrl, secretsKeyFile);
  if (!pair) return pair.error();
  c.apiKey = pair->first;
  c.apiSecret = pair->second;
  return c;
}

Status WriteClientCredentials(const std::string& path, const ClientCredentials& c) {
  const Json file = {{"url", c.url}, {"api_key", c.apiKey}, {"api_secret", c.apiSecret}, {"device_password", c.devicePassword}};
  if (auto written = engine::WriteFileAtomically(path, file.dump(2) + "\n", 0600); !written) {
    return MakeError(ErrorCode::InvalidArgument, written.error().message);
  }
  return OkStatus();
}

}  // namespace kelvora::server
