// SPDX-License-Identifier: MIT
// Where the service keeps song audio and uploads: a folder, for one server, or the database, for
// several servers that share no folder. Upload records live in the database either way, so every
// server sharing it answers an upload's status alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/result.h"
#include "server/storage/store.h"

namespace kelvora::server {

class FileStore {
 public:
  virtual ~FileStore() = default;
  virtual bool inDatabase() const = 0;

  // The size of the file `name` ("audio/<id>.mp3", "uploads/<player>/<id>.png"; names are made
  // of checked safe ids), nullopt when there is none.
  virtual Result<std::optional<std::uint64_t>> Size(Store& store, const std::string& name) const = 0;
  // Bytes [offset, offset + length) of the file, clipped at its end.
  virtual Result<std::string> Read(Store& store, const std::string& name, std::uint64_t offset,
                                   std::uint64_t length) const = 0;
  // Stores an upload's bytes whole under `name` and records it; a file is never seen part-written.
  virtual Result<Store::UploadOutcome> StoreUpload(Store& store, const std::string& name, const std::string& playerId,
                                                   const std::string& uploadId, std::string_view bytes, std::int64_t at,
                                                   std::int64_t maxPerPlayer) const = 0;
};

std::shared_ptr<FileStore> MakeFolderFileStore(std::string folder);
std::shared_ptr<FileStore> MakeDatabaseFileStore();

}  // namespace kelvora::server
