// SPDX-License-Identifier: MIT
#include "engine/core/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace engine {

std::optional<std::string> ReadFile(const std::string& path, std::uint64_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > maxBytes) return std::nullopt;
  in.seekg(0);
  std::string data(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !in.read(data.data(), size)) return std::nullopt;
  return data;
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string temp = (folder / ("." + target.filename().string() + ".tmp" + std::to_string(getpid()) + "_" +
                                      std::to_string(counter++)))
                               .string();
  // The umask only narrows `mode`, so a secret's file is never readable by others.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return Fail("cannot create " + temp + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return Fail("cannot write " + temp + ": " + err);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const std::string err = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail("cannot flush " + temp + ": " + err);
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string err = std::strerror(errno);
    ::unlink(temp.c_str());
    return Fail("cannot replace " + path + ": " + err);
  }
  // Make the rename itself durable.
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  return OkStatus();
}

std::optional<int> AtomicWriteTemporaryPid(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  const auto tmp = name.rfind(".tmp");
  if (tmp == std::string_view::npos || tmp == 0) return std::nullopt;
  const std::string_view tail = name.substr(tmp + 4);
  const auto underscore = tail.find('_');
  if (underscore == 0 || underscore == std::string_view::npos || underscore + 1 == tail.size()) return std::nullopt;
  auto digits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  const std::string_view pid = tail.substr(0, underscore);
  if (!digits(pid) || !digits(tail.substr(underscore + 1)) || pid.size() > 9) return std::nullopt;
  return std::stoi(std::string(pid));
}

int RemoveStaleTemporaryFiles(const std::string& folder, int depth) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      if (depth > 0) removed += RemoveStaleTemporaryFiles(path.string(), depth - 1);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    const auto pid = AtomicWriteTemporaryPid(path.filename().string());
    if (!pid) continue;
    // A writer still running (another tool on the same folder) is left to finish.
    if (*pid == ::getpid() || ::kill(*pid, 0) == 0 || errno == EPERM) continue;
    std::error_code gone;
    if (fs::remove(path, gone)) ++removed;
  }
  return removed;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status MakeDirectories(const std::string& path, unsigned mode) {
  std::error_code ec;
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(path)) {
    made /= part;
    if (::mkdir(made.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      if (std::filesystem::is_directory(made, ec)) continue;
      return Fail(made.string() + ": " + std::strerror(errno));
    }
  }
  if (!std::filesystem::is_directory(path, ec)) return Fail(path + " is not a folder");
  return OkStatus();
}

bool IsSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace engine
