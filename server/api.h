// SPDX-License-Identifier: MIT
// Request handling of the service: routing, request signatures, sign-in, sessions, the custom
// event operations and the audio files, as one function from request to response.
#pragma once

#include <cstdint>
#include <functional>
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
};

class Api {
 public:
  explicit Api(ApiOptions options) : options_(std::move(options)) {}

  // Never throws; a storage failure becomes an INTERNAL error reply (and a log line).
  HttpResponse Handle(const HttpRequest& request, Store& store) const;

  // The signed audio address of a file id, valid until now + audioUrlSeconds.
  std::string AudioUrl(const std::string& fileId, std::int64_t now) const;

  const ApiOptions& options() const { return options_; }

 private:
  HttpResponse HandleUnsafe(const HttpRequest& request, Store& store) const;
  HttpResponse Authenticate(const HttpRequest& request, Store& store, std::int64_t now) const;
  HttpResponse Register(const HttpRequest& request, Store& store, std::int64_t now) const;
  HttpResponse Event(const HttpRequest& request, Store& store, std::int64_t now) const;
  HttpResponse AudioFile(const HttpRequest& request, std::int64_t now) const;
  Result<std::string> SignInReply(Store& store, const PlayerRecord& player, bool newPlayer, std::int64_t now) const;

  ApiOptions options_;
};

// An error reply in the protocol's shape.
HttpResponse ErrorResponse(const Error& error);

// True for 1–128 characters of [A-Za-z0-9_-] (and '.' when `allowDot`, never "..").
bool IsSafeId(std::string_view id, bool allowDot);

}  // namespace kelvora::server
