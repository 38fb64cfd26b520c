// SPDX-License-Identifier: MIT
// DataIOManager: whole lists stored by key, one [MS-NRBF] file per key in the persistent data
// folder. Two shapes are stored: a typed list of strings, and an untyped list of single floats.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/result.h"

namespace kelvora {

// std::vector<std::string> is a List<string>; std::vector<float> an ArrayList of boxed singles.
template <class T>
concept ListStoreObject = std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, std::vector<float>>;

class DataIOManager {
 public:
  static DataIOManager& GetInstance() { return ins; }

  // The file of `key`: the persistent data folder, "/", the key and ".dat"; "gamedata.dat" there
  // without a key.
  static std::string FilePath(std::optional<std::string_view> key);

  // Replaces the key's file with `object` (a key that would leave the data folder is refused).
  template <ListStoreObject T>
  engine::Status Save(const T& object, std::optional<std::string_view> key = std::nullopt);
  // Save to a file named by FilePath. Any thread.
  template <ListStoreObject T>
  static engine::Status SaveToFile(const T& object, const std::string& path);

  // The key's list, or null when the file is missing, unreadable, damaged or of the other shape.
  // Bytes after the stored record are ignored. Never creates a file.
  template <ListStoreObject T>
  std::optional<T> Load(std::optional<std::string_view> key = std::nullopt);
  // Load from a file named by FilePath. Any thread.
  template <ListStoreObject T>
  static std::optional<T> LoadFromFile(const std::string& path);

  // Deletes every file directly in the persistent data folder whose name contains ".dat".
  void DeleteAll();

 private:
  DataIOManager() = default;
  static DataIOManager ins;
};

}  // namespace kelvora
