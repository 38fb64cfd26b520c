// SPDX-License-Identifier: MIT
#include "server/secrets_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/core/file_util.h"
#include "server/crypto.h"

namespace kelvora::server {

namespace {

namespace fs = std::filesystem;

Error KeyError(const std::string& path, const std::string& what) {
  return MakeError(ErrorCode::Internal, "secrets key " + path + ": " + what);
}

// Writes a new key to `path` unless one is there already (another server starting at the same
// moment made it): written under a temporary name, then linked, so no reader sees half a key.
Result<bool> MakeKeyFile(const std::string& path) {
  const fs::path target(path);
  if (target.has_parent_path()) {
    if (auto made = engine::MakeDirectories(target.parent_path().string(), 0700); !made) {
      return KeyError(path, "cannot make its folder: " + made.error().message);
    }
  }
  const std::string temp = path + ".new" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return KeyError(path, std::string("cannot write: ") + std::strerror(errno));
  const std::string text = RandomHex(kSealKeyBytes) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return KeyError(path, "cannot write");
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  const int saved = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && saved != EEXIST) return KeyError(path, std::string("cannot write: ") + std::strerror(saved));
  return linked == 0;
}

Result<std::string> ReadKeyFile(const std::string& path) {
  auto text = engine::ReadFile(path, 256);
  if (!text) return KeyError(path, "unreadable");
  std::string hex = *text;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
  std::string key(kSealKeyBytes, '\0');
  std::size_t size = 0;
  if (hex.size() != kSealKeyBytes * 2 ||
      sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex.data(), hex.size(), nullptr, &size,
                     nullptr) != 0 ||
      size != kSealKeyBytes) {
    return KeyError(path, "not a key (64 hex digits expected)");
  }
  return key;
}

// A sealed value the database holds, to check a key against; empty when there is none.
Result<std::string> AnySealedSecret(Store& store) {
  auto urlKey = store.GetSetting("url_key");
  if (!urlKey) return urlKey.error();
  if (*urlKey && IsSealed(**urlKey)) return **urlKey;
  auto secrets = store.ApiKeySecrets();
  if (!secrets) return secrets.error();
  for (const auto& [apiKey, stored] : *secrets) {
    if (IsSealed(stored)) return stored;
  }
  return std::string();
}

}  // namespace

std::string DefaultSecretsKeyFile(const std::string& databaseUrl) {
  if (databaseUrl.rfind("sqlite:", 0) == 0 && databaseUrl.size() > 7) return databaseUrl.substr(7) + ".key";
  return "kelvora-server.key";
}

Result<std::string> LoadSecretsKey(const std::string& givenPath, const std::string& databaseUrl, Store& store) {
  const std::string path = givenPath.empty() ? DefaultSecretsKeyFile(databaseUrl) : givenPath;
  auto sealed = AnySealedSecret(store);
  if (!sealed) return sealed.error();
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (!sealed->empty()) {
      return KeyError(path, "missing; the database's secrets are sealed with the key that was in it (restore the file, "
                            "or give its place with --secrets-key)");
    }
    auto made = MakeKeyFile(path);
    if (!made) return made.error();
  }
  auto key = ReadKeyFile(path);
  if (!key) return key.error();
  if (!sealed->empty() && !OpenSealedSecret(*key, *sealed)) {
    return KeyError(path, "does not open the database's secrets (the key of another database?)");
  }
  return key;
}

Result<std::string> SealStoredSecrets(Store& store, std::string_view key) {
  auto secrets = store.ApiKeySecrets();
  if (!secrets) return secrets.error();
  for (const auto& [apiKey, stored] : *secrets) {
    if (IsSealed(stored)) continue;
    // Only if still as read: another server may have sealed it meanwhile.
    if (auto s = store.ReplaceApiKeySecret(apiKey, stored, SealSecret(key, stored)); !s) return s.error();
  }
  auto urlKey = store.PutSettingOnce("url_key", SealSecret(key, RandomHex(32)));
  if (!urlKey) return urlKey.error();
  if (!IsSealed(*urlKey)) {
    if (auto s = store.ReplaceSetting("url_key", *urlKey, SealSecret(key, *urlKey)); !s) return s.error();
    return *urlKey;
  }
  auto opened = OpenSealedSecret(key, *urlKey);
  if (!opened) return MakeError(ErrorCode::Internal, "the URL-signing key is sealed with another secrets key");
  return *opened;
}

std::optional<std::string> OpenStoredSecret(std::string_view key, const std::string& stored) {
  if (!IsSealed(stored)) return stored;
  return OpenSealedSecret(key, stored);
}

}  // namespace kelvora::server
