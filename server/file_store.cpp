// SPDX-License-Identifier: MIT
// The folder and database file stores.
#include "server/file_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "engine/core/file_util.h"
#include "server/crypto.h"

namespace kelvora::server {
namespace {

namespace fs = std::filesystem;

// Serves and stores files either under one folder or through Store, behind the same FileStore
// calls. The caller passes the Store into each call, so neither class holds a database of its own.
// In the folder store an upload goes from a private part file to a hard link under its final name,
// and only then to its record in Store; a file placed by this call is taken away again if the
// record is refused. The database store hands bytes and record to a single RecordUpload call.
class FolderFileStore final : public FileStore {
 public:
  explicit FolderFileStore(std::string folder) : folder_(std::move(folder)) {}
  bool inDatabase() const override { return false; }

  // A missing file, a directory and a failed lookup all come back as nullopt, never as an error.
  // The second check covers a file removed between the two calls.
  Result<std::optional<std::uint64_t>> Size(Store&, const std::string& name) const override {
    std::error_code ec;
    const fs::path file = fs::path(folder_) / name;
    if (!fs::is_regular_file(file, ec)) return std::optional<std::uint64_t>();
    const auto size = fs::file_size(file, ec);
    if (ec) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(size);
  }

  Result<std::string> Read(Store&, const std::string& name, std::uint64_t offset, std::uint64_t length) const override {
    const std::string path = (fs::path(folder_) / name).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MakeError(ErrorCode::NotFound, "no such file");
    // The whole requested length is allocated before the first read, so memory follows `length`
    // and not the file's size.
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
      // pread may return less than asked, so each round continues at offset + got. For 100 bytes
      // at offset 950 of a 1000-byte file it gets 50, then 0, and the result is cut to 50.
      const ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
  }

  Result<Store::UploadOutcome> StoreUpload(Store& store, const std::string& name, const std::string& playerId,
                                           const std::string& uploadId, std::string_view bytes, std::int64_t at,
                                           std::int64_t maxPerPlayer) const override {
    const fs::path final = fs::path(folder_) / name;
    if (!engine::MakeDirectories(final.parent_path().string(), 0700)) {
      return MakeError(ErrorCode::Internal, "upload folder could not be made");
    }
    // Written whole under a private name, then linked in: link() refuses an existing name, so
    // two posts to one address cannot both place a file, and no reader sees a partial one.
    const fs::path part = final.parent_path() / (uploadId + "." + RandomHex(8) + ".part");
    if (!engine::WriteFileAtomically(part.string(), bytes)) {
      return MakeError(ErrorCode::Internal, "upload could not be stored");
    }
    const int linked = ::link(part.c_str(), final.c_str());
    // Saved at once, because the remove below may overwrite errno.
    const int linkErrno = errno;
    std::error_code ec;
    fs::remove(part, ec);
    if (linked != 0 && linkErrno != EEXIST) return MakeError(ErrorCode::Internal, "upload could not be stored");
    if (linked != 0) {
      // Placed before: by an earlier try of this same upload (then its record may be missing)
      // or with other bytes.
      auto existing = engine::ReadFile(final.string(), bytes.size() + 1);
      if (!existing || *existing != bytes) return Store::UploadOutcome::AddressUsed;
    }
    // Recorded only once the file is in place, so a record never precedes its bytes. An identical
    // file from an earlier try also gets here, which lets a resend complete a missing record.
    auto outcome = store.RecordUpload(playerId, uploadId, bytes, at, maxPerPlayer, nullptr);
    // Only a file this call linked is removed; with linked != 0 it belongs to an earlier try and
    // stays.
    if (linked == 0 && (!outcome || *outcome == Store::UploadOutcome::LimitReached ||
                        *outcome == Store::UploadOutcome::AddressUsed)) {
      fs::remove(final, ec);
    }
    return outcome;
  }

 private:
  // Names are joined to this folder and must be relative: fs::path drops the left side when the
  // right one is absolute.
  std::string folder_;
};

class DatabaseFileStore final : public FileStore {
 public:
  bool inDatabase() const override { return true; }

  Result<std::optional<std::uint64_t>> Size(Store& store, const std::string& name) const override {
    auto file = store.FindFile(name);
    if (!file) return file.error();
    if (!*file) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>((*file)->size);
  }

  Result<std::string> Read(Store& store, const std::string& name, std::uint64_t offset,
                           std::uint64_t length) const override {
    auto file = store.FindFile(name);
    if (!file) return file.error();
    if (!*file) return MakeError(ErrorCode::NotFound, "no such file");
    return store.ReadFileRange(name, **file, offset, length);
  }

  Result<Store::UploadOutcome> StoreUpload(Store& store, const std::string& name, const std::string& playerId,
                                           const std::string& uploadId, std::string_view bytes, std::int64_t at,
                                           std::int64_t maxPerPlayer) const override {
    // The name goes along here, where the folder store passes null because its bytes are already
    // on disk.
    return store.RecordUpload(playerId, uploadId, bytes, at, maxPerPlayer, &name);
  }
};

}  // namespace

std::shared_ptr<FileStore> MakeFolderFileStore(std::string folder) {
  return std::make_shared<FolderFileStore>(std::move(folder));
}

std::shared_ptr<FileStore> MakeDatabaseFileStore() { return std::make_shared<DatabaseFileStore>(); }

}  // namespace kelvora::server
