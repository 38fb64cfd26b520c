// SPDX-License-Identifier: MIT
#include "core/data_io_manager.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <variant>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/serial/nrbf.h"

namespace kelvora {

DataIOManager DataIOManager::ins;

namespace {

// List files hold song ids and a few queued events; anything far larger is not ours.
constexpr std::uint64_t kMaxFileBytes = 64ull << 20;

// A key becomes a file name: separators or NUL would let it reach outside the data folder.
bool IsSafeKey(std::string_view key) { return key.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos; }

}  // namespace

std::string DataIOManager::FilePath(std::optional<std::string_view> key) {
  const std::string& folder = engine::Application::persistentDataPath();
  if (!key) return folder + "/gamedata.dat";
  return folder + "/" + std::string(*key) + ".dat";
}

template <ListStoreObject T>
engine::Status DataIOManager::Save(const T& object, std::optional<std::string_view> key) {
  if (key && !IsSafeKey(*key)) return engine::Fail("list store key is not a plain file name: " + std::string(*key));
  return SaveToFile(object, FilePath(key));
}

template <ListStoreObject T>
engine::Status DataIOManager::SaveToFile(const T& object, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if constexpr (std::is_same_v<T, std::vector<std::string>>)
    bytes = engine::serial::EncodeStringList(object);
  else
    bytes = engine::serial::EncodeSingleArrayList(object);
  // Replaced whole through a temporary file: a crash mid-write leaves the previous list intact.
  return engine::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

template <ListStoreObject T>
std::optional<T> DataIOManager::Load(std::optional<std::string_view> key) {
  if (key && !IsSafeKey(*key)) return std::nullopt;
  return LoadFromFile<T>(FilePath(key));
}

template <ListStoreObject T>
std::optional<T> DataIOManager::LoadFromFile(const std::string& path) {
  const std::optional<std::string> content = engine::ReadFile(path, kMaxFileBytes);
  if (!content) return std::nullopt;
  const auto decoded = engine::serial::Decode(
      std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size()));
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (const auto* list = std::get_if<engine::serial::StringList>(&decoded)) return list->items;
  } else {
    if (const auto* list = std::get_if<engine::serial::SingleArrayList>(&decoded)) return list->items;
  }
  return std::nullopt;
}

template engine::Status DataIOManager::Save(const std::vector<std::string>&, std::optional<std::string_view>);
template engine::Status DataIOManager::Save(const std::vector<float>&, std::optional<std::string_view>);
template engine::Status DataIOManager::SaveToFile(const std::vector<std::string>&, const std::string&);
template engine::Status DataIOManager::SaveToFile(const std::vector<float>&, const std::string&);
template std::optional<std::vector<std::string>> DataIOManager::Load(std::optional<std::string_view>);
template std::optional<std::vector<float>> DataIOManager::Load(std::optional<std::string_view>);
template std::optional<std::vector<std::string>> DataIOManager::LoadFromFile(const std::string&);
template std::optional<std::vector<float>> DataIOManager::LoadFromFile(const std::string&);

void DataIOManager::DeleteAll() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(engine::Application::persistentDataPath(), ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string path = entry.path().string();
    engine::Debug::Log("File :: " + path);
    // The name, not the whole path: a data folder whose own path holds ".dat" must not lose the
    // preference store and the downloads along with the lists.
    if (entry.path().filename().string().find(".dat") == std::string::npos) continue;
    fs::remove(entry.path(), ec);
  }
}

}  // namespace kelvora
