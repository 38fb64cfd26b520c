// SPDX-License-Identifier: MIT
// The service's storage: every read and write the handlers and admin commands make, on one
// SQL connection (SQLite or PostgreSQL) with all statements prepared when it opens. One Store
// per worker thread; a Store is not shared between threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/result.h"
#include "server/storage/sql.h"

namespace kelvora::server {

struct PlayerRecord {
  std::string playerId;
  std::string userName;
  std::string displayName;
  std::string passwordHash;
  std::optional<std::string> bannedReason;  // set while the player is banned
};

// What an operator sees of a player.
struct PlayerSummary {
  std::string playerId;
  std::string userName;
  std::string displayName;
  std::int64_t createdAt = 0;
  std::optional<std::int64_t> lastSignInAt;
  std::int64_t coin = 0;
  std::optional<std::int64_t> bannedAt;
  std::string bannedReason;
};

struct PlayerBest {
  std::string songId;
  std::int64_t score = 0;
  std::int64_t achievedAt = 0;
  std::int64_t plays = 0;
};

struct TopScoreRow {
  std::string playerId;
  std::string displayName;
  std::int64_t score = 0;
  std::int64_t achievedAt = 0;
  bool banned = false;
};

// One row of an event-log table (coin or revival entries) or of the ad log.
struct LoggedEvent {
  std::string table;  // "log_player_coin", "log_player_revival" or "log_ads"
  std::string playerId;
  std::int64_t index = 0;  // the entry's index; the ad id for log_ads
  std::string entry;       // the entry as JSON text; for log_ads the ad type
  std::int64_t at = 0;
};

struct SongListing {
  std::string songId;
  std::string fileId;
  std::string description;  // JSON object text
  bool hasLevel = false;
};

struct SessionRecord {
  std::string playerId;
  std::int64_t expiresAt = 0;  // Unix seconds
};

struct SongRecord {
  std::string songId;
  std::string fileId;
  std::string description;           // JSON object text
  std::optional<std::string> level;  // JSON object text
  // Unix seconds of the first import; 0 for songs that never count as new.
  std::int64_t importedAt = 0;
};

struct SongLists {
  std::int64_t version = 0;
  std::string allIds = "[]";  // JSON array text
  std::string newIds = "[]";
};

struct RankingRow {
  std::string playerId;
  std::string userName;
  std::int64_t score = 0;
};

struct ChartRow {
  std::string songId;
  std::string description;
  std::int64_t plays = 0;     // in the chart's days
  std::int64_t allPlays = 0;  // over all time
};

struct ScoreSubmission {
  std::string playerId;
  std::string songId;
  std::int64_t score = 0;
  std::int64_t star = 0;
  std::string gameId;
  std::string os;
  std::int64_t at = 0;  // Unix seconds
  // Names the submission: one with a key already stored changes nothing (a retry). Empty: a
  // new random key.
  std::string key;
};

enum class RankingPeriod { All = 0, Day = 1, Week = 2 };
// The period key that `at` (Unix seconds) falls in: UTC day number, Monday-based week number.
std::int64_t PeriodKey(RankingPeriod period, std::int64_t at);

struct EventLogEntry {
  std::int64_t index = 0;
  std::string json;
};

struct AdLogEntry {
  std::int64_t id = 0;
  std::string type;
};

// A file kept in the database, in chunks of `chunkBytes` (the last one shorter).
struct StoredFile {
  std::uint64_t size = 0;
  std::uint64_t chunkBytes = 1;
  std::string sha256;  // hex
};

struct UploadRecord {
  std::uint64_t size = 0;
  std::string sha256;  // hex, of the stored bytes
};

inline constexpr std::uint64_t kFileChunkBytes = 256 * 1024;

struct ApiKeyInfo {
  std::string key;
  std::int64_t createdAt = 0;
};

struct OperatorSession {
  std::string name;
  std::string csrf;            // the token every change must carry
  std::int64_t expiresAt = 0;  // Unix seconds
};

struct EventRow {
  std::int64_t at = 0;  // received, Unix seconds
  std::string table;
  std::string playerId;
  std::int64_t index = 0;
  std::string entry;  // JSON text
};

struct PlayerRow {
  std::string playerId;
  std::string displayName;
  std::int64_t createdAt = 0;
  std::int64_t coin = 0;
  std::optional<std::string> bannedReason;  // set while banned
};

struct PlayerScore {
  std::string songId;
  std::int64_t score = 0;
  std::int64_t at = 0;
};

struct AuditEntry {
  std::int64_t at = 0;  // Unix seconds
  std::string operatorName;
  std::string action;
  std::string detail;
};

class Store {
 public:
  // Connects, applies missing migrations when `migrate` is set, prepares every statement.
  static Result<std::unique_ptr<Store>> Open(SqlDatabase& db, bool migrate);

  SqlConnection& connection() { return *conn_; }

  // One round trip to the database: fails while it cannot be reached.
  Status Ping();
  // Reads that tolerate staleness may go to `reader` (a connection to a hot standby) while it
  // reports itself streaming and at most `maxLagMs` behind; checked at most every 250 ms.
  void AttachReader(std::unique_ptr<Store> reader, std::int64_t maxLagMs);
  // The store for such reads: the reader while it is fresh, this store otherwise.
  Store& reads();
  // A request failed transiently: look at the reader's lag again before using it.
  void DoubtReader() { readerCheckedAt_ = {}; }

  // Settings ("config", "url_key") are JSON or plain text values by name.
  Result<std::optional<std::string>> GetSetting(const std::string& name);
  Status PutSetting(const std::string& name, const std::string& value);
  // Stores `value` only when the name is still unset; returns the value now stored.
  Result<std::string> PutSettingOnce(const std::string& name, const std::string& value);

  Result<std::optional<std::string>> FindApiKeySecret(const std::string& key);
  Status InsertApiKey(const std::string& key, const std::string& secret, std::int64_t at);
  Result<std::vector<ApiKeyInfo>> ListApiKeys();
  // Every key with its secret as stored (sealed, or clear from before sealing).
  Result<std::vector<std::pair<std::string, std::string>>> ApiKeySecrets();
  // Replace a stored value only while it is still `was` (another server may have replaced it).
  Status ReplaceApiKeySecret(const std::string& key, const std::string& was, const std::string& now);
  Status ReplaceSetting(const std::string& name, const std::string& was, const std::string& now);

  Result<std::optional<PlayerRecord>> FindPlayerByUserName(const std::string& userName);
  Result<std::optional<PlayerRecord>> FindPlayerById(const std::string& playerId);
  // UserExists when the user name is taken.
  Status InsertPlayer(const PlayerRecord& player, std::int64_t at);
  Status SetPasswordHash(const std::string& playerId, const std::string& hash);
  Status RenamePlayer(const std::string& playerId, const std::string& displayName);
  Status SetPushId(const std::string& playerId, const std::string& pushId);
  Status SetCoin(const std::string& playerId, std::int64_t coin);

  // One session per player: a new one replaces the old.
  Status PutSession(const std::string& playerId, const std::string& tokenHash, std::int64_t expiresAt,
                    std::int64_t signedInAt);
  // The player's session when its token hash is `tokenHash` (compared in constant time).
  Result<std::optional<SessionRecord>> FindSession(const std::string& playerId, const std::string& tokenHash);

  // Failed sign-ins of a subject within the window that contains `now`.
  Result<std::int64_t> CountFailures(const std::string& subject, std::int64_t now, std::int64_t windowSeconds);
  Status AddFailure(const std::string& subject, std::int64_t now, std::int64_t windowSeconds);
  Status ClearFailures(const std::string& subject);

  Result<SongLists> GetSongLists();
  Status PutSongLists(const SongLists& lists);
  Result<std::vector<std::string>> AllSongDescriptions();  // catalogue order
  Result<std::optional<SongRecord>> FindSong(const std::string& songId);
  Status PutSong(const SongRecord& song, std::int64_t position);
  // Moves whenever a song or the lists are written (in the writer's transaction); a reader that
  // reads it before the songs never keeps older songs under a newer revision. Empty on a
  // database without it, where nothing may be cached.
  Result<std::optional<std::int64_t>> CatalogueRevision();

  // Stores the raw score once per key, raises the player's bests of today, this week and all time, counts a
  // play for the chart; one transaction (one round trip on PostgreSQL). Returns the all-time
  // best after the submission; NOT_FOUND, with nothing stored, for an unknown song.
  Result<std::int64_t> SubmitScore(const ScoreSubmission& submission);
  // The song's boards by RankingPeriod (All, Day, Week) for the period keys `day` and `week`,
  // in one statement; nullopt for an unknown song.
  using SongRankings = std::array<std::vector<RankingRow>, 3>;
  Result<std::optional<SongRankings>> Rankings(const std::string& songId, std::int64_t day, std::int64_t week,
                                               std::int64_t limit);
  Result<std::vector<RankingRow>> Ranking(const std::string& songId, RankingPeriod period, std::int64_t key, std::int64_t limit);
  // The most played songs of the UTC days after `afterDay` (a day number), most plays first.
  Result<std::vector<ChartRow>> Chart(std::int64_t afterDay, std::int64_t limit);
  // Songs first imported after `after` (Unix seconds), newest first, with their import times.
  Result<std::vector<std::pair<std::string, std::int64_t>>> SongsImportedSince(std::int64_t after);

  // Entries of one request key are stored once (a retry stores nothing more).
  Status InsertAdLogs(const std::string& playerId, const std::vector<AdLogEntry>& entries, std::int64_t at,
                      const std::string& requestKey = {});
  // Entries already stored for (player, table, index) are left as they are; returns how many
  // were new. All or nothing.
  Result<std::int64_t> InsertEventLogs(const std::string& playerId, const std::string& table,
                                       const std::vector<EventLogEntry>& entries, std::int64_t at);

  // Operators' reads and the ban. Newest players first.
  Result<std::vector<PlayerSummary>> ListPlayers(std::int64_t limit);
  Result<std::optional<PlayerSummary>> FindPlayerSummary(const std::string& playerId);
  // The player's all-time bests, by song id.
  Result<std::vector<PlayerBest>> PlayerBests(const std::string& playerId);
  // False when there is no such player. `reason` empty: unban. A ban ends the player's session.
  Result<bool> SetBan(const std::string& playerId, const std::optional<std::string>& reason, std::int64_t at);
  // Like Ranking, banned players included and marked.
  Result<std::vector<TopScoreRow>> TopScores(const std::string& songId, RankingPeriod period, std::int64_t key,
                                             std::int64_t limit);
  // The newest `limit` rows, newest first; `table` empty: of every table.
  Result<std::vector<LoggedEvent>> RecentEvents(const std::string& table, std::int64_t limit);
  Result<std::vector<SongListing>> ListSongs();

  // The schema version the database is at, and the one this build migrates to: a server is
  // ready when they are equal (and the database answers).
  Result<std::int64_t> SchemaVersion();
  static std::int64_t LatestSchemaVersion();
  Result<std::optional<StoredFile>> FindFile(const std::string& name);
  // Bytes [offset, offset + length) of `file` (clipped at its end), reading only the chunks
  // that hold them.
  Result<std::string> ReadFileRange(const std::string& name, const StoredFile& file, std::uint64_t offset,
                                    std::uint64_t length);
  // Stores or replaces a whole file in the database, in one transaction.
  Status PutFile(const std::string& name, std::string_view bytes, std::int64_t at,
                 std::uint64_t chunkBytes = kFileChunkBytes);

  // The record of a stored upload: an upload is complete exactly when it has one.
  Result<std::optional<UploadRecord>> FindUpload(const std::string& playerId, const std::string& uploadId);
  enum class UploadOutcome { Stored, AlreadyStored, AddressUsed, LimitReached };
  // Records an upload, and with `fileName` also stores its bytes in the database, in one
  // transaction. The same bytes sent again to the same address (a retry) are AlreadyStored;
  // other bytes are AddressUsed; a player already holding `maxPerPlayer` is LimitReached.
  Result<UploadOutcome> RecordUpload(const std::string& playerId, const std::string& uploadId, std::string_view bytes,
                                     std::int64_t at, std::int64_t maxPerPlayer, const std::string* fileName,
                                     std::uint64_t chunkBytes = kFileChunkBytes);

  // Operators of the web console. An operator set again gets the new password hash.
  Status PutOperator(const std::string& name, const std::string& passwordHash, std::int64_t at);
  Result<std::optional<std::string>> OperatorPasswordHash(const std::string& name);
  Status PutOperatorSession(const OperatorSession& session, const std::string& tokenHash);
  Result<std::optional<OperatorSession>> FindOperatorSession(const std::string& tokenHash);
  // Ends that session, and every expired one.
  Status EndOperatorSession(const std::string& tokenHash, std::int64_t now);
  Status AddAudit(const AuditEntry& entry);
  // Newest first.
  Result<std::vector<AuditEntry>> AuditPage(std::int64_t limit, std::int64_t offset);
  // "players" (registered), "sign_ins" (players signed in) or "scores" (submitted, counted by
  // whole UTC days) since `since` (Unix seconds); a name we know, never one from input.
  Result<std::int64_t> CountSince(const std::string& knownCount, std::int64_t since);

  // Event-log entries, newest first; an empty table or player matches all.
  Result<std::vector<EventRow>> EventPage(const std::string& table, const std::string& playerId, std::int64_t limit,
                                          std::int64_t offset);
  // Players whose id or user name is `text`, then the first whose display name contains it (any
  // case); `idOnly`: only the player of that id; `text` empty: the newest players.
  Result<std::vector<PlayerRow>> SearchPlayers(const std::string& text, std::int64_t limit, bool idOnly = false);
  // A player's all-time bests, best first.
  Result<std::vector<PlayerScore>> PlayerScores(const std::string& playerId, std::int64_t limit);

  // For tests: rows of a table we know by name (never a name from input).
  Result<std::int64_t> CountRows(const std::string& knownTable);

  // Runs `body` in a write transaction, committing when it succeeds.
  template <class F>
  Status Transaction(F&& body);

 private:
  explicit Store(std::unique_ptr<SqlConnection> conn) : conn_(std::move(conn)) {}
  Result<SqlResult> Run(const std::string& name, std::initializer_list<SqlValue> params);
  Status Prepare();
  Status BumpCatalogue();
  // Inside the caller's transaction; false when the name is taken and `replace` is off.
  Result<bool> WriteFileRows(const std::string& name, std::string_view bytes, bool replace, std::int64_t at,
                             std::uint64_t chunkBytes);

  std::unique_ptr<SqlConnection> conn_;
  std::int64_t rankingsLimit_ = -1;  // the limit "rankings" is prepared with (none yet: -1)
  std::unique_ptr<Store> reader_;
  std::int64_t maxReaderLagMs_ = 0;
  std::chrono::steady_clock::time_point readerCheckedAt_{};
  bool readerFresh_ = false;
};

// Brings the schema to `upTo` (default: the newest); a database already there is left as it is.
Status ApplyMigrations(SqlConnection& conn, std::int64_t upTo = std::numeric_limits<std::int64_t>::max());
// The service's error for a failed statement: UNAVAILABLE and transient for serialisation
// failures, deadlocks and lost connections, INTERNAL otherwise.
Error StorageError(const std::string& what, const SqlError& e);

template <class F>
Status Store::Transaction(F&& body) {
  if (auto status = conn_->Begin(); !status) return StorageError("begin", status.error());
  Status status = body();
  if (!status.ok()) {
    conn_->Rollback();
    return status;
  }
  if (auto status = conn_->Commit(); !status) return StorageError("commit", status.error());
  return OkStatus();
}

}  // namespace kelvora::server
