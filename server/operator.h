// SPDX-License-Identifier: MIT
// The operator's view of a running service: players (list, one player's record, ban and unban),
// a song's top scores by period, the newest event-log rows and the catalogue. Input is checked
// here, so the command line and the web console refuse the same things with the same reasons;
// each result has a JSON form for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/json_args.h"
#include "server/result.h"
#include "server/storage/store.h"

namespace kelvora::server::ops {

struct PlayerReport {
  PlayerSummary player;
  std::vector<PlayerBest> bests;  // by song id
};

// `limit` 1–10000.
Result<std::vector<PlayerSummary>> ListPlayers(Store& store, std::int64_t limit);
// NOT_FOUND for an unknown id.
Result<PlayerReport> ShowPlayer(Store& store, const std::string& playerId);
// `reason` 1–500 bytes without control characters; NOT_FOUND for an unknown id. A ban hides the
// player from the leaderboards, ends their session, and the game shows its banned notice at
// the next sign-in.
Status BanPlayer(Store& store, const std::string& playerId, const std::string& reason, std::int64_t now);
Status UnbanPlayer(Store& store, const std::string& playerId);
// "day", "week" or "all".
Result<RankingPeriod> ParsePeriod(const std::string& text);
// The period that contains `now`; NOT_FOUND for an unknown song; `limit` 1–10000.
Result<std::vector<TopScoreRow>> TopScores(Store& store, const std::string& songId, RankingPeriod period,
                                           std::int64_t now, std::int64_t limit);
// `table`: "log_player_coin", "log_player_revival", "log_ads", or empty for all; `count` 1–10000.
// Oldest first, as a tail prints them.
Result<std::vector<LoggedEvent>> TailEvents(Store& store, const std::string& table, std::int64_t count);
Result<std::vector<SongListing>> Songs(Store& store);

Json ToJson(const PlayerSummary& player);
Json ToJson(const PlayerReport& report);
Json ToJson(const TopScoreRow& row, std::int64_t rank);
Json ToJson(const LoggedEvent& event);
Json ToJson(const SongListing& song);

}  // namespace kelvora::server::ops
