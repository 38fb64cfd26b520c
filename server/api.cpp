// SPDX-License-Identifier: MIT
// Routing, signatures, sign-in and sessions; the operations themselves are in operations.cpp.
#include "server/api.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "engine/core/debug.h"
#include "server/console.h"
#include "server/file_store.h"
#include "server/json_args.h"
#include "server/operations.h"
#include "server/secrets_key.h"
#include "server/uploads.h"

namespace kelvora::server {

// Answers the server's HTTP requests: it routes by path, verifies the HMAC signature of API posts
// and the player's session, and turns results or error values into JSON or audio replies. Handle
// runs HandleUnsafe and repeats it while the reply is marked for retry, so the handlers below it
// must tolerate being run again. API posts pass the signature check first; uploads and events then
// need a live session, which SignInReply creates. ApiCache, guarded by one mutex, keeps secrets,
// sessions, the song list and the chart between requests, each trusted for a configured time.
// HandleFromCache answers a song list request from that cache without touching the store, and
// declines whatever it cannot answer in full.
const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::BadRequest: return "BAD_REQUEST";
    case ErrorCode::InvalidArgument: return "INVALID_ARGUMENT";
    case ErrorCode::UnknownEvent: return "UNKNOWN_EVENT";
    case ErrorCode::UnknownOperation: return "UNKNOWN_OPERATION";
    case ErrorCode::BadSignature: return "BAD_SIGNATURE";
    case ErrorCode::UnknownApiKey: return "UNKNOWN_API_KEY";
    case ErrorCode::StaleTimestamp: return "STALE_TIMESTAMP";
    case ErrorCode::InvalidCredentials: return "INVALID_CREDENTIALS";
    case ErrorCode::NoSession: return "NO_SESSION";
    case ErrorCode::InvalidSession: return "INVALID_SESSION";
    case ErrorCode::SessionExpired: return "SESSION_EXPIRED";
    case ErrorCode::Forbidden: return "FORBIDDEN";
    case ErrorCode::NotFound: return "NOT_FOUND";
    case ErrorCode::MethodNotAllowed: return "METHOD_NOT_ALLOWED";
    case ErrorCode::UserExists: return "USER_EXISTS";
    case ErrorCode::BodyTooLarge: return "BODY_TOO_LARGE";
    case ErrorCode::RangeNotSatisfiable: return "RANGE_NOT_SATISFIABLE";
    case ErrorCode::TooManyAttempts: return "TOO_MANY_ATTEMPTS";
    case ErrorCode::Internal: return "INTERNAL";
    case ErrorCode::Unavailable: return "UNAVAILABLE";
  }
  // Reached only by a value outside the enumerators above. Leaving out a default case lets the
  // compiler warn when a new code has no name here.
  return "INTERNAL";
}

// Several codes share one status: a bad signature, a wrong password and an ended session are all
// 401. A client that must tell them apart needs the "code" text of the body, so a new code needs
// an entry in both switches.
int ErrorCodeStatus(ErrorCode code) {
  switch (code) {
    case ErrorCode::BadRequest:
    case ErrorCode::InvalidArgument:
    case ErrorCode::UnknownEvent:
    case ErrorCode::UnknownOperation: return 400;
    case ErrorCode::BadSignature:
    case ErrorCode::UnknownApiKey:
    case ErrorCode::StaleTimestamp:
    case ErrorCode::InvalidCredentials:
    case ErrorCode::NoSession:
    case ErrorCode::InvalidSession:
    case ErrorCode::SessionExpired: return 401;
    case ErrorCode::Forbidden: return 403;
    case ErrorCode::NotFound: return 404;
    case ErrorCode::MethodNotAllowed: return 405;
    case ErrorCode::UserExists: return 409;
    case ErrorCode::BodyTooLarge: return 413;
    case ErrorCode::RangeNotSatisfiable: return 416;
    case ErrorCode::TooManyAttempts: return 429;
    case ErrorCode::Internal: return 500;
    case ErrorCode::Unavailable: return 503;
  }
  return 500;
}

// Builds the reply for an error value: the status from ErrorCodeStatus and a body of the form
// {"error":{"code":"NOT_FOUND","message":"..."}}. The message goes to the client as it stands, so
// whoever makes the error decides what the client may read.
HttpResponse ErrorResponse(const Error& error) {
  HttpResponse r;
  r.status = ErrorCodeStatus(error.code);
  Json body = {{"error", {{"code", ErrorCodeName(error.code)}, {"message", error.message}}}};
  r.body = Dump(body);
  // Not part of the JSON: Handle reads this flag to decide whether to run the request again.
  r.retry = error.transient;
  if (error.code == ErrorCode::Unavailable) r.headers.emplace_back("Retry-After", "1");
  return r;
}

// Accepts 1-128 ASCII letters, digits, '-' and '_', plus '.' when allowDot is set. Slashes, spaces
// and control characters are refused, which lets AudioFile build a file name from an accepted id.
bool IsSafeId(std::string_view id, bool allowDot) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                    (allowDot && c == '.');
    if (!ok) return false;
  }
  // Matters only with allowDot: "song.v1" passes, while "." and a text with two dots in a row,
  // such as "a..b", are refused because they could act as path steps.
  return id.find("..") == std::string_view::npos && id != ".";
}

namespace {

HttpResponse JsonResponse(std::string body) {
  HttpResponse r;
  r.body = std::move(body);
  return r;
}

// Reads a whole decimal number or gives nothing. A leading '-' is accepted, so callers that need a
// positive value must check the sign themselves.
std::optional<std::int64_t> ParseInt(std::string_view s) {
  // 19 characters hold the largest 64-bit value, 9223372036854775807; a larger number of the same
  // length is caught by the range error of from_chars.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the end position has to be compared
  // as well: "12a" would otherwise pass as 12.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Lowercase digits only, and exactly `size` of them; "AB" fails where "ab" passes.
bool IsHex(std::string_view s, std::size_t size) {
  if (s.size() != size) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The signature headers of a POST, checked as far as they can be without the key's secret.
Status CheckSignatureHeaders(const HttpRequest& request, std::int64_t now, std::int64_t window) {
  const std::string& key = request.Header("x-api-key");
  const std::string& timestamp = request.Header("x-timestamp");
  const std::string& signature = request.Header("x-signature");
  if (key.empty() || timestamp.empty() || signature.empty()) {
    return MakeError(ErrorCode::BadSignature, "X-Api-Key, X-Timestamp and X-Signature are required");
  }
  // The key text is limited before it is used for a cache or store lookup. A malformed key gets
  // the same error as a well-formed one that is not stored.
  if (key.size() > 64 || !IsSafeId(key, false)) return MakeError(ErrorCode::UnknownApiKey, "unknown API key");
  auto ts = ParseInt(timestamp);
  if (!ts) return MakeError(ErrorCode::BadSignature, "X-Timestamp must be decimal Unix seconds");
  // Both ends are inclusive. With now 1000 and a window of 300, timestamps 700 to 1300 pass and
  // 699 or 1301 are stale; clocks may thus differ in either direction.
  if (*ts < now - window || *ts > now + window) {
    return MakeError(ErrorCode::StaleTimestamp, "timestamp outside the accepted window of " + std::to_string(window) + " s");
  }
  return OkStatus();
}

// The signed text is method, target, timestamp and body, joined by line feeds, for example
// "POST\n/v1/event\n1700000000\n{...}". The target is taken as received, query included, and the
// body as raw bytes, so neither may be normalised before this check. The 3 in the reserve is for
// the three line feeds.
Status CheckSignatureWith(const HttpRequest& request, const std::string& secret) {
  const std::string& timestamp = request.Header("x-timestamp");
  std::string message;
  message.reserve(request.method.size() + request.target.size() + timestamp.size() + request.body.size() + 3);
  message.append(request.method).append("\n").append(request.target).append("\n").append(timestamp).append("\n");
  message.append(request.body);
  if (!SignaturesEqual(HmacSha256Hex(secret, message), request.Header("x-signature"))) {
    return MakeError(ErrorCode::BadSignature, "signature does not match");
  }
  return OkStatus();
}

// Checks key, timestamp window and signature of a POST; the error says which failed.
Status VerifySignature(const Api& api, const HttpRequest& request, Store& store, std::int64_t now, std::int64_t window) {
  // The header checks come first because they cost no lookup; the secret is fetched only for a
  // request that is well formed and within the time window.
  if (auto s = CheckSignatureHeaders(request, now, window); !s) return s;
  auto secret = api.ApiKeySecret(store, request.Header("x-api-key"), now);
  if (!secret) return secret.error();
  // Two layers of failure: an error above means the secret could not be obtained, an empty
  // optional here means that the key does not exist.
  if (!*secret) return MakeError(ErrorCode::UnknownApiKey, "unknown API key");
  return CheckSignatureWith(request, **secret);
}

// Shared by Authenticate and Register, so a name or password accepted at registration is not
// refused by this rule at sign-in. The limits count bytes, not characters.
Status CheckCredentialsText(const std::string& userName, const std::string& password) {
  if (userName.empty() || userName.size() > 128 || !IsPrintable(userName)) {
    return MakeError(ErrorCode::InvalidArgument, "userName must be 1-128 bytes without control characters");
  }
  if (password.empty() || password.size() > 128 || !IsPrintable(password)) {
    return MakeError(ErrorCode::InvalidArgument, "password must be 1-128 bytes without control characters");
  }
  return OkStatus();
}

// Without a '?', find gives npos and substr returns the whole target.
std::string Path(const std::string& target) { return target.substr(0, target.find('?')); }

// userId refers to the header text inside the request instead of copying it, so a claim must not
// outlive its request. The token is carried only as its hash, the form in which sessions are
// stored and cached.
struct SessionClaim {
  const std::string& userId;
  std::string tokenHash;
};

// The session headers, well formed; the claim still has to be checked against a session.
Result<SessionClaim> ReadSessionHeaders(const HttpRequest& request) {
  const std::string& userId = request.Header("x-user-id");
  const std::string& token = request.Header("x-session");
  if (userId.empty() || token.empty()) {
    return MakeError(ErrorCode::NoSession, "X-User-Id and X-Session are required; sign in first");
  }
  // A malformed token or id gets the same answer as an unknown session, and no lookup is made for
  // it.
  if (!IsHex(token, 64) || !IsSafeId(userId, false)) {
    return MakeError(ErrorCode::InvalidSession, "session unknown or ended; sign in again");
  }
  return SessionClaim{userId, Sha256Hex(token)};
}

Status CheckExpiry(std::int64_t expiresAt, std::int64_t now) {
  // The expiry second itself no longer counts: a session with expiresAt 1000 is valid at 999 and
  // expired at 1000.
  if (expiresAt <= now) return MakeError(ErrorCode::SessionExpired, "session expired; sign in again");
  return OkStatus();
}

// The session headers name a live session of that player.
Status CheckSession(const Api& api, const HttpRequest& request, Store& store, std::int64_t now) {
  auto claim = ReadSessionHeaders(request);
  if (!claim) return claim.error();
  // Taken before the store is read, not after. RememberSession orders entries by this time, so a
  // slow read must carry the moment it began in order not to pass for newer than a sign-in that
  // happened meanwhile.
  const std::int64_t readAt = api.NowMs();
  auto expiresAt = api.CachedSessionExpiry(claim->userId, claim->tokenHash, readAt);
  // A cache miss is not a refusal; the store decides. An expired session is still remembered here,
  // and CheckExpiry below turns it down on both routes.
  if (!expiresAt) {
    auto session = store.FindSession(claim->userId, claim->tokenHash);
    if (!session) return session.error();
    if (!*session) return MakeError(ErrorCode::InvalidSession, "session unknown or ended; sign in again");
    expiresAt = (*session)->expiresAt;
    api.RememberSession(claim->userId, claim->tokenHash, *expiresAt, readAt, false);
  }
  return CheckExpiry(*expiresAt, now);
}

// Whether a copy read at `at` is still trusted at `now` (a clock that went back: no).
bool Fresh(std::int64_t at, std::int64_t now, std::int64_t bound) { return bound > 0 && now >= at && now < at + bound; }

// Joins `data` in unparsed, so it must already be valid JSON text. The 24 is the exact length of
// the fixed text around it: 22 characters before the data and the two closing braces.
std::string EventReply(const std::string& data) {
  std::string out;
  out.reserve(data.size() + 24);
  out.append("{\"scriptData\":{\"data\":").append(data).append("}}");
  return out;
}

}  // namespace

// What the server remembers between requests. The methods hold the mutex for short look-ups and
// updates and release it before calling the store, so a slow database does not block other threads
// on it. Two threads may therefore build the same entry at once; the rules at each write decide
// which result stays.
struct ApiCache {
  struct Secret {
    std::string secret;
    // In seconds, unlike the other read times here, which are in milliseconds; it is compared with
    // apiKeyCacheSeconds.
    std::int64_t readAt = 0;
  };
  struct Session {
    // One entry per player, so another token of the same player replaces this one.
    std::string tokenHash;
    std::int64_t expiresAt = 0;
    std::int64_t readAtMs = 0;
  };
  // Keys are few and only known ones get in; the bounds only guard against surprises.
  static constexpr std::size_t kMaxKeys = 4096;
  // 65536 players. Reaching a bound empties the whole map instead of picking an entry to drop; the
  // cost is only that the next requests read the store again.
  static constexpr std::size_t kMaxSessions = 1 << 16;

  std::mutex mutex;
  std::unordered_map<std::string, Secret> secrets;
  // Keyed by player id, whereas the secrets are keyed by API key.
  std::unordered_map<std::string, Session> sessions;
  // Starts below the revisions a store is expected to give, so the first list built is taken as
  // newer than what is kept.
  std::int64_t songListRevision = -1;
  std::int64_t songListCheckedAtMs = 0;  // when a read of the revision last matched songListRevision
  // The finished reply text, shared and constant: a request can keep using it after another thread
  // has put a newer list in its place.
  std::shared_ptr<const std::string> songList;
  // The kept list names songs that stop being new at this time (Unix ms): rebuilt then.
  std::int64_t songListNewUntilMs = std::numeric_limits<std::int64_t>::max();
  bool songListServed = false;  // since the last RefreshSongList
  std::shared_ptr<const std::string> chart;
  std::int64_t chartBuiltAtMs = 0;
};

namespace {

// Picks the millisecond clock: clockMs if given, else the seconds clock times 1000, else the
// system clock. Deriving one from the other keeps both on the same time when only the seconds
// clock is set, as with a fixed clock of 5 s that gives 5000 ms.
std::function<std::int64_t()> MillisecondClock(const ApiOptions& options) {
  if (options.clockMs) return options.clockMs;
  if (options.clock) return [clock = options.clock] { return clock() * 1000; };
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
}

}  // namespace

Api::Api(ApiOptions options) : options_(std::move(options)), cache_(std::make_shared<ApiCache>()) {
  options_.clockMs = MillisecondClock(options_);
  // A caller may supply its own file store; the folder is only the default.
  if (!options_.files) options_.files = MakeFolderFileStore(options_.filesDir);
}

// Looks only in the cache and gives nothing for an unknown or an outdated key alike.
// HandleFromCache uses it directly because it must not wait for the store.
std::optional<std::string> Api::CachedApiKeySecret(const std::string& key, std::int64_t now) const {
  std::lock_guard lock(cache_->mutex);
  auto it = cache_->secrets.find(key);
  if (it != cache_->secrets.end() && Fresh(it->second.readAt, now, options_.apiKeyCacheSeconds)) return it->second.secret;
  return std::nullopt;
}

// Gives the plain secret from the cache or, failing that, from the store, where it is opened with
// secretsKey. A changed or removed key may stay in use on this server until its cached copy is
// apiKeyCacheSeconds old; with 0 the store is asked each time.
Result<std::optional<std::string>> Api::ApiKeySecret(Store& store, const std::string& key, std::int64_t now) const {
  const std::int64_t ttl = options_.apiKeyCacheSeconds;
  if (auto cached = CachedApiKeySecret(key, now)) return std::optional<std::string>(std::move(*cached));
  auto stored = store.FindApiKeySecret(key);
  if (!stored) return stored.error();
  std::optional<std::string> secret;
  if (*stored) {
    secret = OpenStoredSecret(options_.secretsKey, **stored);
    // Reported as an internal error and not as an unknown key: the key exists, but this server
    // cannot open its secret with the secrets key it was given.
    if (!secret) return MakeError(ErrorCode::Internal, "the secret of API key " + key + " is sealed with another secrets key");
  }
  if (ttl > 0) {
    std::lock_guard lock(cache_->mutex);
    if (secret) {
      if (cache_->secrets.size() >= ApiCache::kMaxKeys) cache_->secrets.clear();
      cache_->secrets[key] = {*secret, now};
    } else {
      // Unknown keys are not remembered, so a newly created key works on its next request, and a
      // key that has gone from the store loses its old copy here.
      cache_->secrets.erase(key);
    }
  }
  return Result<std::optional<std::string>>(std::move(secret));
}

std::optional<std::int64_t> Api::CachedSessionExpiry(const std::string& playerId, const std::string& tokenHash,
                                                     std::int64_t nowMs) const {
  std::lock_guard lock(cache_->mutex);
  auto it = cache_->sessions.find(playerId);
  // Another token than the one kept may be newer (a sign-in on another server): not an answer.
  if (it == cache_->sessions.end() || !Fresh(it->second.readAtMs, nowMs, options_.sessionCacheMs) ||
      !SignaturesEqual(it->second.tokenHash, tokenHash)) {
    return std::nullopt;
  }
  // Returned even when the expiry has passed; the caller has to run CheckExpiry on it.
  return it->second.expiresAt;
}

// Keeps a player's session. `written` marks a session this server has just stored itself, which
// replaces the kept entry unconditionally; otherwise the entry comes from a store read and has to
// be newer than the kept one. Example: a read begun at 100 is dropped if a sign-in was remembered
// at 120.
void Api::RememberSession(const std::string& playerId, const std::string& tokenHash, std::int64_t expiresAt,
                          std::int64_t readAtMs, bool written) const {
  // Zero or less turns session caching off, so each check goes to the store.
  if (options_.sessionCacheMs <= 0) return;
  std::lock_guard lock(cache_->mutex);
  auto it = cache_->sessions.find(playerId);
  if (it != cache_->sessions.end()) {
    // A read that started before a newer read or this server's own sign-in must not bring an
    // older token back.
    if (!written && readAtMs <= it->second.readAtMs) return;
    it->second = {tokenHash, expiresAt, readAtMs};
    return;
  }
  if (cache_->sessions.size() >= ApiCache::kMaxSessions) cache_->sessions.clear();
  cache_->sessions.emplace(playerId, ApiCache::Session{tokenHash, expiresAt, readAtMs});
}

Result<std::shared_ptr<const std::string>> Api::SongListReply(Store& store) const { return SongList(store, false); }

// Renews the kept list ahead of requests, but only if it was served since the last call. Clearing
// the flag first means that a server nobody asks for songs does one refresh and then leaves the
// store alone until the next request sets the flag again.
Status Api::RefreshSongList(Store& store) const {
  {
    std::lock_guard lock(cache_->mutex);
    if (!cache_->songListServed) return OkStatus();
    cache_->songListServed = false;
  }
  auto reply = SongList(store, true);
  if (!reply) return reply.error();
  return OkStatus();
}

// Works in three steps: a recently checked list is returned at once; otherwise the revision is
// read and an unchanged list is returned; otherwise the reply is built anew. `recheck` skips the
// first step and leaves songListServed untouched, so a refresh does not count as demand.
Result<std::shared_ptr<const std::string>> Api::SongList(Store& store, bool recheck) const {
  const std::int64_t readAt = options_.clockMs();
  if (!recheck) {
    std::lock_guard lock(cache_->mutex);
    if (cache_->songList && readAt < cache_->songListNewUntilMs &&
        Fresh(cache_->songListCheckedAtMs, readAt, options_.catalogueCheckMs)) {
      cache_->songListServed = true;
      return cache_->songList;
    }
  }
  // The revision first: songs read after it are at least that new, so what is kept under it is
  // never older than it.
  auto revision = store.CatalogueRevision();
  if (!revision) return revision.error();
  // A store that gives no revision still gets a reply, but it is built for each call and not kept,
  // because there would be nothing to compare it with later.
  if (*revision) {
    std::lock_guard lock(cache_->mutex);
    if (cache_->songList && cache_->songListRevision == **revision && readAt < cache_->songListNewUntilMs) {
      // max keeps the time from moving backwards when a slower thread that began earlier arrives
      // after a faster one.
      cache_->songListCheckedAtMs = std::max(cache_->songListCheckedAtMs, readAt);
      if (!recheck) cache_->songListServed = true;
      return cache_->songList;
    }
  }
  auto lists = store.GetSongLists();
  if (!lists) return lists.error();
  auto songs = store.AllSongDescriptions();
  if (!songs) return songs.error();
  // Passes the same readAt that is compared with songListNewUntilMs, so the list and the time it
  // stays valid for rest on one moment.
  auto fresh = NewSongIds(store, *lists, readAt);
  if (!fresh) return fresh.error();
  lists->newIds = std::move(fresh->first);
  // Descriptions and lists are JSON text checked at import; they are joined, not re-parsed.
  std::size_t size = 128 + lists->allIds.size() + lists->newIds.size();
  // One extra byte for each song's comma. The total only spares reallocations while appending; an
  // estimate that is too low would still give the right text.
  for (const auto& song : *songs) size += song.size() + 1;
  auto reply = std::make_shared<std::string>();
  reply->reserve(size);
  reply->append("{\"result\":true,\"version\":").append(std::to_string(lists->version)).append(",\"list_songs_data\":[");
  for (std::size_t i = 0; i < songs->size(); ++i) {
    if (i) reply->push_back(',');
    reply->append((*songs)[i]);
  }
  reply->append("],\"list_songs_id\":").append(lists->allIds).append(",\"list_new_songs_id\":").append(lists->newIds);
  reply->push_back('}');
  if (*revision) {
    std::lock_guard lock(cache_->mutex);
    // Threads may finish out of order. A higher revision replaces the kept list, and a list of the
    // same revision does so only if the kept one has outlived its new songs. A lower revision is
    // still returned to its caller but not kept: with 8 in the cache, a result read under 7
    // changes nothing.
    if (**revision > cache_->songListRevision || (**revision == cache_->songListRevision && readAt >= cache_->songListNewUntilMs)) {
      cache_->songListRevision = **revision;
      cache_->songList = reply;
      cache_->songListCheckedAtMs = readAt;
      cache_->songListNewUntilMs = fresh->second;
    } else if (**revision == cache_->songListRevision) {
      // Another thread has already kept a list of this revision; its text stays and only the time
      // of the check moves on.
      cache_->songListCheckedAtMs = std::max(cache_->songListCheckedAtMs, readAt);
    }
    if (!recheck) cache_->songListServed = true;
  }
  return std::shared_ptr<const std::string>(std::move(reply));
}

// Joins the ids listed as new in the store with those imported within newSongSeconds. The second
// value is the moment in Unix ms when the earliest of the recent imports stops being new, or the
// largest integer if there are none. The caller must rebuild the list then, even though the
// revision has not changed.
Result<std::pair<std::string, std::int64_t>> Api::NewSongIds(Store& store, const SongLists& lists,
                                                              std::int64_t nowMs) const {
  std::vector<std::string> ids;
  // Parsing without exceptions: text that is not valid JSON gives a value that is no array, and
  // the listed ids are then simply empty.
  const Json listed = Json::parse(lists.newIds, nullptr, false);
  if (listed.is_array()) {
    for (const auto& id : listed) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  }
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  if (options_.newSongSeconds > 0) {
    const std::int64_t windowMs = options_.newSongSeconds * 1000;
    auto recent = store.SongsImportedSince(nowMs / 1000 - options_.newSongSeconds);
    if (!recent) return recent.error();
    for (const auto& [id, at] : *recent) {
      // Imports are in seconds and the limit in milliseconds. With newSongSeconds 600 and songs
      // imported at 1000 and 1200, the limits are 1600000 and 1800000, and the smaller one counts.
      until = std::min(until, at * 1000 + windowMs);
      // A song that is both listed and recently imported appears once, at its listed place.
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  return std::pair<std::string, std::int64_t>(Dump(Json(ids)), until);
}

// Builds the chart from the store's play counts and keeps the text for chartCacheMs. No revision
// is compared here, so new plays show only after that time has passed.
Result<std::shared_ptr<const std::string>> Api::ChartReply(Store& store) const {
  const std::int64_t nowMs = options_.clockMs();
  {
    std::lock_guard lock(cache_->mutex);
    if (cache_->chart && Fresh(cache_->chartBuiltAtMs, nowMs, options_.chartCacheMs)) return cache_->chart;
  }
  const std::int64_t now = nowMs / 1000;
  const std::int64_t today = PeriodKey(RankingPeriod::Day, now);
  // max keeps the lower bound at least one below today's key, even with chartDays at 0.
  auto rows = store.Chart(today - std::max<std::int64_t>(1, options_.chartDays), options_.chartSize);
  if (!rows) return rows.error();
  Json songs = Json::array();
  std::int64_t rank = 0;
  for (const auto& row : *rows) {
    // A description that does not parse costs the entry its names, which become empty strings, but
    // not its place in the chart.
    const Json description = Json::parse(row.description, nullptr, false);
    // Ranks count up from 1 in the order of the rows; songs with equal plays still get different
    // ranks.
    Json entry = {{"song_id", row.songId}, {"plays", row.plays}, {"rank", ++rank}};
    entry["song_name"] = description.is_object() ? description.value("song_name", "") : "";
    entry["singer_name"] = description.is_object() ? description.value("singer_name", "") : "";
    songs.push_back(std::move(entry));
  }
  const Json reply = {{"result", true},
                      {"list_song", {{"week", PeriodKey(RankingPeriod::Week, now)}, {"days", options_.chartDays},
                                     {"songs", std::move(songs)}}}};
  auto text = std::make_shared<const std::string>(Dump(reply));
  if (options_.chartCacheMs > 0) {
    std::lock_guard lock(cache_->mutex);
    cache_->chart = text;
    cache_->chartBuiltAtMs = nowMs;
  }
  return std::shared_ptr<const std::string>(text);
}

HttpResponse Api::Handle(const HttpRequest& request, Store& store) const {
  // Every write is idempotent under a rerun of the whole request, so a serialisation failure,
  // a deadlock or a connection lost in a transaction (a database failover) is retried here,
  // a bounded number of times with jittered exponential backoff, before the client sees it.
  thread_local std::minstd_rand jitter{std::random_device{}()};
  HttpResponse response;
  // The limit is checked after each run, so a request runs at least once even with retryAttempts
  // at 0, and at most three times with 3.
  for (int attempt = 0;; ++attempt) {
    try {
      response = HandleUnsafe(request, store, attempt);
    } catch (const std::exception& e) {
      // The details go to the log and the client gets a general message. An exception ends the
      // request at once; only replies marked for retry are run again.
      engine::Debug::LogError(std::string("server: request failed: ") + e.what());
      return ErrorResponse(MakeError(ErrorCode::Internal, "internal error"));
    }
    if (!response.retry || attempt + 1 >= options_.retryAttempts) break;
    store.DoubtReader();
    // The ceiling doubles with each attempt up to retryMaxMs. The shift is held at 20 so that many
    // attempts cannot push the value out of its type.
    const std::int64_t ceiling = std::min<std::int64_t>(options_.retryMaxMs, options_.retryBaseMs << std::min(attempt, 20));
    if (ceiling > 0) {
      // Waits between half the ceiling and the whole of it: a ceiling of 50 gives 25 plus 0 to 25,
      // so 25 to 50 ms. The random part keeps requests that collided from meeting again at the
      // same moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(ceiling / 2 + std::int64_t(jitter() % (ceiling / 2 + 1))));
    }
  }
  return response;
}

// Routes one attempt. The order matters: ping, the console, upload files and /files/ are
// dispatched before the signature check, and whatever follows must be a signed POST to a known
// endpoint. An unknown path is answered 404 before the method or signature is looked at.
HttpResponse Api::HandleUnsafe(const HttpRequest& request, Store& store, int attempt) const {
  const std::int64_t now = options_.clock();
  const std::string path = Path(request.target);
  if (path == "/v1/ping") {
    if (request.method != "GET") return ErrorResponse(MakeError(ErrorCode::MethodNotAllowed, "use GET"));
    if (auto s = store.Ping(); !s) {
      engine::Debug::LogWarning("server: ping: " + s.error().message);
      return ErrorResponse(MakeError(ErrorCode::Unavailable, "database unavailable"));
    }
    return JsonResponse(R"({"ok":true})");
  }
  if (IsConsolePath(path)) return HandleConsole(*this, request, store, now);
  if (IsUploadFilePath(path)) return HandleUploadFile(options_, request, store, now);
  if (path.rfind("/files/", 0) == 0) {
    if (request.method != "GET" && request.method != "HEAD") {
      return ErrorResponse(MakeError(ErrorCode::MethodNotAllowed, "use GET"));
    }
    // No X-Signature headers here: the address itself carries an expiry and signature, made by
    // AudioUrl and checked in AudioFile.
    return AudioFile(request, store, now);
  }
  const bool known =
      path == "/v1/authenticate" || path == "/v1/register" || path == "/v1/event" || IsUploadEndpoint(path);
  if (!known) return ErrorResponse(MakeError(ErrorCode::NotFound, "no such endpoint"));
  if (request.method != "POST") return ErrorResponse(MakeError(ErrorCode::MethodNotAllowed, "use POST"));
  if (auto signed_ = VerifySignature(*this, request, store, now, options_.signatureWindowSeconds); !signed_) {
    return ErrorResponse(signed_.error());
  }
  if (path == "/v1/authenticate") return Authenticate(request, store, now);
  // From the second attempt on, Register is told that an earlier run may already have inserted the
  // player.
  if (path == "/v1/register") return Register(request, store, now, attempt > 0);
  if (IsUploadEndpoint(path)) {
    // Must stay ahead of the next line: x-user-id is plain client input until CheckSession has
    // matched it with a session token.
    if (auto s = CheckSession(*this, request, store, now); !s) return ErrorResponse(s.error());
    return HandleUploadEndpoint(options_, path, request, store, request.Header("x-user-id"), now);
  }
  return Event(request, store, now);
}

// Opens a session and builds the sign-in reply for both Authenticate and Register. The client gets
// the plain token, while the store and the cache get only its SHA-256 hash, so the token cannot be
// read back later.
Result<std::string> Api::SignInReply(Store& store, const PlayerRecord& player, bool newPlayer, std::int64_t now) const {
  // The result has to be the 64 lowercase hex digits that ReadSessionHeaders demands.
  const std::string token = RandomHex(32);
  const std::int64_t expiresAt = now + options_.sessionSeconds;
  const std::string tokenHash = Sha256Hex(token);
  // The store comes before the cache: a session that could not be stored must not be accepted from
  // this server's memory.
  if (auto s = store.PutSession(player.playerId, tokenHash, expiresAt, now); !s) return s.error();
  RememberSession(player.playerId, tokenHash, expiresAt, options_.clockMs(), true);
  auto lists = store.GetSongLists();
  if (!lists) return lists.error();
  auto config = store.GetSetting("config");
  if (!config) return config.error();
  Json playerData = {{"playerID", player.playerId}, {"userName", player.displayName}, {"song_data_version", lists->version}};
  // A banned player still signs in, so the game learns of the ban and shows its notice.
  playerData["is_banned"] = player.bannedReason.has_value();
  // The stored configuration was checked to be a JSON object when it was set; it goes out as is.
  std::string out = "{\"userId\":" + Dump(player.playerId) + ",\"authToken\":\"" + token +
                    "\",\"expiresAt\":" + std::to_string(expiresAt) + ",\"displayName\":" + Dump(player.displayName) +
                    ",\"newPlayer\":" + (newPlayer ? "true" : "false") + ",\"scriptData\":{\"player_Data\":" +
                    Dump(playerData) + ",\"config\":" + (config->has_value() ? **config : std::string("{}")) + "}}";
  // The configuration is joined in as stored text, or as {} when none has been set, so "config" is
  // present in the reply either way.
  return out;
}

// Checks a name and password and opens a session. Failures are counted by name and by address, and
// both counts are read before the password is verified, so a blocked caller costs no password hash
// and is refused even with the right password.
HttpResponse Api::Authenticate(const HttpRequest& request, Store& store, std::int64_t now) const {
  auto body = ParseObject(request.body);
  if (!body) return ErrorResponse(body.error());
  auto userName = ReadString(*body, "userName", 1, 128);
  if (!userName) return ErrorResponse(userName.error());
  auto password = ReadString(*body, "password", 1, 128);
  if (!password) return ErrorResponse(password.error());
  if (auto s = CheckCredentialsText(*userName, *password); !s) return ErrorResponse(s.error());

  // The prefixes keep the two kinds of count apart: a player whose name looks like an address does
  // not share that address's count.
  const std::string userSubject = "u:" + *userName;
  const std::string addressSubject = "a:" + request.remoteAddress;
  const std::int64_t window = options_.failureWindowSeconds;
  auto userFailures = store.CountFailures(userSubject, now, window);
  if (!userFailures) return ErrorResponse(userFailures.error());
  auto addressFailures = store.CountFailures(addressSubject, now, window);
  if (!addressFailures) return ErrorResponse(addressFailures.error());
  // With maxFailuresPerUser at 5, the fifth wrong password is still answered as such, and the next
  // attempt within the window is refused here.
  if (*userFailures >= options_.maxFailuresPerUser || *addressFailures >= options_.maxFailuresPerAddress) {
    return ErrorResponse(MakeError(ErrorCode::TooManyAttempts, "too many attempts, try again later"));
  }

  auto player = store.FindPlayerByUserName(*userName);
  if (!player) return ErrorResponse(player.error());
  const Error invalid = MakeError(ErrorCode::InvalidCredentials, "unknown user name or wrong password");
  if (!*player) return ErrorResponse(invalid);
  if (!VerifyPassword((*player)->passwordHash, *password)) {
    if (auto s = store.AddFailure(userSubject, now, window); !s) return ErrorResponse(s.error());
    if (auto s = store.AddFailure(addressSubject, now, window); !s) return ErrorResponse(s.error());
    // The reply names the player internally although the sign-in failed; the body shows the client
    // only the general error.
    HttpResponse r = ErrorResponse(invalid);
    r.playerId = (*player)->playerId;
    return r;
  }
  // Only the count of this name is cleared. The address keeps its count, so signing in to one
  // account does not reset what was counted for others from the same address.
  if (*userFailures > 0) {
    if (auto s = store.ClearFailures(userSubject); !s) return ErrorResponse(s.error());
  }
  // A stored hash can be renewed only here, while the plain password is at hand. If hashing fails,
  // the old hash stays and the sign-in goes on; a store error ends the request.
  if (PasswordNeedsRehash((*player)->passwordHash, options_.passwordCost)) {
    if (auto hash = HashPassword(*password, options_.passwordCost)) {
      if (auto s = store.SetPasswordHash((*player)->playerId, *hash); !s) return ErrorResponse(s.error());
    }
  }
  auto reply = SignInReply(store, **player, false, now);
  if (!reply) return ErrorResponse(reply.error());
  HttpResponse r = JsonResponse(std::move(*reply));
  r.playerId = (*player)->playerId;
  return r;
}

// Creates a player and signs them in. There is no look-up of the name beforehand: InsertPlayer
// reports a taken name as UserExists, so two registrations at the same moment are settled by the
// store.
HttpResponse Api::Register(const HttpRequest& request, Store& store, std::int64_t now, bool rerun) const {
  auto body = ParseObject(request.body);
  if (!body) return ErrorResponse(body.error());
  auto displayName = ReadString(*body, "displayName", 1, 128);
  if (!displayName) return ErrorResponse(displayName.error());
  auto userName = ReadString(*body, "userName", 1, 128);
  if (!userName) return ErrorResponse(userName.error());
  auto password = ReadString(*body, "password", 1, 128);
  if (!password) return ErrorResponse(password.error());
  if (auto s = CheckCredentialsText(*userName, *password); !s) return ErrorResponse(s.error());
  auto hash = HashPassword(*password, options_.passwordCost);
  if (!hash) return ErrorResponse(MakeError(ErrorCode::Internal, "password hashing failed"));
  // The id is random and made anew on each run, so a rerun cannot recognise its earlier insert by
  // id and has to go by name and password.
  PlayerRecord player{"p_" + RandomHex(12), *userName, *displayName, *hash};
  if (auto s = store.InsertPlayer(player, now); !s) {
    // A rerun after a lost commit finds its own player: the same name and password.
    auto existing = rerun && s.error().code == ErrorCode::UserExists ? store.FindPlayerByUserName(*userName)
                                                                      : Result<std::optional<PlayerRecord>>(s.error());
    // On a first run, `existing` simply carries the insert error and is returned here; only a
    // rerun that met UserExists gets past this line.
    if (!existing) return ErrorResponse(existing.error());
    if (!*existing || !VerifyPassword((*existing)->passwordHash, *password)) return ErrorResponse(s.error());
    // Takes over the stored record, so the session belongs to the id inserted earlier and not to
    // the one just made. The client is still told newPlayer, since this is the same registration.
    player = **existing;
  }
  auto reply = SignInReply(store, player, true, now);
  if (!reply) return ErrorResponse(reply.error());
  HttpResponse r = JsonResponse(std::move(*reply));
  r.playerId = player.playerId;
  return r;
}

namespace {

// The "data" object of a UDR event and the operation it names.
struct EventCall {
  Json data;
  std::string operation;
};

Result<EventCall> ReadEvent(const HttpRequest& request) {
  auto body = ParseObject(request.body);
  if (!body) return body.error();
  // The expected body has the form {"eventKey":"UDR","attributes":{"data":{...}}}. Each level is
  // checked for its type before the next is read, so a wrong shape gives a named error and not an
  // exception.
  auto eventKey = body->find("eventKey");
  if (eventKey == body->end() || !eventKey->is_string()) {
    return MakeError(ErrorCode::InvalidArgument, "eventKey must be a string");
  }
  if (*eventKey != "UDR") return MakeError(ErrorCode::UnknownEvent, "unknown eventKey");
  auto attributes = body->find("attributes");
  if (attributes == body->end() || !attributes->is_object()) {
    return MakeError(ErrorCode::InvalidArgument, "attributes must be an object");
  }
  auto data = attributes->find("data");
  if (data == attributes->end() || !data->is_object()) {
    return MakeError(ErrorCode::InvalidArgument, "attributes.data must be an object");
  }
  // Moves the data object out of the parsed body, so `attributes` and `data` must not be read
  // after this. The operation is then looked up in the moved object.
  EventCall call{std::move(*data), {}};
  auto operation = FindOperation(call.data);
  if (!operation) return operation.error();
  call.operation = std::move(*operation);
  return call;
}

}  // namespace

// Runs one game operation for the signed-in player. The session check comes first, and only after
// it does x-user-id count as the player whose data the operation works on.
HttpResponse Api::Event(const HttpRequest& request, Store& store, std::int64_t now) const {
  if (auto s = CheckSession(*this, request, store, now); !s) return ErrorResponse(s.error());
  const std::string& userId = request.Header("x-user-id");
  auto call = ReadEvent(request);
  if (!call) {
    HttpResponse r = ErrorResponse(call.error());
    r.playerId = userId;
    return r;
  }
  // The signature covers the body and the client's timestamp: a retry of the same request
  // repeats it, a new request (a new timestamp or body) does not.
  OperationContext context{store, *this, userId, now, request.Header("x-signature")};
  auto result = RunOperation(call->operation, call->data, context);
  HttpResponse r = result ? JsonResponse(EventReply(*result)) : ErrorResponse(result.error());
  // Set for failures too, so an unsuccessful operation can still be attributed to its name and
  // player.
  r.operation = call->operation;
  r.playerId = userId;
  return r;
}

// Repeats the checks of Handle for get_song_data_all using cached values only. An empty result
// means "let Handle do it" and not "refused", so a missing cache entry, a wrong signature or an
// expired session all end the same way here.
std::optional<HttpResponse> Api::HandleFromCache(const HttpRequest& request) const {
  // Every refusal is left to Handle, which gives it with its reason; this only answers the one
  // request it can answer completely.
  try {
    // Compares the whole target, so an address with a query also goes to Handle.
    if (request.method != "POST" || request.target != "/v1/event") return std::nullopt;
    // Other events go to the workers without the cost of a signature check here first.
    if (request.body.find("\"get_song_data_all\"") == std::string::npos) return std::nullopt;
    const std::int64_t now = options_.clock();
    const std::int64_t nowMs = options_.clockMs();
    if (!CheckSignatureHeaders(request, now, options_.signatureWindowSeconds)) return std::nullopt;
    auto secret = CachedApiKeySecret(request.Header("x-api-key"), now);
    if (!secret || !CheckSignatureWith(request, *secret)) return std::nullopt;
    auto claim = ReadSessionHeaders(request);
    if (!claim) return std::nullopt;
    auto expiresAt = CachedSessionExpiry(claim->userId, claim->tokenHash, nowMs);
    if (!expiresAt || !CheckExpiry(*expiresAt, now)) return std::nullopt;
    auto call = ReadEvent(request);
    // The text search above could match anywhere in the body; only the parsed operation name
    // decides. Arguments that do not hold up are left for Handle to explain.
    if (!call || call->operation != "get_song_data_all" || !SongListArgumentsValid(call->data)) return std::nullopt;
    std::shared_ptr<const std::string> list;
    {
      std::lock_guard lock(cache_->mutex);
      if (!cache_->songList || nowMs >= cache_->songListNewUntilMs ||
          !Fresh(cache_->songListCheckedAtMs, nowMs, options_.catalogueCheckMs)) {
        return std::nullopt;
      }
      // Copying the pointer is enough under the lock; the large reply is put together after the
      // lock is released.
      list = cache_->songList;
      // Counts as demand, so RefreshSongList goes on renewing the list even when Handle never sees
      // these requests.
      cache_->songListServed = true;
    }
    HttpResponse r = JsonResponse(EventReply(*list));
    r.operation = call->operation;
    r.playerId = claim->userId;
    return r;
  } catch (const std::exception&) {
    return std::nullopt;  // Handle logs and answers it
  }
}

// Makes a temporary address for a song's audio. The signature covers the name and expiry, for
// example "audio/s1.mp3\n1600" with now 1000 and audioUrlSeconds 600, but not publicUrl. AudioFile
// rebuilds the same text, so both must change together.
std::string Api::AudioUrl(const std::string& fileId, std::int64_t now) const {
  const std::string name = "audio/" + fileId + ".mp3";
  const std::string expires = std::to_string(now + options_.audioUrlSeconds);
  return options_.publicUrl + "/files/" + name + "?expires=" + expires + "&sig=" + HmacSha256Hex(options_.urlKey, name + "\n" + expires);
}

// Serves audio to the holder of a signed address. Name, signature and expiry are checked before
// the file store is asked, so an unsigned request does not learn whether a file exists.
HttpResponse Api::AudioFile(const HttpRequest& request, Store& store, std::int64_t now) const {
  const std::string path = Path(request.target);
  const std::string query = request.target.size() > path.size() ? request.target.substr(path.size() + 1) : "";
  const std::string prefix = "/files/audio/";
  const std::string suffix = ".mp3";
  // The first test also excludes an empty id: "/files/audio/.mp3" is exactly as long as prefix and
  // suffix together.
  if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return ErrorResponse(MakeError(ErrorCode::NotFound, "no such file"));
  }
  const std::string fileId = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  if (!IsSafeId(fileId, false)) return ErrorResponse(MakeError(ErrorCode::NotFound, "no such file"));

  std::string expires, sig;
  std::size_t start = 0;
  // Walks the pairs between '&' signs. For "expires=1600&sig=ab" the first pair ends at 12, the
  // second starts at 13 and ends at 19, and start 20 ends the loop. Unknown names are ignored, and
  // of a repeated name the last value counts.
  while (start <= query.size() && !query.empty()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      if (pair.compare(0, eq, "expires") == 0) expires = pair.substr(eq + 1);
      if (pair.compare(0, eq, "sig") == 0) sig = pair.substr(eq + 1);
    }
    start = end + 1;
  }
  const std::string name = "audio/" + fileId + ".mp3";
  auto expiresAt = ParseInt(expires);
  // The signature is computed over the expiry as received, not over the parsed number, so "01600"
  // does not match a signature made for "1600".
  if (!expiresAt || !IsHex(sig, 64) || !SignaturesEqual(HmacSha256Hex(options_.urlKey, name + "\n" + expires), sig)) {
    return ErrorResponse(MakeError(ErrorCode::Forbidden, "audio address signature is wrong"));
  }
  // Comes after the signature check, so the expiry is known to be the one that was signed. The
  // expiry second itself is still accepted.
  if (*expiresAt < now) return ErrorResponse(MakeError(ErrorCode::Forbidden, "audio address has expired"));

  const std::string fileName = "audio/" + fileId + ".mp3";
  auto stored = options_.files->Size(store, fileName);
  if (!stored) return ErrorResponse(stored.error());
  if (!*stored) return ErrorResponse(MakeError(ErrorCode::NotFound, "no such file"));
  const std::uint64_t size = **stored;

  std::uint64_t first = 0;
  // Both ends are inclusive, hence size - 1. An empty file has no last byte; 0 stands in and the
  // length below is set to 0 separately.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  bool partial = false;
  const std::string& range = request.Header("range");
  if (!range.empty()) {
    const Error bad = MakeError(ErrorCode::RangeNotSatisfiable, "one byte range within the file is accepted");
    if (range.rfind("bytes=", 0) != 0 || range.find(',') != std::string::npos) {
      HttpResponse r = ErrorResponse(bad);
      r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return r;
    }
    const std::string rangeSet = range.substr(6);
    const std::size_t dash = rangeSet.find('-');
    auto a = ParseInt(rangeSet.substr(0, dash == std::string::npos ? rangeSet.size() : dash));
    auto b = dash == std::string::npos ? std::nullopt : ParseInt(rangeSet.substr(dash + 1));
    // A range needs a dash and at least one byte to serve, so an empty file refuses them all.
    bool ok = dash != std::string::npos && size > 0;
    if (ok && a && *a >= 0) {
      // For a file of 1000 bytes, "bytes=200-299" gives 100 bytes, "bytes=900-5000" is cut to
      // 900-999 and "bytes=200-" runs to 999. An end before the start, a start at 1000 or beyond,
      // or text after the dash that is not a number is refused.
      first = static_cast<std::uint64_t>(*a);
      if (b) last = std::min<std::uint64_t>(static_cast<std::uint64_t>(*b), size - 1);
      ok = (!b || *b >= *a) && first < size && (b || rangeSet.substr(dash + 1).empty());
    } else if (ok && !a && rangeSet.substr(0, dash).empty() && b && *b > 0) {
      // Without a start, the number means the last bytes: "bytes=-300" of 1000 starts at 700, and
      // "bytes=-5000" covers the whole file.
      first = static_cast<std::uint64_t>(*b) >= size ? 0 : size - static_cast<std::uint64_t>(*b);
    } else {
      ok = false;
    }
    if (!ok) {
      HttpResponse r = ErrorResponse(bad);
      r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return r;
    }
    partial = true;
  }
  const std::uint64_t length = size == 0 ? 0 : last - first + 1;
  // The limit applies to the part asked for, not to the file: a file above it can still be fetched
  // in smaller ranges.
  if (length > options_.maxFileBytes) return ErrorResponse(MakeError(ErrorCode::Internal, "file too large to serve at once"));
  HttpResponse r;
  r.status = partial ? 206 : 200;
  r.contentType = "audio/mpeg";
  r.headers.emplace_back("Accept-Ranges", "bytes");
  if (partial) {
    r.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  }
  if (request.method == "GET" && length > 0) {
    auto bytes = options_.files->Read(store, fileName, first, length);
    if (!bytes) return ErrorResponse(bytes.error());
    // The headers already promise `length` bytes, so a shorter read becomes an error and not a
    // cut-off body.
    if (bytes->size() != length) return ErrorResponse(MakeError(ErrorCode::Internal, "file could not be read"));
    r.body = std::move(*bytes);
  } else {
    // Also taken by a GET of an empty file, with a length of 0.
    r.headers.emplace_back("X-Content-Length", std::to_string(length));  // HEAD: the HTTP layer sets the length
  }
  return r;
}

}  // namespace kelvora::server
