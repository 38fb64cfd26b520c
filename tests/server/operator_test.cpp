// SPDX-License-Identifier: MIT
// The operator's queries and commands on SQLite and PostgreSQL: players with their last sign-in,
// coin and bests; a ban that the game learns of at sign-in and that hides the player from the
// leaderboards; top scores, event tails and the catalogue; and the refusals of bad input.
#include <sys/wait.h>

#include <cstdio>

#include "server/operator.h"
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

using Operator = ServerFixture;

template <class T>
Status StatusOf(const Result<T>& r) {
  return r.ok() ? Status(Ok{}) : Status(r.error());
}

// The program's output and exit status.
std::pair<std::string, int> RunServerCommand(const std::string& args) {
  const std::string command = std::string(KELVORA_TEST_BINARY_DIR) + "/app/kelvora-server " + args + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_P(Operator, BanIsSeenAtSignInHidesTheLeaderboardEntryAndEndsTheSession) {
  Session ann = Register("ann-device");
  Session bob = Register("bob-device");
  ASSERT_FALSE(ann.token.empty());
  ASSERT_FALSE(bob.token.empty());
  EXPECT_EQ(Score(ann, "nova_first-light", 900).status, 200);
  EXPECT_EQ(Score(ann, "nova_first-light", 400).status, 200);
  EXPECT_EQ(Score(bob, "nova_first-light", 700).status, 200);
  EXPECT_EQ(Event(ann, {{"update_player_coin", true}, {"coin", 55}, {"type", 2}}).status, 200);

  auto store = OpenStore();
  ASSERT_TRUE(store);
  auto players = ops::ListPlayers(*store, 10);
  ASSERT_TRUE(players.ok()) << players.error().message;
  ASSERT_EQ(players->size(), 2u);
  auto report = ops::ShowPlayer(*store, ann.userId);
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->player.userName, "ann-device");
  EXPECT_EQ(report->player.coin, 55);
  EXPECT_EQ(report->player.lastSignInAt, kStart);
  EXPECT_FALSE(report->player.bannedAt);
  ASSERT_EQ(report->bests.size(), 1u);
  EXPECT_EQ(report->bests[0].score, 900);
  EXPECT_EQ(report->bests[0].plays, 2);

  ASSERT_TRUE(ops::BanPlayer(*store, ann.userId, "score far beyond the song's notes", kStart + 10).ok());
  now_ += 2;  // past the time a server trusts a session it read
  EXPECT_EQ(Event(ann, {{"get_song_data_all", true}, {"version", 0}}).ErrorCode(), "INVALID_SESSION")
      << "a ban ends the session, so the game signs in again and learns of it";
  Reply ranking = Event(bob, {{"get_song_ranking", true}, {"song_id", "nova_first-light"}});
  ASSERT_EQ(ranking.status, 200) << ranking.body;
  const Json& all = ranking.json["scriptData"]["data"]["ranking"]["all"];
  ASSERT_EQ(all.size(), 1u) << all.dump();
  EXPECT_EQ(all[0]["playerID"], bob.userId);
  auto top = ops::TopScores(*store, "nova_first-light", RankingPeriod::All, kStart, 10);
  ASSERT_TRUE(top.ok());
  ASSERT_EQ(top->size(), 2u) << "the operator still sees the banned entry";
  EXPECT_TRUE((*top)[0].banned);
  EXPECT_EQ((*top)[0].score, 900);
  EXPECT_FALSE((*top)[1].banned);
  report = ops::ShowPlayer(*store, ann.userId);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->player.bannedAt, kStart + 10);
  EXPECT_EQ(ops::ToJson(*report)["banned_reason"], "score far beyond the song's notes");

  const Json signIn = {{"userName", "ann-device"}, {"password", "123"}};
  Reply banned = Post("/v1/authenticate", signIn);
  ASSERT_EQ(banned.status, 200) << "a banned player still signs in";
  EXPECT_EQ(banned.json["scriptData"]["player_Data"]["is_banned"], true);
  ASSERT_TRUE(ops::UnbanPlayer(*store, ann.userId).ok());
  Reply again = Post("/v1/authenticate", signIn);
  EXPECT_EQ(again.json["scriptData"]["player_Data"]["is_banned"], false);
  Reply shownAgain = Event(bob, {{"get_song_ranking", true}, {"song_id", "nova_first-light"}});
  const Json& back = shownAgain.json["scriptData"]["data"]["ranking"]["all"];
  ASSERT_EQ(back.size(), 2u) << shownAgain.body;
  EXPECT_EQ(back[0]["playerID"], ann.userId) << "an unbanned player's scores show again";
  top = ops::TopScores(*store, "nova_first-light", RankingPeriod::Day, now_, 10);
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top->size(), 2u);
}

TEST_P(Operator, EventTailsAndCatalogue) {
  Session s = Register("events-device");
  EXPECT_EQ(Event(s, {{"log_ads", true}, {"log_ads_data", {{{"id", 3}, {"type", "banner"}}}}}).status, 200);
  now_ += 5;
  EXPECT_EQ(Event(s, {{"log_player_data_common", true},
                      {"is_master", true},
                      {"table_name", "log_player_coin"},
                      {"list_logs",
                       {{{"index", 0}, {"type", 2}, {"coin_before", 0}, {"coin_after", 10}, {"action", "start"}},
                        {{"index", 1}, {"type", 1}, {"coin_before", 10}, {"coin_after", 5}, {"action", "unlock"}}}}})
                .status,
            200);
  auto store = OpenStore();
  ASSERT_TRUE(store);
  auto tail = ops::TailEvents(*store, "", 10);
  ASSERT_TRUE(tail.ok()) << tail.error().message;
  ASSERT_EQ(tail->size(), 3u);
  EXPECT_EQ((*tail)[0].table, "log_ads") << "oldest first";
  EXPECT_EQ((*tail)[0].entry, "banner");
  EXPECT_EQ((*tail)[2].table, "log_player_coin");
  tail = ops::TailEvents(*store, "log_player_coin", 1);
  ASSERT_TRUE(tail.ok());
  ASSERT_EQ(tail->size(), 1u);
  EXPECT_EQ(ops::ToJson((*tail)[0])["entry"]["action"], "unlock");

  auto songs = ops::Songs(*store);
  ASSERT_TRUE(songs.ok());
  ASSERT_EQ(songs->size(), 2u);
  EXPECT_EQ((*songs)[0].songId, "nova_first-light");
  EXPECT_TRUE((*songs)[0].hasLevel);
  EXPECT_FALSE((*songs)[1].hasLevel);
  EXPECT_EQ(ops::ToJson((*songs)[1])["song_name"], "Đêm");
}

TEST_P(Operator, BadInputIsRefusedWithAReason) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  Session s = Register("someone");
  const struct {
    const char* what;
    Status status;
    ErrorCode code;
  } cases[] = {
      {"limit 0", StatusOf(ops::ListPlayers(*store, 0)), ErrorCode::InvalidArgument},
      {"limit too big", StatusOf(ops::ListPlayers(*store, 10001)), ErrorCode::InvalidArgument},
      {"id with a quote", StatusOf(ops::ShowPlayer(*store, "p_1' OR 1=1")), ErrorCode::InvalidArgument},
      {"unknown id", StatusOf(ops::ShowPlayer(*store, "p_000000000000")), ErrorCode::NotFound},
      {"ban unknown", ops::BanPlayer(*store, "p_000000000000", "x", kStart), ErrorCode::NotFound},
      {"empty reason", ops::BanPlayer(*store, s.userId, "", kStart), ErrorCode::InvalidArgument},
      {"reason on two lines", ops::BanPlayer(*store, s.userId, "a\nb", kStart), ErrorCode::InvalidArgument},
      {"unban unknown", ops::UnbanPlayer(*store, "p_000000000000"), ErrorCode::NotFound},
      {"period", StatusOf(ops::ParsePeriod("month")), ErrorCode::InvalidArgument},
      {"unknown song", StatusOf(ops::TopScores(*store, "no_such_song", RankingPeriod::All, kStart, 5)),
       ErrorCode::NotFound},
      {"table", StatusOf(ops::TailEvents(*store, "players", 5)), ErrorCode::InvalidArgument},
      {"count", StatusOf(ops::TailEvents(*store, "", 0)), ErrorCode::InvalidArgument},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.what;
    EXPECT_EQ(c.status.error().code, c.code) << c.what << ": " << c.status.error().message;
    EXPECT_FALSE(c.status.error().message.empty());
  }
  auto report = ops::ShowPlayer(*store, s.userId);
  ASSERT_TRUE(report.ok());
  EXPECT_FALSE(report->player.bannedAt) << "a refused ban changes nothing";
}

TEST_P(Operator, CommandsPrintTabSeparatedOrJsonAndExitTwoOnBadInput) {
  Session s = Register("cli-device");
  EXPECT_EQ(Score(s, "nova_first-light", 321).status, 200);
  const std::string db = "--db '" + dbUrl_ + "'";
  auto [list, listStatus] = RunServerCommand("players list " + db);
  EXPECT_EQ(listStatus, 0) << list;
  EXPECT_EQ(list.rfind(s.userId + "\tcli-device\tcli-device\t", 0), 0u) << list;
  auto [top, topStatus] = RunServerCommand("scores top nova_first-light --period all --json " + db);
  EXPECT_EQ(topStatus, 0) << top;
  const Json rows = Json::parse(top, nullptr, false);
  ASSERT_TRUE(rows.is_array()) << top;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["score"], 321);
  EXPECT_EQ(rows[0]["rank"], 1);
  auto [ban, banStatus] = RunServerCommand("players ban " + s.userId + " --reason 'cheating' " + db);
  EXPECT_EQ(banStatus, 0) << ban;
  auto [show, showStatus] = RunServerCommand("players show " + s.userId + " " + db);
  EXPECT_EQ(showStatus, 0);
  EXPECT_NE(show.find("banned\tyes\n"), std::string::npos) << show;
  EXPECT_NE(show.find("banned_reason\tcheating\n"), std::string::npos) << show;
  EXPECT_NE(show.find("score\tnova_first-light\t321\t"), std::string::npos) << show;
  auto [songs, songsStatus] = RunServerCommand("songs list " + db);
  EXPECT_EQ(songsStatus, 0);
  EXPECT_EQ(songs, "nova_first-light\tnova_first-light\tFirst Light\tNova\tlevel\nkai_dem\tkai_dem\tĐêm\tKai\t-\n");

  const std::pair<std::string, std::string> bad[] = {
      {"players show p_000000000000 " + db, "no player p_000000000000"},
      {"players list --limit 0 " + db, "the limit must be between 1 and 10000"},
      {"players list --limit many " + db, "--limit"},
      {"players ban " + s.userId + " " + db, "--reason is required"},
      {"scores top nova_first-light --period month " + db, "the period must be day, week or all"},
      {"events tail --table secrets " + db, "the table must be"},
      {"players frobnicate " + db, "A subcommand is required"},
  };
  for (const auto& [args, reason] : bad) {
    auto [out, status] = RunServerCommand(args);
    EXPECT_EQ(status, 2) << args << "\n" << out;
    EXPECT_NE(out.find(reason), std::string::npos) << args << "\n" << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Operator, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
