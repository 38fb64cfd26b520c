// SPDX-License-Identifier: MIT
// Request handling of the service: routing, request signatures, sign-in, sessions, the custom
// event operations and the audio files, as one function from request to response.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/crypto.h"
#include "server/http_types.h"
#include "server/result.h"
#include "server/storage/store.h"

namespace kelvora::server {

struct ApiOptions {
  // Unix seconds; tests set their own clock.
  std::function<std::int64_t()> clock;
  std::int64_t signatureWindowSeconds = 300;
  std::int64_t sessionSeconds = 24 * 3600;
  std::int64_t maxFailuresPerUser = 10;
  std::int64_t maxFailuresPerAddress = 50;
  std::int64_t failureWindowSeconds = 15 * 60;
  PasswordCost passwordCost;
  // Base of the audio addresses handed out, e.g. "http://127.0.0.1:8080".
  std::string publicUrl;
  std::string filesDir;
  std::string urlKey;  // signs audio addresses; shared through the database
  std::int64_t audioUrlSeconds = 3600;
  std::int64_t rankingSize = 100;
  std::int64_t chartSize = 50;
  std::uint64_t maxFileBytes = 64ull << 20;
  // Uploads: largest PNG accepted, lifetimes of the upload and download addresses, files kept
  // per player.
  std::uint64_t maxUploadBytes = 4ull << 20;
  std::int64_t uploadUrlSeconds = 15 * 60;
  std::int64_t uploadedUrlSeconds = 3600;
  std::int64_t maxUploadsPerPlayer = 100;
  // How long this process trusts an API key's secret it read; a key deleted from the database
  // stops working on every server within this time. 0: read it on every request.
  std::int64_t apiKeyCacheSeconds = 5;
};

// What this process keeps between requests; shared by its workers. Only copies of database
// rows with a bound on their age: several processes may share one database.
struct ApiCache;

class Api {
 public:
  explicit Api(ApiOptions options);

  // Never throws; a storage failure becomes an INTERNAL error reply (and a log line).
  HttpResponse Handle(const HttpRequest& request, Store& store) const;

  // The signed audio address of a file id, valid until now + audioUrlSeconds.
  std::string AudioUrl(const std::string& fileId, std::int64_t now) const;

  const ApiOptions& options() const { return options_; }

  // The secret of an API key (empty when unknown), from this process's cache while it is
  // younger than apiKeyCacheSeconds. Unknown keys are never cached.
  Result<std::optional<std::string>> ApiKeySecret(Store& store, const std::string& key, std::int64_t now) const;
  // The "data" reply of get_song_data_all. Kept while the catalogue revision in the database is
  // the one it was built under; the revision is read on every call.
  Result<std::shared_ptr<const std::string>> SongListReply(Store& store) const;

 private:
  HttpResponse HandleUnsafe(const HttpRequest& request, Store& store) const;
  HttpResponse Authenticate(const HttpRequest& request, Store& store, std::int64_t now) const;
  HttpResponse Register(const HttpRequest& request, Store& store, std::int64_t now) const;
  HttpResponse Event(const HttpRequest& request, Store& store, std::int64_t now) const;
  HttpResponse AudioFile(const HttpRequest& request, std::int64_t now) const;
  Result<std::string> SignInReply(Store& store, const PlayerRecord& player, bool newPlayer, std::int64_t now) const;

  ApiOptions options_;
  std::shared_ptr<ApiCache> cache_;
};

// An error reply in the protocol's shape.
HttpResponse ErrorResponse(const Error& error);

// True for 1–128 characters of [A-Za-z0-9_-] (and '.' when `allowDot`, never "..").
bool IsSafeId(std::string_view id, bool allowDot);

}  // namespace kelvora::server
