// SPDX-License-Identifier: MIT
// Schema migrations and the prepared statements behind Store. The SQL is kept portable
// (ON CONFLICT upserts, no engine functions) so it runs on SQLite, PostgreSQL and
// PostgreSQL-compatible distributed engines; only the DDL differs per engine.
#include "server/storage/store.h"

#include <algorithm>
#include <array>
#include <utility>

#include "server/crypto.h"

namespace kelvora::server {

namespace {

struct Migration {
  int version;
  const char* sqlite;
  const char* postgres;
};

// Tables shared by both engines' first migration.
#define KELVORA_COMMON_TABLES                                                                  \
  "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);"                      \
  "CREATE TABLE api_keys (api_key TEXT PRIMARY KEY, secret TEXT NOT NULL, created_at BIGINT NOT NULL);" \
  "CREATE TABLE players (player_id TEXT PRIMARY KEY, user_name TEXT NOT NULL UNIQUE,"       \
  "  display_name TEXT NOT NULL, password_hash TEXT NOT NULL, push_id TEXT,"                 \
  "  coin BIGINT NOT NULL DEFAULT 0, created_at BIGINT NOT NULL);"                           \
  "CREATE TABLE sessions (player_id TEXT PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE,"     \
  "  expires_at BIGINT NOT NULL);"                                                           \
  "CREATE TABLE auth_failures (subject TEXT PRIMARY KEY, window_start BIGINT NOT NULL,"     \
  "  failures BIGINT NOT NULL);"                                                             \
  "CREATE TABLE songs (song_id TEXT PRIMARY KEY, position BIGINT NOT NULL, file_id TEXT NOT NULL," \
  "  description TEXT NOT NULL, level TEXT);"                                                \
  "CREATE TABLE song_lists (id INTEGER PRIMARY KEY, version BIGINT NOT NULL,"               \
  "  all_ids TEXT NOT NULL, new_ids TEXT NOT NULL);"                                         \
  "CREATE TABLE best_scores (song_id TEXT NOT NULL, period_kind INTEGER NOT NULL,"          \
  "  period_key BIGINT NOT NULL, player_id TEXT NOT NULL, score BIGINT NOT NULL,"            \
  "  achieved_at BIGINT NOT NULL, PRIMARY KEY (song_id, period_kind, period_key, player_id));" \
  "CREATE INDEX best_scores_rank ON best_scores (song_id, period_kind, period_key, score DESC," \
  "  achieved_at, player_id);"                                                               \
  "CREATE TABLE song_plays (song_id TEXT NOT NULL, week BIGINT NOT NULL, plays BIGINT NOT NULL," \
  "  PRIMARY KEY (song_id, week));"                                                          \
  "CREATE INDEX song_plays_week ON song_plays (week, plays DESC);"                           \
  "CREATE TABLE event_logs (player_id TEXT NOT NULL, table_name TEXT NOT NULL,"             \
  "  entry_index BIGINT NOT NULL, entry TEXT NOT NULL, received_at BIGINT NOT NULL,"         \
  "  PRIMARY KEY (player_id, table_name, entry_index));"

#define KELVORA_MIGRATION_3                                                                    \
  "ALTER TABLE songs ADD COLUMN imported_at BIGINT NOT NULL DEFAULT 0;"                       \
  "CREATE TABLE song_plays_daily (song_id TEXT NOT NULL, day BIGINT NOT NULL, plays BIGINT NOT NULL," \
  "  PRIMARY KEY (song_id, day));"                                                          \
  "CREATE INDEX song_plays_daily_day ON song_plays_daily (day);"                            \
  "INSERT INTO song_plays_daily (song_id, day, plays) SELECT song_id, submitted_at / 86400, COUNT(*)" \
  "  FROM scores GROUP BY song_id, submitted_at / 86400;"

#define KELVORA_MIGRATION_4(blob)                                                             \
  "ALTER TABLE scores ADD COLUMN submission_key TEXT;"                                        \
  "ALTER TABLE scores ADD COLUMN counted INTEGER NOT NULL DEFAULT 1;"                         \
  "CREATE UNIQUE INDEX scores_submission ON scores (player_id, submission_key);"              \
  "ALTER TABLE ad_logs ADD COLUMN request_key TEXT;"                                          \
  "ALTER TABLE ad_logs ADD COLUMN request_position INTEGER;"                                  \
  "CREATE UNIQUE INDEX ad_logs_request ON ad_logs (player_id, request_key, request_position);" \
  "CREATE TABLE uploads (player_id TEXT NOT NULL, upload_id TEXT NOT NULL, size BIGINT NOT NULL," \
  "  sha256 TEXT NOT NULL, stored_at BIGINT NOT NULL, PRIMARY KEY (player_id, upload_id));"   \
  "CREATE TABLE stored_files (name TEXT PRIMARY KEY, size BIGINT NOT NULL, chunk_bytes BIGINT NOT NULL," \
  "  sha256 TEXT NOT NULL, stored_at BIGINT NOT NULL);"                                       \
  "CREATE TABLE file_chunks (name TEXT NOT NULL, chunk_index BIGINT NOT NULL, data " blob " NOT NULL," \
  "  PRIMARY KEY (name, chunk_index));"

// Each best score carries the name it shows and whether its player is shown (not banned), so a
// board is read from one index alone, not joined to each player's row; the player index covers
// every period, for renames and bans.
#define KELVORA_MIGRATION_8(rankColumns)                                                      \
  "ALTER TABLE best_scores ADD COLUMN display_name TEXT NOT NULL DEFAULT '';"                 \
  "ALTER TABLE best_scores ADD COLUMN shown INTEGER NOT NULL DEFAULT 1;"                      \
  "UPDATE best_scores SET"                                                                    \
  "  display_name = COALESCE((SELECT p.display_name FROM players p WHERE p.player_id = best_scores.player_id), '')," \
  "  shown = COALESCE((SELECT CASE WHEN p.banned_at IS NULL THEN 1 ELSE 0 END FROM players p"  \
  "    WHERE p.player_id = best_scores.player_id), 1);"                                       \
  "DROP INDEX best_scores_player;"                                                            \
  "CREATE INDEX best_scores_player ON best_scores (player_id);"                               \
  "DROP INDEX best_scores_rank;"                                                              \
  "CREATE INDEX best_scores_rank ON best_scores (song_id, period_kind, period_key, score DESC, achieved_at, player_id" \
  rankColumns ");"

#define KELVORA_MIGRATION_5                                                                   \
  "ALTER TABLE players ADD COLUMN banned_at BIGINT;"                                          \
  "ALTER TABLE players ADD COLUMN banned_reason TEXT;"                                        \
  "ALTER TABLE players ADD COLUMN last_sign_in_at BIGINT;"

constexpr std::array kMigrations = {
    Migration{1,
              KELVORA_COMMON_TABLES
              "CREATE TABLE scores (id INTEGER PRIMARY KEY, player_id TEXT NOT NULL, song_id TEXT NOT NULL,"
              "  score BIGINT NOT NULL, star INTEGER NOT NULL, game_id TEXT NOT NULL, os TEXT NOT NULL,"
              "  submitted_at BIGINT NOT NULL);"
              "CREATE TABLE ad_logs (id INTEGER PRIMARY KEY, player_id TEXT NOT NULL, ad_id BIGINT NOT NULL,"
              "  ad_type TEXT NOT NULL, logged_at BIGINT NOT NULL);",
              KELVORA_COMMON_TABLES
              "CREATE TABLE scores (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
              "  player_id TEXT NOT NULL, song_id TEXT NOT NULL, score BIGINT NOT NULL, star INTEGER NOT NULL,"
              "  game_id TEXT NOT NULL, os TEXT NOT NULL, submitted_at BIGINT NOT NULL);"
              "CREATE TABLE ad_logs (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
              "  player_id TEXT NOT NULL, ad_id BIGINT NOT NULL, ad_type TEXT NOT NULL, logged_at BIGINT NOT NULL);"},
    // Raised by every song or list write, so servers can keep the song list cached until it moves.
    Migration{2,
              "CREATE TABLE catalogue (id INTEGER PRIMARY KEY, revision BIGINT NOT NULL);"
              "INSERT INTO catalogue (id, revision) VALUES (1, 1);",
              "CREATE TABLE catalogue (id INTEGER PRIMARY KEY, revision BIGINT NOT NULL);"
              "INSERT INTO catalogue (id, revision) VALUES (1, 1);"},
    // When each song first came in (a song imported before this knows none: 0, never new), and
    // plays per day so the chart can look at the last seven days rather than calendar weeks;
    // the days of the scores already stored are counted once here.
    Migration{3,
              KELVORA_MIGRATION_3,
              KELVORA_MIGRATION_3},
    // Idempotent writes: a score submission and an ad log request carry the key of the request
    // that sent them, so a rerun stores nothing twice; uploads and files kept in the database
    // for servers that share no folder.
    Migration{4,
              KELVORA_MIGRATION_4("BLOB"),
              KELVORA_MIGRATION_4("BYTEA")},
    // Operators ban players, and see when each last signed in.
    Migration{5,
              KELVORA_MIGRATION_5,
              KELVORA_MIGRATION_5},
    // The web console's operators (apart from players: neither can use the other's
    // credentials), their sessions, and the log of what they changed.
    Migration{6,
              "CREATE TABLE operators (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL, created_at BIGINT NOT NULL);"
              "CREATE TABLE operator_sessions (token_hash TEXT PRIMARY KEY, name TEXT NOT NULL, csrf TEXT NOT NULL,"
              "  expires_at BIGINT NOT NULL);"
              "CREATE TABLE audit_log (id INTEGER PRIMARY KEY, at BIGINT NOT NULL, operator TEXT NOT NULL,"
              "  action TEXT NOT NULL, detail TEXT NOT NULL);"
              "CREATE INDEX players_created ON players (created_at);"
              "CREATE INDEX players_signed_in ON players (last_sign_in_at);"
              "CREATE INDEX event_logs_received ON event_logs (received_at);"
              "CREATE INDEX best_scores_player ON best_scores (player_id) WHERE period_kind = 0;",
              "CREATE TABLE operators (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL, created_at BIGINT NOT NULL);"
              "CREATE TABLE operator_sessions (token_hash TEXT PRIMARY KEY, name TEXT NOT NULL, csrf TEXT NOT NULL,"
              "  expires_at BIGINT NOT NULL);"
              "CREATE TABLE audit_log (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, at BIGINT NOT NULL,"
              "  operator TEXT NOT NULL, action TEXT NOT NULL, detail TEXT NOT NULL);"
              "CREATE INDEX players_created ON players (created_at);"
              "CREATE INDEX players_signed_in ON players (last_sign_in_at);"
              "CREATE INDEX event_logs_received ON event_logs (received_at);"
              "CREATE INDEX best_scores_player ON best_scores (player_id) WHERE period_kind = 0;"},
    // The names a ranking shows, read from the index alone rather than from each player's row.
    Migration{7,
              "CREATE INDEX players_shown ON players (player_id, display_name, banned_at);",
              "CREATE INDEX players_shown ON players (player_id) INCLUDE (display_name, banned_at);"},
    Migration{8,
              KELVORA_MIGRATION_8(", display_name, shown"),
              KELVORA_MIGRATION_8(") INCLUDE (display_name, shown")},
};
#undef KELVORA_MIGRATION_8
#undef KELVORA_MIGRATION_4
#undef KELVORA_MIGRATION_3
#undef KELVORA_COMMON_TABLES

const std::pair<const char*, const char*> kStatements[] = {
    {"operator_put",
     "INSERT INTO operators (name, password_hash, created_at) VALUES ($1, $2, $3)"
     " ON CONFLICT (name) DO UPDATE SET password_hash = excluded.password_hash"},
    {"operator_hash", "SELECT password_hash FROM operators WHERE name = $1"},
    {"operator_session_put", "INSERT INTO operator_sessions (token_hash, name, csrf, expires_at) VALUES ($1, $2, $3, $4)"},
    {"operator_session_find", "SELECT name, csrf, expires_at FROM operator_sessions WHERE token_hash = $1"},
    {"operator_session_end", "DELETE FROM operator_sessions WHERE token_hash = $1 OR expires_at < $2"},
    {"audit_add", "INSERT INTO audit_log (at, operator, action, detail) VALUES ($1, $2, $3, $4)"},
    {"audit_page", "SELECT at, operator, action, detail FROM audit_log ORDER BY id DESC LIMIT $1 OFFSET $2"},
    {"count_players_since", "SELECT COUNT(*) FROM players WHERE created_at >= $1"},
    // Submissions counted per day already: the day of $1 and after.
    {"count_scores_since",
     "SELECT CAST(COALESCE(SUM(plays), 0) AS BIGINT) FROM song_plays_daily WHERE day >= $1 / 86400"},
    {"count_sign_ins_since", "SELECT COUNT(*) FROM players WHERE last_sign_in_at >= $1"},
    // An empty filter matches every row; the text is a value, never part of the statement.
    {"events_page",
     "SELECT received_at, table_name, player_id, entry_index, entry FROM event_logs"
     " WHERE ($1 = '' OR table_name = $1) AND ($2 = '' OR player_id = $2)"
     " ORDER BY received_at DESC, player_id, entry_index DESC LIMIT $3 OFFSET $4"},
    {"player_rows_newest", "SELECT player_id, display_name, created_at, coin, banned_reason FROM players ORDER BY created_at DESC LIMIT $1"},
    {"player_row_by_id", "SELECT player_id, display_name, created_at, coin, banned_reason FROM players WHERE player_id = $1"},
    {"player_row_by_user", "SELECT player_id, display_name, created_at, coin, banned_reason FROM players WHERE user_name = $1"},
    // The first matches in storage order: a search must not sort every player.
    {"player_rows_by_name",
     "SELECT player_id, display_name, created_at, coin, banned_reason FROM players WHERE LOWER(display_name) LIKE $1 ESCAPE '!'"
     " LIMIT $2"},
    {"player_scores",
     "SELECT song_id, score, achieved_at FROM best_scores WHERE player_id = $1 AND period_kind = 0"
     " ORDER BY score DESC, song_id LIMIT $2"},
    {"setting_get", "SELECT value FROM settings WHERE name = $1"},
    {"schema_version", "SELECT COALESCE(MAX(version), 0) FROM schema_version"},
    {"setting_put",
     "INSERT INTO settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = excluded.value"},
    {"setting_put_once", "INSERT INTO settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING"},
    {"key_find", "SELECT secret FROM api_keys WHERE api_key = $1"},
    {"key_insert", "INSERT INTO api_keys (api_key, secret, created_at) VALUES ($1, $2, $3)"},
    {"key_list", "SELECT api_key, created_at FROM api_keys ORDER BY created_at, api_key"},
    {"key_secrets", "SELECT api_key, secret FROM api_keys ORDER BY api_key"},
    {"key_secret_swap", "UPDATE api_keys SET secret = $3 WHERE api_key = $1 AND secret = $2"},
    {"setting_swap", "UPDATE settings SET value = $3 WHERE name = $1 AND value = $2"},
    {"player_by_name",
     "SELECT player_id, user_name, display_name, password_hash, banned_reason FROM players WHERE user_name = $1"},
    {"player_by_id",
     "SELECT player_id, user_name, display_name, password_hash, banned_reason FROM players WHERE player_id = $1"},
    {"player_signed_in", "UPDATE players SET last_sign_in_at = $2 WHERE player_id = $1"},
    {"players_list",
     "SELECT player_id, user_name, display_name, created_at, last_sign_in_at, coin, banned_at, banned_reason"
     " FROM players ORDER BY created_at DESC, player_id LIMIT $1"},
    {"player_summary",
     "SELECT player_id, user_name, display_name, created_at, last_sign_in_at, coin, banned_at, banned_reason"
     " FROM players WHERE player_id = $1"},
    {"player_bests",
     "SELECT b.song_id, b.score, b.achieved_at,"
     " (SELECT COUNT(*) FROM scores s WHERE s.player_id = b.player_id AND s.song_id = b.song_id)"
     " FROM best_scores b WHERE b.player_id = $1 AND b.period_kind = 0 ORDER BY b.song_id"},
    {"player_ban", "UPDATE players SET banned_at = $2, banned_reason = $3 WHERE player_id = $1"},
    {"player_unban", "UPDATE players SET banned_at = NULL, banned_reason = NULL WHERE player_id = $1"},
    {"best_shown", "UPDATE best_scores SET shown = $2 WHERE player_id = $1"},
    {"session_end", "DELETE FROM sessions WHERE player_id = $1"},
    {"top_scores",
     "SELECT b.player_id, p.display_name, b.score, b.achieved_at, p.banned_at FROM best_scores b"
     " JOIN players p ON p.player_id = b.player_id"
     " WHERE b.song_id = $1 AND b.period_kind = $2 AND b.period_key = $3"
     " ORDER BY b.score DESC, b.achieved_at, b.player_id LIMIT $4"},
    {"events_recent",
     "SELECT table_name, player_id, entry_index, entry, received_at FROM event_logs WHERE table_name = $1"
     " ORDER BY received_at DESC, player_id, entry_index DESC LIMIT $2"},
    {"events_recent_all",
     "SELECT table_name, player_id, entry_index, entry, received_at FROM event_logs"
     " ORDER BY received_at DESC, player_id, entry_index DESC LIMIT $1"},
    {"ads_recent", "SELECT player_id, ad_id, ad_type, logged_at FROM ad_logs ORDER BY logged_at DESC, id DESC LIMIT $1"},
    {"songs_list",
     "SELECT song_id, file_id, description, CASE WHEN level IS NULL THEN 0 ELSE 1 END FROM songs"
     " ORDER BY position, song_id"},
    {"player_insert",
     "INSERT INTO players (player_id, user_name, display_name, password_hash, coin, created_at)"
     " VALUES ($1, $2, $3, $4, 0, $5)"},
    {"player_set_hash", "UPDATE players SET password_hash = $2 WHERE player_id = $1"},
    {"player_rename", "UPDATE players SET display_name = $2 WHERE player_id = $1"},
    {"best_rename", "UPDATE best_scores SET display_name = $2 WHERE player_id = $1"},
    {"player_push", "UPDATE players SET push_id = $2 WHERE player_id = $1"},
    {"player_coin", "UPDATE players SET coin = $2 WHERE player_id = $1"},
    {"session_put",
     "INSERT INTO sessions (player_id, token_hash, expires_at) VALUES ($1, $2, $3)"
     " ON CONFLICT (player_id) DO UPDATE SET token_hash = excluded.token_hash, expires_at = excluded.expires_at"},
    {"session_find", "SELECT token_hash, expires_at FROM sessions WHERE player_id = $1"},
    {"fail_get", "SELECT failures FROM auth_failures WHERE subject = $1 AND window_start > $2"},
    {"fail_add",
     "INSERT INTO auth_failures (subject, window_start, failures) VALUES ($1, $2, 1)"
     " ON CONFLICT (subject) DO UPDATE SET"
     " failures = CASE WHEN auth_failures.window_start > $3 THEN auth_failures.failures + 1 ELSE 1 END,"
     " window_start = CASE WHEN auth_failures.window_start > $3 THEN auth_failures.window_start"
     " ELSE excluded.window_start END"},
    {"fail_clear", "DELETE FROM auth_failures WHERE subject = $1"},
    {"lists_get", "SELECT version, all_ids, new_ids FROM song_lists WHERE id = 1"},
    {"lists_put",
     "INSERT INTO song_lists (id, version, all_ids, new_ids) VALUES (1, $1, $2, $3) ON CONFLICT (id) DO UPDATE SET"
     " version = excluded.version, all_ids = excluded.all_ids, new_ids = excluded.new_ids"},
    {"songs_all", "SELECT description FROM songs ORDER BY position, song_id"},
    {"catalogue_get", "SELECT revision FROM catalogue WHERE id = 1"},
    {"catalogue_bump", "UPDATE catalogue SET revision = revision + 1 WHERE id = 1"},
    {"song_find", "SELECT song_id, file_id, description, level FROM songs WHERE song_id = $1"},
    // A song imported again keeps the time it first came in.
    {"song_put",
     "INSERT INTO songs (song_id, position, file_id, description, level, imported_at) VALUES ($1, $2, $3, $4, $5, $6)"
     " ON CONFLICT (song_id) DO UPDATE SET position = excluded.position, file_id = excluded.file_id,"
     " description = excluded.description, level = excluded.level"},
    {"songs_imported_since",
     "SELECT song_id, imported_at FROM songs WHERE imported_at > $1 ORDER BY imported_at DESC, position, song_id"},
    // The writes of a score submission each go through the song's row, so an unknown song
    // stores nothing and shows as 0 changes of score_insert; one transaction, no extra lookup.
    // A rerun of a submission (same key) inserts nothing; its play is counted by the statements
    // before the one that turns `counted` on, so a rerun counts none either.
    {"score_insert",
     "INSERT INTO scores (player_id, song_id, score, star, game_id, os, submitted_at, submission_key, counted)"
     " SELECT CAST($1 AS TEXT), song_id, CAST($3 AS BIGINT), CAST($4 AS INTEGER), CAST($5 AS TEXT), CAST($6 AS TEXT),"
     " CAST($7 AS BIGINT), CAST($8 AS TEXT), 0 FROM songs WHERE song_id = $2"
     " ON CONFLICT (player_id, submission_key) DO NOTHING"},
    {"best_put",
     "INSERT INTO best_scores (song_id, period_kind, period_key, player_id, score, achieved_at, display_name, shown)"
     " SELECT s.song_id, k.column1, k.column2, p.player_id, CAST($3 AS BIGINT), CAST($4 AS BIGINT), p.display_name,"
     " CASE WHEN p.banned_at IS NULL THEN 1 ELSE 0 END"
     " FROM songs s CROSS JOIN (VALUES (0, CAST(0 AS BIGINT)), (1, CAST($5 AS BIGINT)), (2, CAST($6 AS BIGINT))) k"
     " CROSS JOIN players p WHERE s.song_id = $1 AND p.player_id = CAST($2 AS TEXT)"
     " ON CONFLICT (song_id, period_kind, period_key, player_id)"
     " DO UPDATE SET score = excluded.score, achieved_at = excluded.achieved_at, display_name = excluded.display_name,"
     " shown = excluded.shown WHERE excluded.score > best_scores.score"},
    {"plays_add",
     "INSERT INTO song_plays (song_id, week, plays) SELECT song_id, CAST($2 AS BIGINT), 1 FROM scores"
     " WHERE player_id = $3 AND submission_key = $4 AND counted = 0 AND song_id = $1"
     " ON CONFLICT (song_id, week) DO UPDATE SET plays = song_plays.plays + 1"},
    {"daily_plays_add",
     "INSERT INTO song_plays_daily (song_id, day, plays) SELECT song_id, CAST($2 AS BIGINT), 1 FROM scores"
     " WHERE player_id = $3 AND submission_key = $4 AND counted = 0 AND song_id = $1"
     " ON CONFLICT (song_id, day) DO UPDATE SET plays = song_plays_daily.plays + 1"},
    {"score_counted", "UPDATE scores SET counted = 1 WHERE player_id = $1 AND submission_key = $2 AND counted = 0"},
    {"best_get",
     "SELECT score FROM best_scores WHERE song_id = $1 AND period_kind = 0 AND period_key = 0 AND player_id = $2"},
    {"ranking",
     "SELECT b.player_id, b.display_name, b.score FROM best_scores b"
     " WHERE b.song_id = $1 AND b.period_kind = $2 AND b.period_key = $3 AND b.shown = 1"
     " ORDER BY b.score DESC, b.achieved_at, b.player_id LIMIT $4"},
    // Plays of the days after $1; ties go to the song played more over all time, then to the
    // catalogue order.
    {"chart",
     "SELECT d.song_id, s.description, CAST(SUM(d.plays) AS BIGINT) AS recent,"
     " (SELECT CAST(COALESCE(SUM(p.plays), 0) AS BIGINT) FROM song_plays p WHERE p.song_id = d.song_id) AS total"
     " FROM song_plays_daily d JOIN songs s ON s.song_id = d.song_id WHERE d.day > $1"
     " GROUP BY d.song_id, s.description, s.position ORDER BY recent DESC, total DESC, s.position, d.song_id LIMIT $2"},
    {"ad_insert",
     "INSERT INTO ad_logs (player_id, ad_id, ad_type, logged_at, request_key, request_position)"
     " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (player_id, request_key, request_position) DO NOTHING"},
    {"file_find", "SELECT size, chunk_bytes, sha256 FROM stored_files WHERE name = $1"},
    {"file_chunks",
     "SELECT data FROM file_chunks WHERE name = $1 AND chunk_index >= $2 AND chunk_index <= $3 ORDER BY chunk_index"},
    {"file_claim",
     "INSERT INTO stored_files (name, size, chunk_bytes, sha256, stored_at) VALUES ($1, $2, $3, $4, $5)"
     " ON CONFLICT (name) DO NOTHING"},
    {"file_replace",
     "INSERT INTO stored_files (name, size, chunk_bytes, sha256, stored_at) VALUES ($1, $2, $3, $4, $5)"
     " ON CONFLICT (name) DO UPDATE SET size = excluded.size, chunk_bytes = excluded.chunk_bytes,"
     " sha256 = excluded.sha256, stored_at = excluded.stored_at"},
    {"file_chunks_clear", "DELETE FROM file_chunks WHERE name = $1"},
    {"file_chunk_put", "INSERT INTO file_chunks (name, chunk_index, data) VALUES ($1, $2, $3)"},
    {"upload_find", "SELECT size, sha256 FROM uploads WHERE player_id = $1 AND upload_id = $2"},
    {"upload_count", "SELECT COUNT(*) FROM uploads WHERE player_id = $1"},
    {"upload_insert",
     "INSERT INTO uploads (player_id, upload_id, size, sha256, stored_at) VALUES ($1, $2, $3, $4, $5)"
     " ON CONFLICT (player_id, upload_id) DO NOTHING"},
    {"event_insert",
     "INSERT INTO event_logs (player_id, table_name, entry_index, entry, received_at) VALUES ($1, $2, $3, $4, $5)"
     " ON CONFLICT (player_id, table_name, entry_index) DO NOTHING"},
    {"count_players", "SELECT COUNT(*) FROM players"},
    {"count_sessions", "SELECT COUNT(*) FROM sessions"},
    {"count_scores", "SELECT COUNT(*) FROM scores"},
    {"count_best_scores", "SELECT COUNT(*) FROM best_scores"},
    {"count_song_plays", "SELECT COUNT(*) FROM song_plays"},
    {"count_ad_logs", "SELECT COUNT(*) FROM ad_logs"},
    {"count_event_logs", "SELECT COUNT(*) FROM event_logs"},
    {"count_songs", "SELECT COUNT(*) FROM songs"},
    {"ping", "SELECT 1"},
    {"count_auth_failures", "SELECT COUNT(*) FROM auth_failures"},
    {"count_uploads", "SELECT COUNT(*) FROM uploads"},
    {"count_file_chunks", "SELECT COUNT(*) FROM file_chunks"},
};

Error Internal(const std::string& what, const SqlError& e) { return StorageError(what, e); }

// The three boards of a song and whether it exists, in one round trip: each board an index
// range scan of best_scores_rank stopping at the limit; a row of kind -1 when the song exists.
// The limit is written into the text rather than bound: with an unknown limit PostgreSQL's
// generic plan sorts whole boards, so each call would be planned again (about as long as the
// scans themselves); with it known, one generic plan serves every call.
std::string RankingsSql(std::int64_t limit) {
  const std::string board =
      " b.player_id, b.display_name, b.score, b.achieved_at FROM best_scores b WHERE b.song_id = $1 AND b.period_kind = ";
  const std::string tail = " AND b.shown = 1 ORDER BY b.score DESC, b.achieved_at, b.player_id LIMIT " +
                           std::to_string(std::max<std::int64_t>(0, limit));
  return "SELECT * FROM (SELECT -1 AS kind, song_id AS player_id, '' AS display_name, CAST(0 AS BIGINT) AS score,"
         " CAST(0 AS BIGINT) AS achieved_at FROM songs WHERE song_id = $1) s"
         " UNION ALL SELECT * FROM (SELECT 0," + board + "0 AND b.period_key = 0" + tail + ") a"
         " UNION ALL SELECT * FROM (SELECT 1," + board + "1 AND b.period_key = $2" + tail + ") d"
         " UNION ALL SELECT * FROM (SELECT 2," + board + "2 AND b.period_key = $3" + tail + ") w"
         " ORDER BY 1, 4 DESC, 5, 2";
}

}  // namespace

Error StorageError(const std::string& what, const SqlError& e) {
  Error error = MakeError(ErrorCode::Internal, what + ": " + e.message);
  if (e.kind == SqlErrorKind::Busy || e.kind == SqlErrorKind::Connection) {
    error.code = ErrorCode::Unavailable;
    error.transient = true;
  }
  return error;
}

std::int64_t PeriodKey(RankingPeriod period, std::int64_t at) {
  // Floor division so times before 1970 still land in the right period.
  auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  const std::int64_t day = floorDiv(at, 86400);
  switch (period) {
    case RankingPeriod::Day:
      return day;
    case RankingPeriod::Week:
      return floorDiv(day + 3, 7);  // 1970-01-01 was a Thursday; weeks start on Monday
    case RankingPeriod::All:
      break;
  }
  return 0;
}

std::int64_t Store::LatestSchemaVersion() { return kMigrations.back().version; }

Result<std::int64_t> Store::SchemaVersion() {
  auto r = Run("schema_version", {});
  if (!r) return r.error();
  return r->rows.empty() ? 0 : r->rows[0].Int(0);
}

Status ApplyMigrations(SqlConnection& conn, std::int64_t upTo) {
  const bool pg = conn.engine() == "postgres";
  if (auto status = conn.Execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"); !status) {
    return StorageError("schema_version", status.error());
  }
  if (auto status = conn.Begin(); !status) return StorageError("begin migration", status.error());
  // Several servers may start at once on one PostgreSQL database: one migrates, the others wait.
  if (pg) {
    if (auto status = conn.Execute("SELECT pg_advisory_xact_lock(7325001)"); !status) {
      conn.Rollback();
      return StorageError("migration lock", status.error());
    }
  }
  if (auto status = conn.Prepare("migration_version", "SELECT COALESCE(MAX(version), 0) FROM schema_version");
      !status) {
    conn.Rollback();
    return StorageError("migration", status.error());
  }
  auto current = conn.Run("migration_version", {});
  if (!current) {
    conn.Rollback();
    return StorageError("migration", current.error());
  }
  const auto& rows = current.value().rows;
  const std::int64_t version = rows.empty() ? 0 : rows[0].Int(0);
  for (const auto& m : kMigrations) {
    if (m.version <= version || m.version > upTo) continue;
    if (auto status = conn.Execute(pg ? m.postgres : m.sqlite); !status) {
      conn.Rollback();
      return StorageError("migration " + std::to_string(m.version), status.error());
    }
    const std::string record = "INSERT INTO schema_version (version) VALUES (" + std::to_string(m.version) + ")";
    if (auto status = conn.Execute(record); !status) {
      conn.Rollback();
      return StorageError("migration " + std::to_string(m.version), status.error());
    }
  }
  if (auto status = conn.Commit(); !status) return StorageError("commit migration", status.error());
  return OkStatus();
}

Result<std::unique_ptr<Store>> Store::Open(SqlDatabase& db, bool migrate) {
  auto connected = db.Connect();
  if (!connected) return StorageError("connect", connected.error());
  auto conn = std::move(connected.value());
  if (migrate) {
    if (auto status = ApplyMigrations(*conn); !status.ok()) return status.error();
  }
  std::unique_ptr<Store> store(new Store(std::move(conn)));
  if (auto status = store->Prepare(); !status.ok()) return status.error();
  return store;
}

Status Store::Prepare() {
  for (const auto& [name, sql] : kStatements) {
    if (auto status = conn_->Prepare(name, sql); !status) {
      return MakeError(ErrorCode::Internal, std::string("prepare ") + name + ": " + status.error().message);
    }
  }
  return OkStatus();
}

Result<SqlResult> Store::Run(const std::string& name, std::initializer_list<SqlValue> params) {
  auto outcome = conn_->Run(name, std::span<const SqlValue>(params.begin(), params.size()));
  if (!outcome) return Internal(name, outcome.error());
  return std::move(outcome.value());
}

Status Store::Ping() {
  auto r = Run("ping", {});
  if (!r) return r.error();
  return OkStatus();
}

Result<std::optional<std::string>> Store::GetSetting(const std::string& name) {
  auto r = Run("setting_get", {name});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<std::string>();
  return std::optional<std::string>(r->rows[0].Text(0));
}

Status Store::PutSetting(const std::string& name, const std::string& value) {
  auto r = Run("setting_put", {name, value});
  if (!r) return r.error();
  return OkStatus();
}

Result<std::string> Store::PutSettingOnce(const std::string& name, const std::string& value) {
  auto r = Run("setting_put_once", {name, value});
  if (!r) return r.error();
  auto stored = GetSetting(name);
  if (!stored) return stored.error();
  if (!*stored) return MakeError(ErrorCode::Internal, "setting vanished: " + name);
  return **stored;
}

Result<std::optional<std::string>> Store::FindApiKeySecret(const std::string& key) {
  auto r = Run("key_find", {key});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<std::string>();
  return std::optional<std::string>(r->rows[0].Text(0));
}

Status Store::InsertApiKey(const std::string& key, const std::string& secret, std::int64_t at) {
  auto r = Run("key_insert", {key, secret, at});
  if (!r) return r.error();
  return OkStatus();
}

Result<std::vector<std::pair<std::string, std::string>>> Store::ApiKeySecrets() {
  auto r = Run("key_secrets", {});
  if (!r) return r.error();
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : r->rows) out.emplace_back(row.Text(0), row.Text(1));
  return out;
}

Status Store::ReplaceApiKeySecret(const std::string& key, const std::string& was, const std::string& now) {
  auto r = Run("key_secret_swap", {key, was, now});
  if (!r) return r.error();
  return OkStatus();
}

Status Store::ReplaceSetting(const std::string& name, const std::string& was, const std::string& now) {
  auto r = Run("setting_swap", {name, was, now});
  if (!r) return r.error();
  return OkStatus();
}

Result<std::vector<ApiKeyInfo>> Store::ListApiKeys() {
  auto r = Run("key_list", {});
  if (!r) return r.error();
  std::vector<ApiKeyInfo> out;
  for (const auto& row : r->rows) out.push_back({row.Text(0), row.Int(1)});
  return out;
}

namespace {
std::optional<PlayerRecord> PlayerFromRows(const SqlResult& r) {
  if (r.rows.empty()) return std::nullopt;
  const auto& row = r.rows[0];
  PlayerRecord p{row.Text(0), row.Text(1), row.Text(2), row.Text(3), std::nullopt};
  if (!row.IsNull(4)) p.bannedReason = row.Text(4);
  return p;
}

PlayerSummary SummaryFromRow(const SqlRow& row) {
  PlayerSummary p;
  p.playerId = row.Text(0);
  p.userName = row.Text(1);
  p.displayName = row.Text(2);
  p.createdAt = row.Int(3);
  if (!row.IsNull(4)) p.lastSignInAt = row.Int(4);
  p.coin = row.Int(5);
  if (!row.IsNull(6)) p.bannedAt = row.Int(6);
  p.bannedReason = row.Text(7);
  return p;
}
}  // namespace

Result<std::vector<PlayerSummary>> Store::ListPlayers(std::int64_t limit) {
  auto r = Run("players_list", {limit});
  if (!r) return r.error();
  std::vector<PlayerSummary> out;
  for (const auto& row : r->rows) out.push_back(SummaryFromRow(row));
  return out;
}

Result<std::optional<PlayerSummary>> Store::FindPlayerSummary(const std::string& playerId) {
  auto r = Run("player_summary", {playerId});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<PlayerSummary>();
  return std::optional<PlayerSummary>(SummaryFromRow(r->rows[0]));
}

Result<std::vector<PlayerBest>> Store::PlayerBests(const std::string& playerId) {
  auto r = Run("player_bests", {playerId});
  if (!r) return r.error();
  std::vector<PlayerBest> out;
  for (const auto& row : r->rows) out.push_back({row.Text(0), row.Int(1), row.Int(2), row.Int(3)});
  return out;
}

Result<bool> Store::SetBan(const std::string& playerId, const std::optional<std::string>& reason, std::int64_t at) {
  std::vector<SqlStatement> statements;
  if (reason) {
    statements.push_back({"player_ban", {playerId, at, *reason}});
    // The game learns of a ban at its next sign-in; ending the session makes that the next request.
    statements.push_back({"session_end", {playerId}});
  } else {
    statements.push_back({"player_unban", {playerId}});
  }
  statements.push_back({"best_shown", {playerId, std::int64_t(reason ? 0 : 1)}});
  auto outcome = conn_->RunTransaction(statements);
  if (!outcome) return Internal(reason ? "ban" : "unban", outcome.error());
  return outcome.value().front().changes > 0;
}

Result<std::vector<TopScoreRow>> Store::TopScores(const std::string& songId, RankingPeriod period, std::int64_t key,
                                                  std::int64_t limit) {
  auto r = Run("top_scores", {songId, static_cast<std::int64_t>(period), key, limit});
  if (!r) return r.error();
  std::vector<TopScoreRow> out;
  for (const auto& row : r->rows) out.push_back({row.Text(0), row.Text(1), row.Int(2), row.Int(3), !row.IsNull(4)});
  return out;
}

Result<std::vector<LoggedEvent>> Store::RecentEvents(const std::string& table, std::int64_t limit) {
  std::vector<LoggedEvent> out;
  if (table != "log_ads") {
    auto r = table.empty() ? Run("events_recent_all", {limit}) : Run("events_recent", {table, limit});
    if (!r) return r.error();
    for (const auto& row : r->rows) out.push_back({row.Text(0), row.Text(1), row.Int(2), row.Text(3), row.Int(4)});
  }
  if (table.empty() || table == "log_ads") {
    auto r = Run("ads_recent", {limit});
    if (!r) return r.error();
    for (const auto& row : r->rows) out.push_back({"log_ads", row.Text(0), row.Int(1), row.Text(2), row.Int(3)});
  }
  std::stable_sort(out.begin(), out.end(), [](const LoggedEvent& a, const LoggedEvent& b) { return a.at > b.at; });
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
  return out;
}

Result<std::vector<SongListing>> Store::ListSongs() {
  auto r = Run("songs_list", {});
  if (!r) return r.error();
  std::vector<SongListing> out;
  for (const auto& row : r->rows) out.push_back({row.Text(0), row.Text(1), row.Text(2), row.Int(3) != 0});
  return out;
}

Result<std::optional<PlayerRecord>> Store::FindPlayerByUserName(const std::string& userName) {
  auto r = Run("player_by_name", {userName});
  if (!r) return r.error();
  return PlayerFromRows(*r);
}

Result<std::optional<PlayerRecord>> Store::FindPlayerById(const std::string& playerId) {
  auto r = Run("player_by_id", {playerId});
  if (!r) return r.error();
  return PlayerFromRows(*r);
}

Status Store::InsertPlayer(const PlayerRecord& p, std::int64_t at) {
  const SqlValue params[] = {p.playerId, p.userName, p.displayName, p.passwordHash, at};
  auto outcome = conn_->Run("player_insert", params);
  if (!outcome) {
    if (outcome.error().kind == SqlErrorKind::Constraint) {
      return MakeError(ErrorCode::UserExists, "user name already registered");
    }
    return StorageError("player_insert", outcome.error());
  }
  return OkStatus();
}

Status Store::SetPasswordHash(const std::string& playerId, const std::string& hash) {
  auto r = Run("player_set_hash", {playerId, hash});
  if (!r) return r.error();
  return OkStatus();
}

Status Store::RenamePlayer(const std::string& playerId, const std::string& displayName) {
  const SqlStatement statements[] = {{"player_rename", {playerId, displayName}}, {"best_rename", {playerId, displayName}}};
  auto outcome = conn_->RunTransaction(statements);
  if (!outcome) return Internal("rename", outcome.error());
  return OkStatus();
}

Status Store::SetPushId(const std::string& playerId, const std::string& pushId) {
  auto r = Run("player_push", {playerId, pushId});
  if (!r) return r.error();
  return OkStatus();
}

Status Store::SetCoin(const std::string& playerId, std::int64_t coin) {
  auto r = Run("player_coin", {playerId, coin});
  if (!r) return r.error();
  return OkStatus();
}

Status Store::PutSession(const std::string& playerId, const std::string& tokenHash, std::int64_t expiresAt,
                         std::int64_t signedInAt) {
  auto r = Run("session_put", {playerId, tokenHash, expiresAt});
  if (!r) return r.error();
  auto seen = Run("player_signed_in", {playerId, signedInAt});
  if (!seen) return seen.error();
  return OkStatus();
}

Result<std::optional<SessionRecord>> Store::FindSession(const std::string& playerId, const std::string& tokenHash) {
  auto r = Run("session_find", {playerId});
  if (!r) return r.error();
  if (r->rows.empty() || !SignaturesEqual(r->rows[0].Text(0), tokenHash)) return std::optional<SessionRecord>();
  return std::optional<SessionRecord>(SessionRecord{playerId, r->rows[0].Int(1)});
}

Result<std::int64_t> Store::CountFailures(const std::string& subject, std::int64_t now, std::int64_t window) {
  auto r = Run("fail_get", {subject, now - window});
  if (!r) return r.error();
  return r->rows.empty() ? std::int64_t{0} : r->rows[0].Int(0);
}

Status Store::AddFailure(const std::string& subject, std::int64_t now, std::int64_t window) {
  auto r = Run("fail_add", {subject, now, now - window});
  if (!r) return r.error();
  return OkStatus();
}

Status Store::ClearFailures(const std::string& subject) {
  auto r = Run("fail_clear", {subject});
  if (!r) return r.error();
  return OkStatus();
}

Result<SongLists> Store::GetSongLists() {
  auto r = Run("lists_get", {});
  if (!r) return r.error();
  SongLists lists;
  if (!r->rows.empty()) {
    lists.version = r->rows[0].Int(0);
    lists.allIds = r->rows[0].Text(1);
    lists.newIds = r->rows[0].Text(2);
  }
  return lists;
}

Status Store::PutSongLists(const SongLists& lists) {
  auto r = Run("lists_put", {lists.version, lists.allIds, lists.newIds});
  if (!r) return r.error();
  return BumpCatalogue();
}

Status Store::BumpCatalogue() {
  auto r = Run("catalogue_bump", {});
  if (!r) return r.error();
  return OkStatus();
}

Result<std::optional<std::int64_t>> Store::CatalogueRevision() {
  auto r = Run("catalogue_get", {});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(r->rows[0].Int(0));
}

Result<std::vector<std::string>> Store::AllSongDescriptions() {
  auto r = Run("songs_all", {});
  if (!r) return r.error();
  std::vector<std::string> out;
  out.reserve(r->rows.size());
  for (auto& row : r->rows) out.push_back(row.Text(0));
  return out;
}

Result<std::optional<SongRecord>> Store::FindSong(const std::string& songId) {
  auto r = Run("song_find", {songId});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<SongRecord>();
  const auto& row = r->rows[0];
  SongRecord song{row.Text(0), row.Text(1), row.Text(2), std::nullopt};
  if (!row.IsNull(3)) song.level = row.Text(3);
  return std::optional<SongRecord>(std::move(song));
}

Status Store::PutSong(const SongRecord& song, std::int64_t position) {
  SqlValue level = song.level ? SqlValue(*song.level) : SqlValue(std::monostate{});
  auto r = Run("song_put", {song.songId, position, song.fileId, song.description, level, song.importedAt});
  if (!r) return r.error();
  return BumpCatalogue();
}

Result<std::int64_t> Store::SubmitScore(const ScoreSubmission& s) {
  const std::int64_t day = PeriodKey(RankingPeriod::Day, s.at);
  const std::int64_t week = PeriodKey(RankingPeriod::Week, s.at);
  const std::string key = s.key.empty() ? RandomHex(16) : s.key;
  const SqlStatement statements[] = {
      {"score_insert", {s.playerId, s.songId, s.score, s.star, s.gameId, s.os, s.at, key}},
      {"best_put", {s.songId, s.playerId, s.score, s.at, day, week}},
      {"plays_add", {s.songId, week, s.playerId, key}},
      {"daily_plays_add", {s.songId, day, s.playerId, key}},
      {"score_counted", {s.playerId, key}},
      {"best_get", {s.songId, s.playerId}},
  };
  auto outcome = conn_->RunTransaction(statements);
  if (!outcome) return Internal("submit score", outcome.error());
  const auto& results = outcome.value();
  const SqlResult& best = results.back();
  // No row inserted and no best stored: the song is unknown (a rerun finds the best it stored).
  if (results[0].changes == 0 && best.rows.empty()) return MakeError(ErrorCode::NotFound, "unknown song_id");
  return best.rows.empty() ? s.score : best.rows[0].Int(0);
}

Result<std::vector<RankingRow>> Store::Ranking(const std::string& songId, RankingPeriod period, std::int64_t key,
                                               std::int64_t limit) {
  auto r = Run("ranking", {songId, static_cast<std::int64_t>(period), key, limit});
  if (!r) return r.error();
  std::vector<RankingRow> out;
  out.reserve(r->rows.size());
  for (const auto& row : r->rows) out.push_back({row.Text(0), row.Text(1), row.Int(2)});
  return out;
}

Result<std::optional<Store::SongRankings>> Store::Rankings(const std::string& songId, std::int64_t day, std::int64_t week,
                                                   std::int64_t limit) {
  const bool pg = conn_->engine() == "postgres";
  if (limit != rankingsLimit_) {
    if (auto status = conn_->Prepare("rankings", RankingsSql(limit)); !status) {
      return Internal("prepare rankings", status.error());
    }
    // PostgreSQL plans the boards again for every call (its estimate for the known period keys
    // beats the generic plan's), which costs about as long as reading them; the plan is the
    // same index walk whatever the keys, so the one generic plan is kept. The setting holds
    // for the one statement's transaction only, sent with it in a single round trip.
    if (pg) {
      if (auto status = conn_->Prepare("rankings_generic_plan", "SET LOCAL plan_cache_mode = force_generic_plan");
          !status) {
        return Internal("prepare rankings", status.error());
      }
    }
    rankingsLimit_ = limit;
  }
  SqlResult read;
  if (pg) {
    const SqlStatement statements[] = {{"rankings_generic_plan", {}}, {"rankings", {songId, day, week}}};
    auto outcome = conn_->RunTransaction(statements);
    if (!outcome) return Internal("rankings", outcome.error());
    read = std::move(outcome.value().back());
  } else {
    auto r = Run("rankings", {songId, day, week});
    if (!r) return r.error();
    read = std::move(*r);
  }
  SongRankings boards;
  bool known = false;
  for (const auto& row : read.rows) {
    const std::int64_t kind = row.Int(0);
    if (kind < 0) {
      known = true;
    } else if (kind < 3) {
      boards[static_cast<std::size_t>(kind)].push_back({row.Text(1), row.Text(2), row.Int(3)});
    }
  }
  if (!known) return std::optional<SongRankings>();
  return std::optional<SongRankings>(std::move(boards));
}

Result<std::vector<ChartRow>> Store::Chart(std::int64_t afterDay, std::int64_t limit) {
  auto r = Run("chart", {afterDay, limit});
  if (!r) return r.error();
  std::vector<ChartRow> out;
  for (const auto& row : r->rows) out.push_back({row.Text(0), row.Text(1), row.Int(2), row.Int(3)});
  return out;
}

Result<std::vector<std::pair<std::string, std::int64_t>>> Store::SongsImportedSince(std::int64_t after) {
  auto r = Run("songs_imported_since", {after});
  if (!r) return r.error();
  std::vector<std::pair<std::string, std::int64_t>> out;
  out.reserve(r->rows.size());
  for (const auto& row : r->rows) out.emplace_back(row.Text(0), row.Int(1));
  return out;
}

Status Store::InsertAdLogs(const std::string& playerId, const std::vector<AdLogEntry>& entries, std::int64_t at,
                           const std::string& requestKey) {
  const std::string key = requestKey.empty() ? RandomHex(16) : requestKey;
  return Transaction([&]() -> Status {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      auto r = Run("ad_insert", {playerId, e.id, e.type, at, key, static_cast<std::int64_t>(i)});
      if (!r) return r.error();
    }
    return OkStatus();
  });
}

Result<std::int64_t> Store::InsertEventLogs(const std::string& playerId, const std::string& table,
                                            const std::vector<EventLogEntry>& entries, std::int64_t at) {
  std::int64_t stored = 0;
  Status status = Transaction([&]() -> Status {
    for (const auto& e : entries) {
      auto r = Run("event_insert", {playerId, table, e.index, e.json, at});
      if (!r) return r.error();
      stored += r->changes;
    }
    return OkStatus();
  });
  if (!status) return status.error();
  return stored;
}

namespace {
// How far the standby is behind, in ms: 0 when it has replayed all it received while streaming,
// -1 (unknown: not to be used) when it is not streaming from a primary. On a primary: 0.
constexpr const char* kStandbyLagSql =
    "SELECT CASE WHEN NOT pg_is_in_recovery() THEN 0"
    " WHEN NOT EXISTS (SELECT 1 FROM pg_stat_wal_receiver WHERE status = 'streaming') THEN -1"
    " WHEN pg_last_wal_receive_lsn() = pg_last_wal_replay_lsn() THEN 0"
    " ELSE CAST(EXTRACT(EPOCH FROM clock_timestamp() - pg_last_xact_replay_timestamp()) * 1000 AS BIGINT) END";
}  // namespace

void Store::AttachReader(std::unique_ptr<Store> reader, std::int64_t maxLagMs) {
  if (reader->conn_->engine() != "postgres" || !reader->conn_->Prepare("standby_lag", kStandbyLagSql).ok()) return;
  reader_ = std::move(reader);
  maxReaderLagMs_ = maxLagMs;
}

Store& Store::reads() {
  if (!reader_) return *this;
  const auto now = std::chrono::steady_clock::now();
  if (now - readerCheckedAt_ > std::chrono::milliseconds(250)) {
    auto lag = reader_->Run("standby_lag", {});
    readerFresh_ = lag && !lag->rows.empty() && lag->rows[0].Int(0) >= 0 && lag->rows[0].Int(0) <= maxReaderLagMs_;
    readerCheckedAt_ = now;
  }
  return readerFresh_ ? *reader_ : *this;
}

Result<std::optional<StoredFile>> Store::FindFile(const std::string& name) {
  auto r = Run("file_find", {name});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<StoredFile>();
  const auto& row = r->rows[0];
  return std::optional<StoredFile>(StoredFile{static_cast<std::uint64_t>(row.Int(0)),
                                              static_cast<std::uint64_t>(std::max<std::int64_t>(1, row.Int(1))), row.Text(2)});
}

Result<std::string> Store::ReadFileRange(const std::string& name, const StoredFile& file, std::uint64_t offset,
                                         std::uint64_t length) {
  std::string out;
  if (offset >= file.size || length == 0) return out;
  length = std::min(length, file.size - offset);
  const std::uint64_t first = offset / file.chunkBytes;
  const std::uint64_t last = (offset + length - 1) / file.chunkBytes;
  auto r = Run("file_chunks", {name, static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)});
  if (!r) return r.error();
  if (r->rows.size() != last - first + 1) return MakeError(ErrorCode::Internal, "file " + name + " is missing chunks");
  out.reserve(length);
  std::uint64_t at = first * file.chunkBytes;
  for (const auto& row : r->rows) {
    const std::string& chunk = *row.columns[0];
    const std::uint64_t from = offset > at ? offset - at : 0;
    const std::uint64_t upTo = std::min<std::uint64_t>(chunk.size(), offset + length - at);
    if (from < upTo) out.append(chunk, from, upTo - from);
    at += file.chunkBytes;
  }
  if (out.size() != length) return MakeError(ErrorCode::Internal, "file " + name + " is shorter than recorded");
  return out;
}

Result<bool> Store::WriteFileRows(const std::string& name, std::string_view bytes, bool replace, std::int64_t at,
                                  std::uint64_t chunkBytes) {
  const std::string sha = Sha256Hex(bytes);
  auto claimed = Run(replace ? "file_replace" : "file_claim",
                     {name, static_cast<std::int64_t>(bytes.size()), static_cast<std::int64_t>(chunkBytes), sha, at});
  if (!claimed) return claimed.error();
  if (claimed->changes == 0) return false;
  if (replace) {
    if (auto r = Run("file_chunks_clear", {name}); !r) return r.error();
  }
  for (std::uint64_t i = 0, off = 0; off < bytes.size() || (i == 0 && bytes.empty()); ++i, off += chunkBytes) {
    const SqlBytes chunk{bytes.substr(off, chunkBytes)};
    if (auto r = Run("file_chunk_put", {name, static_cast<std::int64_t>(i), chunk}); !r) return r.error();
    if (bytes.empty()) break;
  }
  return true;
}

Status Store::PutFile(const std::string& name, std::string_view bytes, std::int64_t at, std::uint64_t chunkBytes) {
  return Transaction([&]() -> Status {
    auto written = WriteFileRows(name, bytes, true, at, chunkBytes);
    if (!written) return written.error();
    return OkStatus();
  });
}

Result<std::optional<UploadRecord>> Store::FindUpload(const std::string& playerId, const std::string& uploadId) {
  auto r = Run("upload_find", {playerId, uploadId});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<UploadRecord>();
  return std::optional<UploadRecord>(UploadRecord{static_cast<std::uint64_t>(r->rows[0].Int(0)), r->rows[0].Text(1)});
}

Result<Store::UploadOutcome> Store::RecordUpload(const std::string& playerId, const std::string& uploadId,
                                                 std::string_view bytes, std::int64_t at, std::int64_t maxPerPlayer,
                                                 const std::string* fileName, std::uint64_t chunkBytes) {
  UploadOutcome outcome = UploadOutcome::Stored;
  const std::string sha = Sha256Hex(bytes);
  Status status = Transaction([&]() -> Status {
    auto existing = FindUpload(playerId, uploadId);
    if (!existing) return existing.error();
    if (*existing) {
      outcome = (*existing)->sha256 == sha ? UploadOutcome::AlreadyStored : UploadOutcome::AddressUsed;
      return OkStatus();
    }
    auto count = Run("upload_count", {playerId});
    if (!count) return count.error();
    if (!count->rows.empty() && count->rows[0].Int(0) >= maxPerPlayer) {
      outcome = UploadOutcome::LimitReached;
      return OkStatus();
    }
    if (fileName) {
      auto written = WriteFileRows(*fileName, bytes, true, at, chunkBytes);
      if (!written) return written.error();
    }
    auto inserted = Run("upload_insert", {playerId, uploadId, static_cast<std::int64_t>(bytes.size()), sha, at});
    if (!inserted) return inserted.error();
    // Another server stored the same address between the look and the insert.
    if (inserted->changes == 0) {
      Error raced = MakeError(ErrorCode::Unavailable, "upload stored concurrently");
      raced.transient = true;  // the rerun finds it and answers as for a retry
      return raced;
    }
    return OkStatus();
  });
  if (!status) return status.error();
  return outcome;
}

Status Store::PutOperator(const std::string& name, const std::string& passwordHash, std::int64_t at) {
  auto r = Run("operator_put", {name, passwordHash, at});
  if (!r) return r.error();
  return OkStatus();
}

Result<std::optional<std::string>> Store::OperatorPasswordHash(const std::string& name) {
  auto r = Run("operator_hash", {name});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<std::string>();
  return std::optional<std::string>(r->rows[0].Text(0));
}

Status Store::PutOperatorSession(const OperatorSession& session, const std::string& tokenHash) {
  auto r = Run("operator_session_put", {tokenHash, session.name, session.csrf, session.expiresAt});
  if (!r) return r.error();
  return OkStatus();
}

Result<std::optional<OperatorSession>> Store::FindOperatorSession(const std::string& tokenHash) {
  auto r = Run("operator_session_find", {tokenHash});
  if (!r) return r.error();
  if (r->rows.empty()) return std::optional<OperatorSession>();
  const auto& row = r->rows[0];
  return std::optional<OperatorSession>(OperatorSession{row.Text(0), row.Text(1), row.Int(2)});
}

Status Store::EndOperatorSession(const std::string& tokenHash, std::int64_t now) {
  auto r = Run("operator_session_end", {tokenHash, now});
  if (!r) return r.error();
  return OkStatus();
}

Status Store::AddAudit(const AuditEntry& entry) {
  auto r = Run("audit_add", {entry.at, entry.operatorName, entry.action, entry.detail});
  if (!r) return r.error();
  return OkStatus();
}

Result<std::vector<AuditEntry>> Store::AuditPage(std::int64_t limit, std::int64_t offset) {
  auto r = Run("audit_page", {limit, offset});
  if (!r) return r.error();
  std::vector<AuditEntry> out;
  for (const auto& row : r->rows) out.push_back({row.Int(0), row.Text(1), row.Text(2), row.Text(3)});
  return out;
}

Result<std::int64_t> Store::CountSince(const std::string& knownCount, std::int64_t since) {
  auto r = Run("count_" + knownCount + "_since", {since});
  if (!r) return r.error();
  return r->rows.empty() ? std::int64_t{0} : r->rows[0].Int(0);
}

Result<std::vector<EventRow>> Store::EventPage(const std::string& table, const std::string& playerId, std::int64_t limit,
                                               std::int64_t offset) {
  auto r = Run("events_page", {table, playerId, limit, offset});
  if (!r) return r.error();
  std::vector<EventRow> out;
  for (const auto& row : r->rows) out.push_back({row.Int(0), row.Text(1), row.Text(2), row.Int(3), row.Text(4)});
  return out;
}

Result<std::vector<PlayerRow>> Store::SearchPlayers(const std::string& text, std::int64_t limit, bool idOnly) {
  std::string pattern = "%";
  for (char c : text) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == '%' || lower == '_' || lower == '!') pattern += '!';
    pattern += lower;
  }
  pattern += '%';
  std::vector<PlayerRow> out;
  auto add = [&](const SqlResult& rows) {
    for (const auto& row : rows.rows) {
      if (static_cast<std::int64_t>(out.size()) >= limit) return;
      const std::string id = row.Text(0);
      if (std::any_of(out.begin(), out.end(), [&](const PlayerRow& p) { return p.playerId == id; })) continue;
      PlayerRow p{id, row.Text(1), row.Int(2), row.Int(3), std::nullopt};
      if (!row.IsNull(4)) p.bannedReason = row.Text(4);
      out.push_back(std::move(p));
    }
  };
  if (text.empty()) {
    auto newest = Run("player_rows_newest", {limit});
    if (!newest) return newest.error();
    add(*newest);
    return out;
  }
  auto byId = Run("player_row_by_id", {text});
  if (!byId) return byId.error();
  add(*byId);
  if (idOnly) return out;
  auto byUser = Run("player_row_by_user", {text});
  if (!byUser) return byUser.error();
  add(*byUser);
  auto byName = Run("player_rows_by_name", {pattern, limit});
  if (!byName) return byName.error();
  add(*byName);
  return out;
}

Result<std::vector<PlayerScore>> Store::PlayerScores(const std::string& playerId, std::int64_t limit) {
  auto r = Run("player_scores", {playerId, limit});
  if (!r) return r.error();
  std::vector<PlayerScore> out;
  for (const auto& row : r->rows) out.push_back({row.Text(0), row.Int(1), row.Int(2)});
  return out;
}

Result<std::int64_t> Store::CountRows(const std::string& knownTable) {
  auto r = Run("count_" + knownTable, {});
  if (!r) return r.error();
  return r->rows.empty() ? std::int64_t{0} : r->rows[0].Int(0);
}

}  // namespace kelvora::server
