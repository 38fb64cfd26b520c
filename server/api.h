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

class Metrics;

struct ApiOptions {
  // Unix seconds; tests set their own clock.
  std::function<std::int64_t()> clock;
  // Unix milliseconds, for the age of what this process keeps; empty: `clock` × 1000 when
  // `clock` is set, the system clock otherwise.
  std::function<std::int64_t()> clockMs;
  std::int64_t signatureWindowSeconds = 300;
  std::int64_t sessionSeconds = 24 * 3600;
  std::int64_t maxFailuresPerUser = 10;
  std::int64_t maxFailuresPerAddress = 50;
  std::int64_t failureWindowSeconds = 15 * 60;
  PasswordCost passwordCost;
  // Base of the audio addresses handed out, e.g. "http://127.0.0.1:8080".
  std::string publicUrl;
  std::string filesDir;
  // Audio and uploads; empty: a folder store on filesDir.
  std::shared_ptr<class FileStore> files;
  std::string urlKey;  // signs audio addresses; shared through the database
  std::string secretsKey;  // opens the API key secrets the database holds sealed
  std::int64_t audioUrlSeconds = 3600;
  std::int64_t rankingSize = 100;
  std::int64_t chartSize = 50;
  // The process's request figures, for the console's overview; may be empty.
  std::shared_ptr<const Metrics> metrics;
  // The chart counts the plays of this many UTC days, today included.
  std::int64_t chartDays = 7;
  // How long this process keeps a chart it built before it reads the plays again.
  std::int64_t chartCacheMs = 10000;
  // A song imported this recently is sent as new with the song list, beside the lists' own new ids.
  std::int64_t newSongSeconds = 14 * 86400;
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
  // How long this process trusts the catalogue revision it last read (the get_song_data_all
  // reply is kept under it): a song import shows on every server within this time. 0: read it
  // on every request.
  std::int64_t catalogueCheckMs = 1000;
  // How long a session read from the database is trusted for requests with that same token. A
  // sign-in replaces the token: on the server that signed in the old token ends at once, on the
  // others within this time. Expiry is always checked. 0: read it on every request.
  std::int64_t sessionCacheMs = 1000;
  // A request whose storage failed transiently is handled again up to this many times in all,
  // waiting a random 50-100 % of min(retryMaxMs, retryBaseMs × 2^attempt) in between (about
  // 1.6 s at most with the defaults: long enough for a standby to be promoted).
  int retryAttempts = 7;
  std::int64_t retryBaseMs = 25;
  std::int64_t retryMaxMs = 800;
};

// What this process keeps between requests; shared by its workers. Only copies of database
// rows with a bound on their age: several processes may share one database.
struct ApiCache;

class Api {
 public:
  explicit Api(ApiOptions options);

  // Never throws; a storage failure becomes an INTERNAL error reply (and a log line).
  HttpResponse Handle(const HttpRequest& request, Store& store) const;
  // The reply Handle would give, from this process's copies alone, with no storage access: only
  // for a signed get_song_data_all event whose key, session and song list are all held and
  // fresh. Otherwise empty, and the request needs Handle. Never throws.
  std::optional<HttpResponse> HandleFromCache(const HttpRequest& request) const;
  // Reads the catalogue revision (rebuilding the song list if it moved) when a song list was
  // served since the last call, so HandleFromCache keeps finding it fresh. For a timer.
  Status RefreshSongList(Store& store) const;

  // The signed audio address of a file id, valid until now + audioUrlSeconds.
  std::string AudioUrl(const std::string& fileId, std::int64_t now) const;

  const ApiOptions& options() const { return options_; }

  // The secret of an API key (empty when unknown), from this process's cache while it is
  // younger than apiKeyCacheSeconds. Unknown keys are never cached.
  Result<std::optional<std::string>> ApiKeySecret(Store& store, const std::string& key, std::int64_t now) const;
  // The "data" reply of get_song_data_all. Kept while the catalogue revision in the database is
  // the one it was built under; the revision is read again once it is catalogueCheckMs old.
  Result<std::shared_ptr<const std::string>> SongListReply(Store& store) const;
  // The "data" reply of get_list_song_chart, kept for chartCacheMs.
  Result<std::shared_ptr<const std::string>> ChartReply(Store& store) const;

  // Sessions read or written by this process; see sessionCacheMs.
  std::optional<std::int64_t> CachedSessionExpiry(const std::string& playerId, const std::string& tokenHash,
                                                  std::int64_t nowMs) const;
  // `written`: this process just stored it (a sign-in), which overrides any earlier read.
  void RememberSession(const std::string& playerId, const std::string& tokenHash, std::int64_t expiresAt,
                       std::int64_t readAtMs, bool written) const;
  std::int64_t NowMs() const { return options_.clockMs(); }

 private:
  HttpResponse HandleUnsafe(const HttpRequest& request, Store& store, int attempt) const;
  HttpResponse Authenticate(const HttpRequest& request, Store& store, std::int64_t now) const;
  HttpResponse Register(const HttpRequest& request, Store& store, std::int64_t now, bool rerun) const;
  HttpResponse Event(const HttpRequest& request, Store& store, std::int64_t now) const;
  HttpResponse AudioFile(const HttpRequest& request, Store& store, std::int64_t now) const;
  Result<std::string> SignInReply(Store& store, const PlayerRecord& player, bool newPlayer, std::int64_t now) const;
  Result<std::shared_ptr<const std::string>> SongList(Store& store, bool recheck) const;
  // The new song ids to send (the lists' own, then recent imports) as JSON text, and the time
  // (Unix ms) the first of the recent ones stops being new.
  Result<std::pair<std::string, std::int64_t>> NewSongIds(Store& store, const SongLists& lists, std::int64_t nowMs) const;
  std::optional<std::string> CachedApiKeySecret(const std::string& key, std::int64_t now) const;

  ApiOptions options_;
  std::shared_ptr<ApiCache> cache_;
};

// An error reply in the protocol's shape.
HttpResponse ErrorResponse(const Error& error);

// True for 1–128 characters of [A-Za-z0-9_-] (and '.' when `allowDot`, never "..").
bool IsSafeId(std::string_view id, bool allowDot);

}  // namespace kelvora::server
