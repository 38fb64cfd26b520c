// SPDX-License-Identifier: MIT
// The operator commands: parse, ask the operator queries, print.
#include "operator_commands.h"

#include <chrono>
#include <cstdio>

#include "server/admin.h"
#include "server/operator.h"

namespace kelvora::server {

namespace {

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Input faults are the operator's (2); storage faults are not (1).
int Report(const Error& error) {
  std::fprintf(stderr, "kelvora-server: %s\n", error.message.c_str());
  const bool input = error.code == ErrorCode::InvalidArgument || error.code == ErrorCode::NotFound;
  return input ? 2 : 1;
}

// A field of a tab-separated line: tabs and line breaks would split it.
std::string Field(std::string text) {
  for (auto& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string Time(const std::optional<std::int64_t>& t) { return t ? std::to_string(*t) : "-"; }

void PrintLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line.push_back('\t');
    line += Field(fields[i]);
  }
  std::printf("%s\n", line.c_str());
}

void PrintJson(const Json& value) { std::printf("%s\n", value.dump(2, ' ', false, Json::error_handler_t::replace).c_str()); }

}  // namespace

struct OperatorCommands::State {
  std::string* db = nullptr;
  bool json = false;
  CLI::App* playersList = nullptr;
  CLI::App* playersShow = nullptr;
  CLI::App* playersBan = nullptr;
  CLI::App* playersUnban = nullptr;
  CLI::App* scoresTop = nullptr;
  CLI::App* eventsTail = nullptr;
  CLI::App* songsList = nullptr;
  std::int64_t limit = 50;
  std::int64_t count = 20;
  std::string playerId, reason, songId, period = "all", table;
};

OperatorCommands::OperatorCommands(CLI::App& app, std::string& db) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.db = &db;
  const auto common = [&](CLI::App* command) {
    command->add_option("--db", db, "sqlite:PATH or postgres://…");
    command->add_flag("--json", s.json, "print JSON instead of tab-separated lines");
  };
  auto* players = app.add_subcommand("players", "look at players, ban and unban them");
  players->require_subcommand(1);
  s.playersList = players->add_subcommand(
      "list", "newest players first: id, user name, display name, created, last sign-in, coin, banned");
  s.playersList->add_option("--limit", s.limit, "how many (1-10000)")->capture_default_str();
  s.playersShow = players->add_subcommand(
      "show", "one player: profile, last sign-in, coin, banned state, then one line per song with a score");
  s.playersShow->add_option("ID", s.playerId, "the player id (p_…)")->required();
  s.playersBan = players->add_subcommand(
      "ban", "ban a player: hidden from leaderboards, session ended, the game shows the banned notice");
  s.playersBan->add_option("ID", s.playerId, "the player id (p_…)")->required();
  s.playersBan->add_option("--reason", s.reason, "why, kept with the ban (1-500 bytes)")->required();
  s.playersUnban = players->add_subcommand("unban", "lift a player's ban");
  s.playersUnban->add_option("ID", s.playerId, "the player id (p_…)")->required();
  auto* scores = app.add_subcommand("scores", "leaderboards");
  scores->require_subcommand(1);
  s.scoresTop = scores->add_subcommand(
      "top", "a song's best scores in the current UTC day, week (from Monday) or all time, banned players marked");
  s.scoresTop->add_option("SONG", s.songId, "the song id")->required();
  s.scoresTop->add_option("--period", s.period, "day, week or all")->capture_default_str();
  s.scoresTop->add_option("--limit", s.limit, "how many (1-10000)")->capture_default_str();
  auto* events = app.add_subcommand("events", "the event logs the games sent");
  events->require_subcommand(1);
  s.eventsTail = events->add_subcommand("tail", "the newest rows, oldest first: table, player, index, entry, received");
  s.eventsTail->add_option("--table", s.table, "log_player_coin, log_player_revival or log_ads (default: all)");
  s.eventsTail->add_option("-n", s.count, "how many rows (1-10000)")->capture_default_str();
  auto* songs = app.add_subcommand("songs", "the catalogue");
  songs->require_subcommand(1);
  s.songsList = songs->add_subcommand("list", "every song in catalogue order: id, file id, name, singer, has a level");
  for (auto* command : {s.playersList, s.playersShow, s.playersBan, s.playersUnban, s.scoresTop, s.eventsTail,
                        s.songsList}) {
    common(command);
  }
}

OperatorCommands::~OperatorCommands() = default;

std::optional<int> OperatorCommands::Run() {
  State& s = *state_;
  const CLI::App* parsed = nullptr;
  for (auto* command : {s.playersList, s.playersShow, s.playersBan, s.playersUnban, s.scoresTop, s.eventsTail,
                        s.songsList}) {
    if (command->parsed()) parsed = command;
  }
  if (!parsed) return std::nullopt;
  // Input that needs no database is checked before connecting to one.
  std::optional<RankingPeriod> period;
  if (parsed == s.scoresTop) {
    auto p = ops::ParsePeriod(s.period);
    if (!p) return Report(p.error());
    period = *p;
  }
  auto opened = OpenAdminStore(*s.db);
  if (!opened) return Report(opened.error());
  Store& store = **opened;

  if (parsed == s.playersList) {
    auto players = ops::ListPlayers(store, s.limit);
    if (!players) return Report(players.error());
    Json all = Json::array();
    for (const auto& p : *players) {
      if (s.json) {
        all.push_back(ops::ToJson(p));
      } else {
        PrintLine({p.playerId, p.userName, p.displayName, std::to_string(p.createdAt), Time(p.lastSignInAt),
                   std::to_string(p.coin), p.bannedAt ? "banned" : "-"});
      }
    }
    if (s.json) PrintJson(all);
    return 0;
  }
  if (parsed == s.playersShow) {
    auto report = ops::ShowPlayer(store, s.playerId);
    if (!report) return Report(report.error());
    if (s.json) {
      PrintJson(ops::ToJson(*report));
      return 0;
    }
    const auto& p = report->player;
    PrintLine({"player", p.playerId});
    PrintLine({"user_name", p.userName});
    PrintLine({"display_name", p.displayName});
    PrintLine({"created_at", std::to_string(p.createdAt)});
    PrintLine({"last_sign_in_at", Time(p.lastSignInAt)});
    PrintLine({"coin", std::to_string(p.coin)});
    PrintLine({"banned", p.bannedAt ? "yes" : "no"});
    if (p.bannedAt) {
      PrintLine({"banned_at", std::to_string(*p.bannedAt)});
      PrintLine({"banned_reason", p.bannedReason});
    }
    for (const auto& b : report->bests) {
      PrintLine({"score", b.songId, std::to_string(b.score), std::to_string(b.achievedAt), std::to_string(b.plays)});
    }
    return 0;
  }
  if (parsed == s.playersBan || parsed == s.playersUnban) {
    const bool ban = parsed == s.playersBan;
    Status done = ban ? ops::BanPlayer(store, s.playerId, s.reason, Now()) : ops::UnbanPlayer(store, s.playerId);
    if (!done) return Report(done.error());
    if (s.json) {
      PrintJson({{"player_id", s.playerId}, {"banned", ban}});
    } else {
      std::printf("%s %s\n", s.playerId.c_str(), ban ? "banned" : "no longer banned");
    }
    return 0;
  }
  if (parsed == s.scoresTop) {
    auto rows = ops::TopScores(store, s.songId, *period, Now(), s.limit);
    if (!rows) return Report(rows.error());
    Json all = Json::array();
    std::int64_t rank = 0;
    for (const auto& r : *rows) {
      ++rank;
      if (s.json) {
        all.push_back(ops::ToJson(r, rank));
      } else {
        PrintLine({std::to_string(rank), r.playerId, r.displayName, std::to_string(r.score), std::to_string(r.achievedAt),
                   r.banned ? "banned" : "-"});
      }
    }
    if (s.json) PrintJson(all);
    return 0;
  }
  if (parsed == s.eventsTail) {
    auto events = ops::TailEvents(store, s.table, s.count);
    if (!events) return Report(events.error());
    Json all = Json::array();
    for (const auto& e : *events) {
      if (s.json) {
        all.push_back(ops::ToJson(e));
      } else {
        PrintLine({e.table, e.playerId, std::to_string(e.index), e.entry, std::to_string(e.at)});
      }
    }
    if (s.json) PrintJson(all);
    return 0;
  }
  auto songs = ops::Songs(store);
  if (!songs) return Report(songs.error());
  Json all = Json::array();
  for (const auto& song : *songs) {
    Json j = ops::ToJson(song);
    if (s.json) {
      all.push_back(std::move(j));
    } else {
      PrintLine({song.songId, song.fileId, j["song_name"], j["singer_name"], song.hasLevel ? "level" : "-"});
    }
  }
  if (s.json) PrintJson(all);
  return 0;
}

}  // namespace kelvora::server
