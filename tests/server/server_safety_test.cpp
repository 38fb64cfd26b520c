// SPDX-License-Identifier: MIT
// Hostile input against the backend service: SQL metacharacters and path tricks in every string
// field, malformed and oversized bodies, raw garbage on the socket, and secrets in the log.
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

using Safety = ServerFixture;

const char* const kHostile[] = {
    "x' OR '1'='1", "'; DROP TABLE players; --", "\"); DELETE FROM scores; --", "../../etc/passwd", "a/b", "..",
    "..\\..\\x", "%2e%2e%2f", "kai_dem\n", "kai_dem/../kai_dem", "*", "kai_dem' --",
};

TEST_P(Safety, HostileStringsInIdFieldsChangeNothing) {
  Session s = Register("prober");
  ASSERT_EQ(Score(s, "kai_dem", 10).status, 200);
  for (const char* bad : kHostile) {
    const Json requests[] = {
        {{"get_song_data", true}, {"song_id", bad}},
        {{"get_song_downloadable_info", true}, {"song_id", bad}, {"is_master", true}},
        {{"get_song_ranking", true}, {"song_id", bad}},
        {{"update_high_score", true}, {"is_master", true}, {"score", 1}, {"star", 1}, {"song_id", bad}, {"game_id", "g"}, {"OS", "A"}},
        {{"one_signal_player_id", true}, {"user_id", bad}},
        {{"log_player_data_common", true}, {"table_name", bad}, {"list_logs", {{{"index", 0}, {"songID", "a"}, {"time", 1}}}}},
    };
    for (const auto& data : requests) {
      Reply r = Event(s, data);
      EXPECT_TRUE(r.status == 400 || r.status == 404) << data.dump() << " -> " << r.body;
      EXPECT_TRUE(r.ErrorCode() == "INVALID_ARGUMENT" || r.ErrorCode() == "NOT_FOUND") << r.body;
    }
    EXPECT_EQ(client_->Send("GET", std::string("/files/audio/") + bad + ".mp3?expires=1&sig=00", "").status / 100, 4) << bad;
  }
  EXPECT_EQ(Rows("players"), 1);
  EXPECT_EQ(Rows("scores"), 1);
  EXPECT_EQ(Rows("songs"), 2);
  EXPECT_EQ(Rows("event_logs"), 0);
}

TEST_P(Safety, HostileTextInNameFieldsIsStoredAsPlainText) {
  // Free-text fields accept these characters; they must come back exactly, as data.
  for (const char* bad : kHostile) {
    if (std::string(bad).find('\n') != std::string::npos) continue;
    const std::string user = std::string("u-") + bad;
    Reply reg = Post("/v1/register", {{"displayName", bad}, {"userName", user}, {"password", bad}});
    ASSERT_EQ(reg.status, 200) << bad << reg.body;
    Session s{reg.json["userId"], reg.json["authToken"]};
    EXPECT_EQ(Event(s, {{"change_user_name", true}, {"userName", bad}}).status, 200);
    Reply auth = Post("/v1/authenticate", {{"userName", user}, {"password", bad}});
    ASSERT_EQ(auth.status, 200) << bad;
    EXPECT_EQ(auth.json["scriptData"]["player_Data"]["userName"], bad);
    EXPECT_EQ(Post("/v1/authenticate", {{"userName", user}, {"password", "' OR '1'='1"}}).ErrorCode(), "INVALID_CREDENTIALS");
  }
  EXPECT_EQ(Rows("players"), 11);
  EXPECT_EQ(Rows("songs"), 2);
}

TEST_P(Safety, MalformedEventBodiesAreRefusedWithAReason) {
  Session s = Register("fuzzer");
  struct Case {
    const char* name;
    std::string body;
    const char* code;
  };
  const Case cases[] = {
      {"not JSON", "{\"eventKey\": ", "BAD_REQUEST"},
      {"a JSON list", "[1,2]", "BAD_REQUEST"},
      {"a JSON string", "\"UDR\"", "BAD_REQUEST"},
      {"empty", "", "BAD_REQUEST"},
      {"invalid UTF-8", "{\"eventKey\":\"UDR\xff\"}", "BAD_REQUEST"},
      {"nested without end", std::string(5000, '[') + std::string(5000, ']'), "BAD_REQUEST"},
      {"other event", Json{{"eventKey", "TLB"}, {"attributes", {{"data", {{"get_song_data_all", true}}}}}}.dump(), "UNKNOWN_EVENT"},
      {"no attributes", Json{{"eventKey", "UDR"}}.dump(), "INVALID_ARGUMENT"},
      {"data not an object", Udr(Json::array({1})).dump(), "INVALID_ARGUMENT"},
      {"no operation", Udr({{"song_id", "kai_dem"}}).dump(), "UNKNOWN_OPERATION"},
      {"operation false", Udr({{"get_song_data_all", false}}).dump(), "UNKNOWN_OPERATION"},
      {"unknown operation", Udr({{"drop_everything", true}}).dump(), "UNKNOWN_OPERATION"},
      {"two operations", Udr({{"get_song_data_all", true}, {"update_player_coin", true}}).dump(), "INVALID_ARGUMENT"},
  };
  for (const auto& c : cases) {
    auto headers = SignedHeaders("/v1/event", c.body, now_.load());
    headers.emplace_back("X-User-Id", s.userId);
    headers.emplace_back("X-Session", s.token);
    Reply r = client_->Send("POST", "/v1/event", c.body, headers);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(r.ErrorCode(), c.code) << c.name << ": " << r.body;
    EXPECT_FALSE(r.json["error"].value("message", "").empty()) << c.name;
  }
  EXPECT_EQ(Client(server_->port()).Send("GET", "/v1/nothing", "").ErrorCode(), "NOT_FOUND");
  EXPECT_EQ(Client(server_->port()).Send("GET", "/v1/event", "").ErrorCode(), "METHOD_NOT_ALLOWED");
}

TEST_P(Safety, OversizedBodyIsRefusedBeforeHandling) {
  Session s = Register("big");
  const std::string body = Udr({{"change_user_name", true}, {"userName", std::string(300 * 1024, 'x')}}).dump();
  auto headers = SignedHeaders("/v1/event", body, now_.load());
  headers.emplace_back("X-User-Id", s.userId);
  headers.emplace_back("X-Session", s.token);
  Reply r = client_->Send("POST", "/v1/event", body, headers);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.ErrorCode(), "BODY_TOO_LARGE");
  // The server is still there for the next client.
  EXPECT_EQ(Client(server_->port()).Send("GET", "/v1/ping", "").status, 200);
}

TEST_P(Safety, GarbageOnTheSocketGetsABadRequestAndTheServerCarriesOn) {
  const std::string garbage[] = {"HELLO\r\n\r\n", "GET / HTTP/9.9\r\n\r\n", "POST /v1/event HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
                                 std::string("GET /v1/ping HTTP/1.1\r\nX: ") + std::string(20000, 'a') + "\r\n\r\n"};
  for (const auto& bytes : garbage) {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket socket(ioc);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), server_->port()});
    boost::asio::write(socket, boost::asio::buffer(bytes));
    std::string reply;
    boost::system::error_code ec;
    char chunk[4096];
    for (;;) {
      std::size_t n = socket.read_some(boost::asio::buffer(chunk), ec);
      if (ec) break;
      reply.append(chunk, n);
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply.substr(0, 80);
    EXPECT_NE(reply.find("BAD_REQUEST"), std::string::npos);
  }
  EXPECT_EQ(Client(server_->port()).Send("GET", "/v1/ping", "").status, 200);
}

TEST_P(Safety, AccessLogHoldsNoSecrets) {
  Reply reg = Post("/v1/register", {{"displayName", "d"}, {"userName", "logged"}, {"password", "pw-SECRET-777"}});
  ASSERT_EQ(reg.status, 200);
  Session s{reg.json["userId"], reg.json["authToken"]};
  Reply info = Event(s, {{"get_song_downloadable_info", true}, {"song_id", "nova_first-light"}});
  const std::string url = info.json["scriptData"]["data"]["url"];
  ASSERT_EQ(client_->Send("GET", url.substr(server_->url().size()), "").status, 200);
  Post("/v1/authenticate", {{"userName", "logged"}, {"password", "wrong-SECRET-888"}});
  server_->Stop();
  const std::string sig = url.substr(url.find("sig=") + 4);
  std::lock_guard lock(logMutex_);
  ASSERT_GE(accessLines_.size(), 4u);
  bool sawOperation = false;
  for (const auto& line : accessLines_) {
    for (const std::string& secret : {std::string("SECRET"), s.token, apiSecret_, sig, std::string("expires=")}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    sawOperation |= line.find("get_song_downloadable_info") != std::string::npos;
  }
  EXPECT_TRUE(sawOperation);
}

INSTANTIATE_TEST_SUITE_P(Engines, Safety, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
