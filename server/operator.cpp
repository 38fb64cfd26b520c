// SPDX-License-Identifier: MIT
// Operator queries: checks of the operator's input, then the store.
#include "server/operator.h"

#include <algorithm>

#include "server/api.h"

namespace kelvora::server::ops {

namespace {

Status CheckCount(const char* what, std::int64_t n) {
  if (n < 1 || n > 10000) {
    return MakeError(ErrorCode::InvalidArgument, std::string(what) + " must be between 1 and 10000");
  }
  return OkStatus();
}

Status CheckPlayerId(const std::string& id) {
  if (!IsSafeId(id, false)) {
    return MakeError(ErrorCode::InvalidArgument, "a player id is 1-128 letters, digits, '-' or '_' (e.g. p_3f9c…)");
  }
  return OkStatus();
}

Error UnknownPlayer(const std::string& id) { return MakeError(ErrorCode::NotFound, "no player " + id); }

Json OptionalTime(const std::optional<std::int64_t>& t) { return t ? Json(*t) : Json(nullptr); }

}  // namespace

Result<std::vector<PlayerSummary>> ListPlayers(Store& store, std::int64_t limit) {
  if (auto s = CheckCount("the limit", limit); !s) return s.error();
  return store.ListPlayers(limit);
}

Result<PlayerReport> ShowPlayer(Store& store, const std::string& playerId) {
  if (auto s = CheckPlayerId(playerId); !s) return s.error();
  auto player = store.FindPlayerSummary(playerId);
  if (!player) return player.error();
  if (!*player) return UnknownPlayer(playerId);
  auto bests = store.PlayerBests(playerId);
  if (!bests) return bests.error();
  return PlayerReport{**player, std::move(*bests)};
}

Status BanPlayer(Store& store, const std::string& playerId, const std::string& reason, std::int64_t now) {
  if (auto s = CheckPlayerId(playerId); !s) return s;
  if (reason.empty() || reason.size() > 500 ||
      std::any_of(reason.begin(), reason.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return MakeError(ErrorCode::InvalidArgument, "the reason must be 1-500 bytes of text on one line");
  }
  auto changed = store.SetBan(playerId, reason, now);
  if (!changed) return changed.error();
  if (!*changed) return UnknownPlayer(playerId);
  return OkStatus();
}

Status UnbanPlayer(Store& store, const std::string& playerId) {
  if (auto s = CheckPlayerId(playerId); !s) return s;
  auto changed = store.SetBan(playerId, std::nullopt, 0);
  if (!changed) return changed.error();
  if (!*changed) return UnknownPlayer(playerId);
  return OkStatus();
}

Result<RankingPeriod> ParsePeriod(const std::string& text) {
  if (text == "day") return RankingPeriod::Day;
  if (text == "week") return RankingPeriod::Week;
  if (text == "all") return RankingPeriod::All;
  return MakeError(ErrorCode::InvalidArgument, "the period must be day, week or all, not '" + text + "'");
}

Result<std::vector<TopScoreRow>> TopScores(Store& store, const std::string& songId, RankingPeriod period,
                                           std::int64_t now, std::int64_t limit) {
  if (!IsSafeId(songId, true)) return MakeError(ErrorCode::InvalidArgument, "not a song id: " + songId);
  if (auto s = CheckCount("the limit", limit); !s) return s.error();
  auto song = store.FindSong(songId);
  if (!song) return song.error();
  if (!*song) return MakeError(ErrorCode::NotFound, "no song " + songId + " (see songs list)");
  return store.TopScores(songId, period, PeriodKey(period, now), limit);
}

Result<std::vector<LoggedEvent>> TailEvents(Store& store, const std::string& table, std::int64_t count) {
  if (!table.empty() && table != "log_player_coin" && table != "log_player_revival" && table != "log_ads") {
    return MakeError(ErrorCode::InvalidArgument,
                     "the table must be log_player_coin, log_player_revival or log_ads, not '" + table + "'");
  }
  if (auto s = CheckCount("the count", count); !s) return s.error();
  auto events = store.RecentEvents(table, count);
  if (!events) return events.error();
  std::reverse(events->begin(), events->end());
  return events;
}

Result<std::vector<SongListing>> Songs(Store& store) { return store.ListSongs(); }

Json ToJson(const PlayerSummary& p) {
  return {{"player_id", p.playerId},
          {"user_name", p.userName},
          {"display_name", p.displayName},
          {"created_at", p.createdAt},
          {"last_sign_in_at", OptionalTime(p.lastSignInAt)},
          {"coin", p.coin},
          {"banned", p.bannedAt.has_value()},
          {"banned_at", OptionalTime(p.bannedAt)},
          {"banned_reason", p.bannedAt ? Json(p.bannedReason) : Json(nullptr)}};
}

Json ToJson(const PlayerReport& report) {
  Json j = ToJson(report.player);
  Json scores = Json::array();
  for (const auto& b : report.bests) {
    scores.push_back({{"song_id", b.songId}, {"best_score", b.score}, {"achieved_at", b.achievedAt}, {"plays", b.plays}});
  }
  j["scores"] = std::move(scores);
  return j;
}

Json ToJson(const TopScoreRow& row, std::int64_t rank) {
  return {{"rank", rank},          {"player_id", row.playerId},     {"display_name", row.displayName},
          {"score", row.score},    {"achieved_at", row.achievedAt}, {"banned", row.banned}};
}

Json ToJson(const LoggedEvent& e) {
  Json entry = Json::parse(e.entry, nullptr, false);
  return {{"table", e.table}, {"player_id", e.playerId}, {"index", e.index},
          {"entry", entry.is_discarded() ? Json(e.entry) : entry}, {"at", e.at}};
}

Json ToJson(const SongListing& song) {
  Json description = Json::parse(song.description, nullptr, false);
  return {{"song_id", song.songId},
          {"file_id", song.fileId},
          {"song_name", description.is_object() ? description.value("song_name", "") : ""},
          {"singer_name", description.is_object() ? description.value("singer_name", "") : ""},
          {"has_level", song.hasLevel}};
}

}  // namespace kelvora::server::ops
