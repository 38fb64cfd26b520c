// SPDX-License-Identifier: MIT
// Handlers of the "UDR" operations. Each checks its arguments against stated limits before it
// touches storage, and answers in the shapes the game reads.
#include "server/operations.h"

#include <array>
#include <unordered_set>

#include "server/api.h"

namespace kelvora::server {

namespace {

using Handler = Result<std::string> (*)(const Json&, OperationContext&);

// Answers the game's named operations: FindOperation picks the one that the request data sets to
// true, and RunOperation looks up its handler in kOperations and calls it. A handler reads its
// fields through the json_args readers, returns the first error it meets, and goes to the store or
// the API object only after its checks have passed. The song, chart and ranking lookups go through
// store.reads(), while changes go to the store itself. Replies are JSON text, partly spliced
// together from fragments that are already JSON, as here.
std::string JoinRaw(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += items[i];
  }
  out += ']';
  return out;
}

// Shared by GetSongDataAll and SongListArgumentsValid, so both accept the same requests. `version`
// may be absent, but when present it must be an integer.
Status CheckSongListArguments(const Json& data) {
  if (data.contains("version")) {
    if (auto v = ReadInt(data, "version"); !v) return v.error();
  }
  return OkStatus();
}

Result<std::string> GetSongDataAll(const Json& data, OperationContext& c) {
  if (auto s = CheckSongListArguments(data); !s) return s.error();
  auto reply = c.api.SongListReply(c.store.reads());
  if (!reply) return reply.error();
  // Dereferenced twice, through the Result and through what it holds; the text is copied into the
  // reply.
  return **reply;
}

Result<std::string> GetListNewSongs(const Json& data, OperationContext& c) {
  if (auto v = ReadInt(data, "list_song_version"); !v) return v.error();
  Store& reads = c.store.reads();
  auto lists = reads.GetSongLists();
  if (!lists) return lists.error();
  std::vector<std::string> descriptions;
  // Parsed only to walk the ids. Text that does not parse gives a discarded value, which is not an
  // array, so the loop is skipped without an exception.
  const Json ids = Json::parse(lists->newIds, nullptr, false);
  if (ids.is_array()) {
    for (const auto& id : ids) {
      if (!id.is_string()) continue;
      auto song = reads.FindSong(id.get<std::string>());
      if (!song) return song.error();
      // An id without a song is passed over, so the data list can be shorter than the id list and
      // the two must not be paired by position.
      if (*song) descriptions.push_back((*song)->description);
    }
  }
  return "{\"result\":true,\"version\":" + std::to_string(lists->version) + ",\"list_new_songs_id\":" + lists->newIds +
         ",\"list_new_songs_data\":" + JoinRaw(descriptions) + "}";
}

// The result has two layers: an error for a bad id or a failed lookup, and an empty optional for
// an unknown song. Callers must test both before using the record.
Result<std::optional<SongRecord>> FindRequestedSong(const Json& data, OperationContext& c) {
  auto id = ReadId(data, "song_id", true);
  if (!id) return id.error();
  return c.store.reads().FindSong(*id);
}

Result<std::string> GetSongData(const Json& data, OperationContext& c) {
  auto song = FindRequestedSong(data, c);
  if (!song) return song.error();
  if (!*song) return MakeError(ErrorCode::NotFound, "unknown song_id");
  // A song can exist without level data, and `level` is dereferenced below, so this test must stay
  // ahead of the reply.
  if (!(*song)->level) return MakeError(ErrorCode::NotFound, "song has no level data");
  // The level is spliced in unquoted because it is JSON text already, while the id is a plain
  // string and needs Dump to quote it.
  return "{\"result\":true,\"song_data\":{\"song_id\":" + Dump((*song)->songId) + ",\"data\":" + *(*song)->level + "}}";
}

Result<std::string> GetSongDownloadableInfo(const Json& data, OperationContext& c) {
  auto song = FindRequestedSong(data, c);
  if (!song) return song.error();
  if (!*song) return MakeError(ErrorCode::NotFound, "unknown song_id");
  // The address is made from the record's fileId, not from the song_id that was asked for.
  return Dump(Json{{"result", true}, {"url", c.api.AudioUrl((*song)->fileId, c.now)}});
}

Result<std::string> GetListSongChart(const Json&, OperationContext& c) {
  auto reply = c.api.ChartReply(c.store.reads());
  if (!reply) return reply.error();
  return **reply;
}

// Every field is read before SubmitScore, so a bad one later in the list leaves nothing stored.
// Empty game_id and OS strings pass, missing ones do not.
Result<std::string> UpdateHighScore(const Json& data, OperationContext& c) {
  if (auto master = ReadBool(data, "is_master"); !master) return master.error();
  auto songId = ReadId(data, "song_id", true);
  if (!songId) return songId.error();
  auto score = ReadInt(data, "score", 0);
  if (!score) return score.error();
  auto star = ReadInt(data, "star", 0, 3);
  if (!star) return star.error();
  auto gameId = ReadString(data, "game_id", 0, 128);
  if (!gameId) return gameId.error();
  auto os = ReadString(data, "OS", 0, 32);
  if (!os) return os.error();
  // An unknown song comes back as NOT_FOUND with nothing stored.
  auto best = c.store.SubmitScore({c.playerId, *songId, *score, *star, *gameId, *os, c.now, c.requestKey});
  if (!best) return best.error();
  // The score returned is the best one reported by the store, which need not be the one just sent.
  return "{\"result\":true,\"best_score\":" + std::to_string(*best) + "}";
}

// One board as the game reads it, written straight out: a reply of three full boards is
// hundreds of small objects, and building them as a document first cost more than the query.
void AppendRankingRows(std::string& out, const std::vector<RankingRow>& rows) {
  out.push_back('[');
  // Doubles as the comma test: it is 0 only before the first row. It is raised as each row is
  // written, so ranks run 1, 2, 3 in the order of `rows`, and equal scores still get different
  // ranks.
  std::int64_t rank = 0;
  for (const auto& row : rows) {
    if (rank) out.push_back(',');
    out.append("{\"playerID\":");
    AppendJsonString(out, row.playerId);
    out.append(",\"rank\":").append(std::to_string(++rank)).append(",\"score\":").append(std::to_string(row.score));
    out.append(",\"userName\":");
    AppendJsonString(out, row.userName);
    out.push_back('}');
  }
  out.push_back(']');
}

Result<std::string> GetSongRanking(const Json& data, OperationContext& c) {
  auto songId = ReadId(data, "song_id", true);
  if (!songId) return songId.error();
  // Both keys come from the same `c.now`, so the day and week boards describe one moment even when
  // the request runs across midnight.
  auto boards = c.store.reads().Rankings(*songId, PeriodKey(RankingPeriod::Day, c.now),
                                         PeriodKey(RankingPeriod::Week, c.now), c.api.options().rankingSize);
  if (!boards) return boards.error();
  if (!*boards) return MakeError(ErrorCode::NotFound, "unknown song_id");
  std::size_t rows = 0;
  for (const auto& board : **boards) rows += board.size();
  std::string out;
  // An estimate to avoid regrowth, not a limit: three boards of 100 rows reserve 96 + 300 * 96 =
  // 28896 bytes, and longer names simply make the string grow.
  out.reserve(96 + rows * 96);
  // "all" has to stay first, because the loop writes a comma before every other period.
  const std::pair<const char*, RankingPeriod> periods[] = {
      {"all", RankingPeriod::All}, {"daily", RankingPeriod::Day}, {"weekly", RankingPeriod::Week}};
  out.append("{\"ranking\":{");
  for (const auto& [name, period] : periods) {
    if (period != RankingPeriod::All) out.push_back(',');
    out.append("\"").append(name).append("\":");
    // Indexed by the enum's value and not by the position in `periods`, so the store's boards must
    // be laid out in RankingPeriod order.
    AppendRankingRows(out, (**boards)[static_cast<std::size_t>(period)]);
  }
  out.append("},\"result\":true,\"song_id\":").append(Dump(*songId)).push_back('}');
  return out;
}

Result<std::string> LogAds(const Json& data, OperationContext& c) {
  auto it = data.find("log_ads_data");
  // The order of the tests matters: the iterator is used only once it is known to be valid, and
  // the size only once the value is an array.
  if (it == data.end() || !it->is_array() || it->empty() || it->size() > 100) {
    return MakeError(ErrorCode::InvalidArgument, "log_ads_data must be a list of 1-100 objects");
  }
  std::vector<AdLogEntry> entries;
  for (const auto& item : *it) {
    if (!item.is_object()) return MakeError(ErrorCode::InvalidArgument, "log_ads_data entries must be objects");
    auto id = ReadInt(item, "id");
    if (!id) return id.error();
    auto type = ReadString(item, "type", 1, 32);
    if (!type) return type.error();
    // Entries are gathered first and stored in one call after the loop, so a single bad entry
    // refuses the whole list.
    entries.push_back({*id, *type});
  }
  if (auto s = c.store.InsertAdLogs(c.playerId, entries, c.now, c.requestKey); !s) return s.error();
  return std::string("{\"result\":true}");
}

// The event-log tables the game sends, with the members each entry must carry.
Status CheckLogEntry(const std::string& table, const Json& entry) {
  // Every other table name takes the else branch, so the caller must have narrowed the name to the
  // two known tables. A third table needs a branch here as well as in LogPlayerDataCommon.
  if (table == "log_player_coin") {
    if (auto v = ReadInt(entry, "type", 1, 2); !v) return v.error();
    if (auto v = ReadInt(entry, "coin_before"); !v) return v.error();
    if (auto v = ReadInt(entry, "coin_after"); !v) return v.error();
    if (auto v = ReadString(entry, "action", 0, 256); !v) return v.error();
  } else {
    if (auto v = ReadString(entry, "songID", 0, 128); !v) return v.error();
    if (auto v = ReadInt(entry, "time"); !v) return v.error();
  }
  // Members beyond the required ones are allowed as long as they are not objects or arrays; the
  // caller's limit of 16 members bounds their number.
  for (const auto& [key, value] : entry.items()) {
    if (value.is_structured()) return MakeError(ErrorCode::InvalidArgument, "log entry member " + key + " must be a plain value");
  }
  return OkStatus();
}

Result<std::string> LogPlayerDataCommon(const Json& data, OperationContext& c) {
  auto table = ReadString(data, "table_name", 1, 64);
  if (!table) return table.error();
  if (*table != "log_player_coin" && *table != "log_player_revival") {
    return MakeError(ErrorCode::InvalidArgument, "table_name must be log_player_coin or log_player_revival");
  }
  auto it = data.find("list_logs");
  if (it == data.end() || !it->is_array() || it->empty() || it->size() > 1000) {
    return MakeError(ErrorCode::InvalidArgument, "list_logs must be a list of 1-1000 entries");
  }
  std::vector<EventLogEntry> entries;
  std::unordered_set<std::int64_t> seen;
  for (const auto& entry : *it) {
    if (!entry.is_object() || entry.size() > 16) return MakeError(ErrorCode::InvalidArgument, "list_logs entries must be small objects");
    auto index = ReadInt(entry, "index", 0);
    if (!index) return index.error();
    if (auto s = CheckLogEntry(*table, entry); !s) return s.error();
    // A list that repeats an index keeps its first entry, as a resend would.
    if (seen.insert(*index).second) entries.push_back({*index, Dump(entry)});
  }
  auto stored = c.store.InsertEventLogs(c.playerId, *table, entries, c.now);
  if (!stored) return stored.error();
  // The count comes from the store and not from the length of the list sent, which may hold
  // repeats.
  return "{\"result\":true,\"stored\":" + std::to_string(*stored) + "}";
}

Result<std::string> ChangeUserName(const Json& data, OperationContext& c) {
  auto name = ReadString(data, "userName", 1, 64);
  if (!name) return name.error();
  if (auto s = c.store.RenamePlayer(c.playerId, *name); !s) return s.error();
  // Built through Json so that the name is escaped: ReadString refuses control characters but lets
  // quotes and backslashes through.
  return Dump(Json{{"result", true}, {"userName", *name}});
}

Result<std::string> OneSignalPlayerId(const Json& data, OperationContext& c) {
  auto pushId = ReadId(data, "user_id", false);
  if (!pushId) return pushId.error();
  if (auto s = c.store.SetPushId(c.playerId, *pushId); !s) return s.error();
  return std::string("{\"result\":true}");
}

Result<std::string> UpdatePlayerCoin(const Json& data, OperationContext& c) {
  // The lower bound of 0 refuses a negative balance before the store is reached.
  auto coin = ReadInt(data, "coin", 0);
  if (!coin) return coin.error();
  if (auto type = ReadInt(data, "type", 1, 2); !type) return type.error();
  if (auto s = c.store.SetCoin(c.playerId, *coin); !s) return s.error();
  return "{\"result\":true,\"coin\":" + std::to_string(*coin) + "}";
}

// The stated size must match the entries. One too large would leave a null name at the end, which
// both lookups below would treat as a string.
constexpr std::array<std::pair<const char*, Handler>, 12> kOperations = {{
    {"get_song_data_all", GetSongDataAll},
    {"get_song_data", GetSongData},
    {"get_song_downloadable_info", GetSongDownloadableInfo},
    {"get_list_song_chart", GetListSongChart},
    {"update_high_score", UpdateHighScore},
    {"get_song_ranking", GetSongRanking},
    {"log_ads", LogAds},
    {"log_player_data_common", LogPlayerDataCommon},
    {"change_user_name", ChangeUserName},
    {"one_signal_player_id", OneSignalPlayerId},
    {"get_list_new_songs", GetListNewSongs},
    {"update_player_coin", UpdatePlayerCoin},
}};

}  // namespace

bool SongListArgumentsValid(const Json& data) { return CheckSongListArguments(data).ok(); }

// A member counts only when it is the boolean true; false, 1 or "true" are passed over. Two true
// names are refused instead of letting table order choose, so
// {"log_ads":true,"get_song_data":true} is an error.
Result<std::string> FindOperation(const Json& data) {
  const char* found = nullptr;
  for (const auto& [name, handler] : kOperations) {
    auto it = data.find(name);
    if (it != data.end() && it->is_boolean() && it->get<bool>()) {
      if (found) return MakeError(ErrorCode::InvalidArgument, std::string("two operations in one request: ") + found + ", " + name);
      found = name;
    }
  }
  if (!found) return MakeError(ErrorCode::UnknownOperation, "data names no known operation");
  return std::string(found);
}

// Expects a name as FindOperation returns it. Any other string ends in UnknownOperation with no
// handler called.
Result<std::string> RunOperation(const std::string& operation, const Json& data, OperationContext& context) {
  for (const auto& [name, handler] : kOperations) {
    if (operation == name) return handler(data, context);
  }
  return MakeError(ErrorCode::UnknownOperation, "unknown operation");
}

}  // namespace kelvora::server
