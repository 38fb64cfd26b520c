// SPDX-License-Identifier: MIT
// The "UDR" operations of the backend service: song data, audio addresses and files, scores,
// rankings, chart, event logs and player updates, on SQLite and on PostgreSQL.
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

using Operations = ServerFixture;

TEST_P(Operations, SongListAndLevelDataHaveTheShapesTheGameReads) {
  Session s = Register("reader");
  Reply all = Event(s, {{"get_song_data_all", true}, {"version", 6}});
  ASSERT_EQ(all.status, 200) << all.body;
  const Json& data = all.json["scriptData"]["data"];
  EXPECT_TRUE(data["result"].get<bool>());
  EXPECT_EQ(data["version"], 7);
  EXPECT_EQ(data["list_songs_id"], Json::parse(R"(["nova_first-light","kai_dem"])"));
  EXPECT_EQ(data["list_new_songs_id"], Json::parse(R"(["kai_dem"])"));
  ASSERT_EQ(data["list_songs_data"].size(), 2u);
  const Json& first = data["list_songs_data"][0];
  EXPECT_EQ(first["song_id"], "nova_first-light");
  EXPECT_EQ(first["song_name"], "First Light");
  EXPECT_EQ(first["singer_name"], "Nova");
  EXPECT_EQ(first["singer"], "Nova");
  EXPECT_EQ(first["bpm"], 120);  // members beyond the known ones are kept
  EXPECT_TRUE(first["has_song_data"].get<bool>());
  EXPECT_EQ(data["list_songs_data"][1]["song_name"], "Đêm");
  EXPECT_FALSE(data["list_songs_data"][1]["has_song_data"].get<bool>());

  Reply level = Event(s, {{"get_song_data", true}, {"song_id", "nova_first-light"}});
  ASSERT_EQ(level.status, 200) << level.body;
  EXPECT_EQ(level.json["scriptData"]["data"]["song_data"]["data"], Json::parse(R"({"n":[{"t":0.5},{"t":1.0}],"bpm":120})"));
  EXPECT_EQ(Event(s, {{"get_song_data", true}, {"song_id", "kai_dem"}}).ErrorCode(), "NOT_FOUND");
  EXPECT_EQ(Event(s, {{"get_song_data", true}, {"song_id", "nobody_nothing"}}).ErrorCode(), "NOT_FOUND");

  Reply fresh = Event(s, {{"get_list_new_songs", true}, {"list_song_version", 6}});
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(fresh.json["scriptData"]["data"]["list_new_songs_data"][0]["song_id"], "kai_dem");
}

TEST_P(Operations, AudioAddressIsSignedExpiringAndServesRanges) {
  Session s = Register("listener");
  Reply info = Event(s, {{"get_song_downloadable_info", true}, {"song_id", "nova_first-light"}, {"is_master", true}});
  ASSERT_EQ(info.status, 200) << info.body;
  const std::string url = info.json["scriptData"]["data"]["url"];
  const std::string prefix = server_->url();
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const std::string target = url.substr(prefix.size());

  Reply whole = client_->Send("GET", target, "");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, audio_);
  EXPECT_EQ(whole.headers["Accept-Ranges"], "bytes");
  EXPECT_EQ(whole.headers["Content-Type"], "audio/mpeg");

  struct RangeCase {
    std::string range;
    int status;
    std::size_t first, length;
  };
  const RangeCase ranges[] = {
      {"bytes=10-19", 206, 10, 10}, {"bytes=4990-", 206, 4990, 10}, {"bytes=-5", 206, 4995, 5},
      {"bytes=4995-99999", 206, 4995, 5}, {"bytes=5000-", 416, 0, 0}, {"bytes=9-3", 416, 0, 0},
      {"bytes=0-1,4-5", 416, 0, 0}, {"lines=1-2", 416, 0, 0}, {"bytes=x-y", 416, 0, 0},
  };
  for (const auto& c : ranges) {
    Reply r = client_->Send("GET", target, "", {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status) << c.range;
    if (c.status == 206) {
      EXPECT_EQ(r.body, audio_.substr(c.first, c.length)) << c.range;
      EXPECT_EQ(r.headers["Content-Range"], "bytes " + std::to_string(c.first) + "-" +
                                                std::to_string(c.first + c.length - 1) + "/5000");
    }
  }
  Reply head = client_->Send("HEAD", target, "");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["Content-Length"], "5000");

  std::string tampered = target;
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  EXPECT_EQ(client_->Send("GET", tampered, "").status, 403);
  const std::string other = std::string("/files/audio/kai_dem.mp3") + target.substr(target.find('?'));
  EXPECT_EQ(client_->Send("GET", other, "").status, 403);  // signature belongs to one file
  now_ += 3601;
  EXPECT_EQ(client_->Send("GET", target, "").ErrorCode(), "FORBIDDEN");
}

TEST_P(Operations, RankingsHoldEachPlayersBestPerPeriodInOrder) {
  Session a = Register("ann");
  Session b = Register("ben");
  Session c = Register("cat");
  ASSERT_EQ(Score(a, "nova_first-light", 300).status, 200);
  Reply lower = Score(a, "nova_first-light", 100);
  ASSERT_EQ(lower.status, 200);
  EXPECT_EQ(lower.json["scriptData"]["data"]["best_score"], 300);
  ASSERT_EQ(Score(b, "nova_first-light", 500).status, 200);
  now_ += 1;
  ASSERT_EQ(Score(c, "nova_first-light", 300).status, 200);  // a tie ranks after the earlier score
  ASSERT_EQ(Score(c, "kai_dem", 900).status, 200);             // another song does not mix in

  auto ranking = [&](const Session& s) {
    Reply r = Event(s, {{"get_song_ranking", true}, {"song_id", "nova_first-light"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["scriptData"]["data"]["ranking"];
  };
  Json today = ranking(a);
  const Json expected = Json::parse(R"([{"playerID":"B","userName":"ben","score":500,"rank":1},
      {"playerID":"A","userName":"ann","score":300,"rank":2},{"playerID":"C","userName":"cat","score":300,"rank":3}])");
  ASSERT_EQ(today["all"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(today["all"][i]["userName"], expected[i]["userName"]);
    EXPECT_EQ(today["all"][i]["score"], expected[i]["score"]);
    EXPECT_EQ(today["all"][i]["rank"], expected[i]["rank"]);
  }
  EXPECT_EQ(today["all"][0]["playerID"], b.userId);
  EXPECT_EQ(today["daily"], today["all"]);
  EXPECT_EQ(today["weekly"], today["all"]);

  now_ += 86400;  // Tuesday: a new day, the same week
  Session a2 = {a.userId, Post("/v1/authenticate", {{"userName", "ann"}, {"password", "123"}}).json["authToken"]};
  ASSERT_EQ(Score(a2, "nova_first-light", 50).status, 200);
  Json tuesday = ranking(a2);
  ASSERT_EQ(tuesday["daily"].size(), 1u);
  EXPECT_EQ(tuesday["daily"][0]["score"], 50);
  EXPECT_EQ(tuesday["weekly"].size(), 3u);
  EXPECT_EQ(tuesday["weekly"][1]["score"], 300);

  now_ += 7 * 86400;  // the next week
  Session a3 = {a.userId, Post("/v1/authenticate", {{"userName", "ann"}, {"password", "123"}}).json["authToken"]};
  Json nextWeek = ranking(a3);
  EXPECT_TRUE(nextWeek["daily"].empty());
  EXPECT_TRUE(nextWeek["weekly"].empty());
  EXPECT_EQ(nextWeek["all"].size(), 3u);
  EXPECT_EQ(Event(a3, {{"get_song_ranking", true}, {"song_id", "no_such"}}).ErrorCode(), "NOT_FOUND");
}

// Names are written into the reply by hand: whatever a player calls themselves comes back as
// the same text; and one connection asked for boards of another size gets that size.
TEST_P(Operations, RankingsShowNamesAsTextAndKeepTheSizeAskedFor) {
  const std::string odd = "Zo\u00eb \"q\" \\ </b>{";
  const char* names[] = {"p1", "p2", "p3"};
  std::vector<Session> players;
  for (int i = 0; i < 3; ++i) {
    players.push_back(Register(names[i]));
    ASSERT_EQ(Score(players.back(), "nova_first-light", 100 * (i + 1)).status, 200);
  }
  ASSERT_EQ(Event(players[2], {{"change_user_name", true}, {"userName", odd}}).status, 200);
  Reply r = Event(players[0], {{"get_song_ranking", true}, {"song_id", "nova_first-light"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json& data = r.json["scriptData"]["data"];
  EXPECT_EQ(data["song_id"], "nova_first-light");
  ASSERT_EQ(data["ranking"]["all"].size(), 3u) << r.body;
  EXPECT_EQ(data["ranking"]["all"][0]["userName"], odd);
  EXPECT_EQ(data["ranking"]["all"][0]["playerID"], players[2].userId);
  EXPECT_EQ(data["ranking"]["all"][2]["rank"], 3);

  auto store = OpenStore();
  ASSERT_TRUE(store);
  const std::int64_t day = PeriodKey(RankingPeriod::Day, now_), week = PeriodKey(RankingPeriod::Week, now_);
  for (const std::int64_t limit : {2, 1, 3, 2}) {
    auto boards = store->Rankings("nova_first-light", day, week, limit);
    ASSERT_TRUE(boards.ok() && *boards) << limit;
    for (const auto& board : **boards) EXPECT_EQ(board.size(), static_cast<std::size_t>(limit));
    EXPECT_EQ((**boards)[0][0].userName, odd);
  }
}

TEST_P(Operations, ScoreArgumentsOutsideTheirLimitsAreRefused) {
  Session s = Register("cheater");
  const Json base = {{"update_high_score", true}, {"is_master", true}, {"score", 10}, {"star", 2},
                     {"song_id", "kai_dem"}, {"game_id", "g"}, {"OS", "Android"}};
  const std::pair<const char*, Json> cases[] = {
      {"score", -1}, {"score", 4294967296LL}, {"score", "10"}, {"score", 1.5}, {"star", 4}, {"star", -1},
      {"song_id", 5}, {"game_id", std::string(129, 'g')}, {"OS", nullptr},
      {"is_master", "yes"}, {"is_master", Json::array({1, 2})}, {"is_master", 1}, {"is_master", nullptr},
  };
  for (const auto& [key, value] : cases) {
    Json data = base;
    data[key] = value;
    EXPECT_EQ(Event(s, data).ErrorCode(), "INVALID_ARGUMENT") << key << "=" << value.dump();
  }
  Json data = base;
  data["song_id"] = "unknown_song";
  EXPECT_EQ(Event(s, data).ErrorCode(), "NOT_FOUND");
  EXPECT_EQ(Rows("scores"), 0);
  EXPECT_EQ(Rows("best_scores"), 0);
  EXPECT_EQ(Rows("song_plays"), 0);
}

// Plays of today and the six days before count; ties go to all-time plays, then to the
// catalogue order; a chart is kept for a while once built.
TEST_P(Operations, ChartRanksTheLastSevenDaysPlays) {
  constexpr std::int64_t kDay = 86400;
  int players = 0;
  auto at = [&](std::int64_t t) {
    now_ = t;
    return Register("fan" + std::to_string(++players));  // sessions last a day
  };
  auto chart = [&](const Session& s) {
    Reply r = Event(s, {{"get_list_song_chart", true}});
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::pair<std::string, int>> out;
    for (const auto& song : r.json["scriptData"]["data"]["list_song"]["songs"]) out.emplace_back(song["song_id"], song["plays"]);
    return out;
  };
  using Chart = std::vector<std::pair<std::string, int>>;

  Session s = at(kStart - 20 * kDay);
  ASSERT_EQ(Score(s, "kai_dem", 1).status, 200);
  ASSERT_EQ(Score(s, "nova_first-light", 1).status, 200);
  EXPECT_EQ(chart(s), (Chart{{"nova_first-light", 1}, {"kai_dem", 1}})) << "a full tie keeps the catalogue order";

  s = at(kStart - 7 * kDay);  // a day too old by the time of the chart below
  ASSERT_EQ(Score(s, "kai_dem", 1).status, 200);
  ASSERT_EQ(Score(s, "kai_dem", 1).status, 200);
  s = at(kStart - 6 * kDay);
  ASSERT_EQ(Score(s, "nova_first-light", 1).status, 200);
  s = at(kStart);
  ASSERT_EQ(Score(s, "kai_dem", 1).status, 200);
  const Chart tie = {{"kai_dem", 1}, {"nova_first-light", 1}};
  EXPECT_EQ(chart(s), tie) << "one play each in the seven days: more plays over all time first";

  ASSERT_EQ(Score(s, "nova_first-light", 1).status, 200);
  EXPECT_EQ(chart(s), tie) << "kept for a while";
  now_ += ApiOptions{}.chartCacheMs / 1000 + 1;
  EXPECT_EQ(chart(s), (Chart{{"nova_first-light", 2}, {"kai_dem", 1}}));

  s = at(kStart + 30 * kDay);
  EXPECT_EQ(chart(s), Chart{}) << "a quiet week has an empty chart";
}

// Songs an import adds are sent as new for newSongSeconds after their first import, beside the
// lists' own new ids; the built-in style import without marking adds none.
TEST_P(Operations, RecentImportsAreSentAsNewForTheirWindow) {
  constexpr std::int64_t kDay = 86400;
  const fs::path more = dir_ / "more";
  WriteText(more / "songs.json", R"([{"song_id":"ivy_spring","song_name":"Spring","singer_name":"Ivy"}])");
  ASSERT_TRUE(ImportSongs(dbUrl_, more.string(), (dir_ / "files").string(), {.markNew = true, .now = kStart}).ok());
  auto newIds = [&](std::int64_t t) {
    now_ = t;
    Session s = Register("reader" + std::to_string(t));
    Reply r = Event(s, {{"get_song_data_all", true}, {"version", 0}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["scriptData"]["data"]["list_new_songs_id"];
  };
  const Json both = Json::parse(R"(["kai_dem","ivy_spring"])");
  EXPECT_EQ(newIds(kStart + 2), both);
  // Imported again later: it keeps the time it first came in.
  ASSERT_TRUE(ImportSongs(dbUrl_, more.string(), (dir_ / "files").string(), {.markNew = true, .now = kStart + 10 * kDay}).ok());
  EXPECT_EQ(newIds(kStart + 14 * kDay - 10), both);
  EXPECT_EQ(newIds(kStart + 14 * kDay + 10), Json::parse(R"(["kai_dem"])")) << "past its window (the kept list too)";
}

// A client that timed out sends the very same signed request again: the write it may already
// have made is not made twice. A new request (another timestamp or body) is a new write.
TEST_P(Operations, ARetriedScoreOrAdLogRequestIsStoredOnce) {
  Session s = Register("fan");
  auto send = [&](const Json& data, std::int64_t timestamp) {
    const std::string text = Udr(data).dump();
    auto headers = SignedHeaders("/v1/event", text, timestamp);
    headers.emplace_back("X-User-Id", s.userId);
    headers.emplace_back("X-Session", s.token);
    return client_->Send("POST", "/v1/event", text, headers);
  };
  const Json score = {{"update_high_score", true}, {"is_master", true}, {"score", 40}, {"star", 2},
                      {"song_id", "kai_dem"}, {"game_id", "com.kelvora.game"}, {"OS", "Android"}};
  const Json ads = {{"log_ads", true}, {"log_ads_data", {{{"id", 3}, {"type", "view"}}, {{"id", 3}, {"type", "view"}}}}};
  const std::int64_t t = now_.load();
  for (int i = 0; i < 3; ++i) {
    Reply r = send(score, t);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["scriptData"]["data"]["best_score"], 40);
    ASSERT_EQ(send(ads, t).status, 200);
  }
  EXPECT_EQ(Rows("scores"), 1);
  EXPECT_EQ(Rows("ad_logs"), 2);
  Reply chart = Event(s, {{"get_list_song_chart", true}});
  EXPECT_EQ(chart.json["scriptData"]["data"]["list_song"]["songs"][0]["plays"], 1) << chart.body;

  ASSERT_EQ(send(score, t + 1).status, 200);
  ASSERT_EQ(send(ads, t + 1).status, 200);
  EXPECT_EQ(Rows("scores"), 2);
  EXPECT_EQ(Rows("ad_logs"), 4);
  now_ += 60;  // past the time the chart is kept
  chart = Event(s, {{"get_list_song_chart", true}});
  EXPECT_EQ(chart.json["scriptData"]["data"]["list_song"]["songs"][0]["plays"], 2) << chart.body;
  // A retried submission of an unknown song still stores nothing and says so.
  Json unknown = score;
  unknown["song_id"] = "no_such_song";
  EXPECT_EQ(send(unknown, t).ErrorCode(), "NOT_FOUND");
  EXPECT_EQ(send(unknown, t).ErrorCode(), "NOT_FOUND");
  EXPECT_EQ(Rows("scores"), 2);
}

TEST_P(Operations, EventLogEntriesAreStoredOncePerIndexWhateverTheRetries) {
  Session s = Register("logger");
  auto coin = [](int index) {
    return Json{{"index", index}, {"type", 2}, {"coin_before", index * 10}, {"coin_after", index * 10 + 5}, {"action", "Play x"}};
  };
  auto send = [&](const std::string& table, Json entries) {
    return Event(s, {{"log_player_data_common", true}, {"is_master", true}, {"table_name", table}, {"list_logs", entries}});
  };
  Reply first = send("log_player_coin", {coin(0), coin(1), coin(2)});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json["scriptData"]["data"]["stored"], 3);
  Reply retry = send("log_player_coin", {coin(0), coin(1), coin(2), coin(3)});
  ASSERT_EQ(retry.status, 200);
  EXPECT_TRUE(retry.json["scriptData"]["data"]["result"].get<bool>());
  EXPECT_EQ(retry.json["scriptData"]["data"]["stored"], 1);
  Reply repeated = send("log_player_coin", {coin(4), coin(4)});
  EXPECT_EQ(repeated.json["scriptData"]["data"]["stored"], 1);
  // The revival table counts its own indexes from 0.
  Reply revival = send("log_player_revival", {{{"index", 0}, {"songID", "kai_dem"}, {"time", 1}}});
  EXPECT_EQ(revival.json["scriptData"]["data"]["stored"], 1);
  EXPECT_EQ(Rows("event_logs"), 6);

  // Another player's index 0 is a different entry.
  Session other = Register("other");
  Reply theirs = Event(other, {{"log_player_data_common", true}, {"table_name", "log_player_coin"}, {"list_logs", {coin(0)}}});
  EXPECT_EQ(theirs.json["scriptData"]["data"]["stored"], 1);

  // One bad entry refuses the whole list.
  const Json bad[] = {
      Json{coin(10), {{"index", 11}, {"type", 7}, {"coin_before", 0}, {"coin_after", 0}, {"action", ""}}},
      Json{coin(10), {{"index", -1}, {"type", 1}, {"coin_before", 0}, {"coin_after", 0}, {"action", ""}}},
      Json{coin(10), {{"index", 12}, {"type", 1}, {"coin_before", 0}, {"coin_after", 0}, {"action", {{"nested", 1}}}}},
      Json::array(),
  };
  for (const auto& entries : bad) {
    EXPECT_EQ(send("log_player_coin", entries).ErrorCode(), "INVALID_ARGUMENT") << entries.dump();
  }
  EXPECT_EQ(send("players; --", {coin(10)}).ErrorCode(), "INVALID_ARGUMENT");
  EXPECT_EQ(Rows("event_logs"), 7);
}

TEST_P(Operations, RenamePushIdCoinsAndAdLogs) {
  Session s = Register("renamer");
  Reply renamed = Event(s, {{"change_user_name", true}, {"userName", "Tên mới"}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_TRUE(renamed.json["scriptData"]["data"]["result"].get<bool>());
  Reply auth = Post("/v1/authenticate", {{"userName", "renamer"}, {"password", "123"}});
  EXPECT_EQ(auth.json["scriptData"]["player_Data"]["userName"], "Tên mới");
  Session s2{s.userId, auth.json["authToken"]};
  EXPECT_EQ(Event(s2, {{"change_user_name", true}, {"userName", ""}}).ErrorCode(), "INVALID_ARGUMENT");
  EXPECT_EQ(Event(s2, {{"change_user_name", true}, {"userName", std::string(65, 'n')}}).ErrorCode(), "INVALID_ARGUMENT");

  EXPECT_EQ(Event(s2, {{"one_signal_player_id", true}, {"user_id", "3f2a-99_ab"}}).status, 200);
  EXPECT_EQ(Event(s2, {{"one_signal_player_id", true}, {"user_id", "a b"}}).ErrorCode(), "INVALID_ARGUMENT");

  Reply coin = Event(s2, {{"update_player_coin", true}, {"coin", 40}, {"type", 2}});
  EXPECT_EQ(coin.json["scriptData"]["data"]["coin"], 40);
  EXPECT_EQ(Event(s2, {{"update_player_coin", true}, {"coin", -4}, {"type", 2}}).ErrorCode(), "INVALID_ARGUMENT");

  Reply ads = Event(s2, {{"log_ads", true}, {"log_ads_data", {{{"id", 3}, {"type", "view"}}, {{"id", 3}, {"type", "click"}}}}});
  EXPECT_EQ(ads.status, 200) << ads.body;
  EXPECT_EQ(Event(s2, {{"log_ads", true}, {"log_ads_data", Json::array()}}).ErrorCode(), "INVALID_ARGUMENT");
  EXPECT_EQ(Event(s2, {{"log_ads", true}, {"log_ads_data", {{{"id", "3"}, {"type", "view"}}}}}).ErrorCode(), "INVALID_ARGUMENT");
  EXPECT_EQ(Rows("ad_logs"), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, Operations, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
