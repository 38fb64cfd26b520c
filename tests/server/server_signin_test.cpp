// SPDX-License-Identifier: MIT
// Sign-in, registration, rate limits, request signatures and sessions of the backend service,
// on SQLite and on PostgreSQL.
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

using SignIn = ServerFixture;

TEST_P(SignIn, NewDeviceRegistersThenSignsInWithItsData) {
  Reply unknown = Post("/v1/authenticate", {{"userName", "device-1"}, {"password", "123"}});
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.ErrorCode(), "INVALID_CREDENTIALS");

  Reply reg = Post("/v1/register", {{"displayName", "device-1"}, {"userName", "device-1"}, {"password", "123"}});
  ASSERT_EQ(reg.status, 200) << reg.body;
  const std::string userId = reg.json["userId"];
  EXPECT_TRUE(reg.json["newPlayer"].get<bool>());
  EXPECT_EQ(reg.json["authToken"].get<std::string>().size(), 64u);
  const Json& playerData = reg.json["scriptData"]["player_Data"];
  EXPECT_EQ(playerData["playerID"], userId);
  EXPECT_EQ(playerData["userName"], "device-1");
  EXPECT_EQ(playerData["song_data_version"], 7);
  EXPECT_EQ(reg.json["scriptData"]["config"], Json::parse(R"({"PERCENT_STAR_1":30,"banned_message":"x"})"));

  Reply again = Post("/v1/register", {{"displayName", "x"}, {"userName", "device-1"}, {"password", "123"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.ErrorCode(), "USER_EXISTS");

  Reply wrong = Post("/v1/authenticate", {{"userName", "device-1"}, {"password", "124"}});
  EXPECT_EQ(wrong.ErrorCode(), "INVALID_CREDENTIALS");

  Reply auth = Post("/v1/authenticate", {{"userName", "device-1"}, {"password", "123"}});
  ASSERT_EQ(auth.status, 200) << auth.body;
  EXPECT_EQ(auth.json["userId"], userId);
  EXPECT_FALSE(auth.json["newPlayer"].get<bool>());
  EXPECT_NE(auth.json["authToken"], reg.json["authToken"]);

  // Signing in again renews the session: the first token no longer works, the new one does.
  Reply stale = Event({userId, reg.json["authToken"]}, {{"get_song_data_all", true}, {"version", 1}});
  EXPECT_EQ(stale.ErrorCode(), "INVALID_SESSION");
  Reply fresh = Event({userId, auth.json["authToken"]}, {{"get_song_data_all", true}, {"version", 1}});
  EXPECT_EQ(fresh.status, 200) << fresh.body;

  // Stored salted and hashed; the token is stored only as a digest.
  auto store = OpenStore();
  auto player = store->FindPlayerByUserName("device-1");
  ASSERT_TRUE(player.ok() && *player);
  EXPECT_EQ((*player)->passwordHash.rfind("$argon2id$", 0), 0u);
  auto byToken = store->FindSession(userId, auth.json["authToken"].get<std::string>());
  ASSERT_TRUE(byToken.ok());
  EXPECT_FALSE(*byToken);
  auto byDigest = store->FindSession(userId, Sha256Hex(auth.json["authToken"].get<std::string>()));
  ASSERT_TRUE(byDigest.ok() && *byDigest);
}

TEST_P(SignIn, BadSignInBodiesAreRefused) {
  const Json cases[] = {
      {{"userName", "u"}},
      {{"userName", 5}, {"password", "123"}},
      {{"userName", ""}, {"password", "123"}},
      {{"userName", std::string(129, 'a')}, {"password", "123"}},
      {{"userName", "a\nb"}, {"password", "123"}},
  };
  for (const auto& body : cases) {
    Json request = {{"displayName", "d"}};
    request.update(body);
    Reply r = Post("/v1/register", request);
    EXPECT_EQ(r.ErrorCode(), "INVALID_ARGUMENT") << body.dump();
  }
  EXPECT_EQ(Rows("players"), 0);
}

class SignInLimits : public ServerFixture {
  void Configure(ServerOptions& o) override {
    o.api.maxFailuresPerUser = 3;
    o.api.maxFailuresPerAddress = 5;
    o.api.failureWindowSeconds = 600;
  }
};

TEST_P(SignInLimits, WrongPasswordsPerUserAreLimitedUntilTheWindowPasses) {
  Register("victim");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Post("/v1/authenticate", {{"userName", "victim"}, {"password", "999"}}).ErrorCode(), "INVALID_CREDENTIALS");
  }
  Reply blocked = Post("/v1/authenticate", {{"userName", "victim"}, {"password", "123"}});
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(blocked.ErrorCode(), "TOO_MANY_ATTEMPTS");
  now_ += 601;
  EXPECT_EQ(Post("/v1/authenticate", {{"userName", "victim"}, {"password", "123"}}).status, 200);
}

TEST_P(SignInLimits, WrongPasswordsPerAddressAreLimitedAcrossUserNames) {
  for (int i = 0; i < 5; ++i) {
    const std::string name = "user" + std::to_string(i);
    Register(name);
    EXPECT_EQ(Post("/v1/authenticate", {{"userName", name}, {"password", "999"}}).ErrorCode(), "INVALID_CREDENTIALS");
  }
  Register("other");
  EXPECT_EQ(Post("/v1/authenticate", {{"userName", "other"}, {"password", "123"}}).ErrorCode(), "TOO_MANY_ATTEMPTS");
}

using Signing = ServerFixture;

TEST_P(Signing, RequestsWithoutAValidSignatureAreRefusedAndStoreNothing) {
  Session s = Register("signer");
  const std::string target = "/v1/event";
  const std::string body = Udr({{"update_high_score", true}, {"score", 10}, {"star", 1}, {"song_id", "kai_dem"},
                                {"game_id", "g"}, {"OS", "Android"}, {"is_master", true}})
                               .dump();
  const std::string ts = std::to_string(now_.load());
  auto sign = [&](const std::string& secret, const std::string& t, const std::string& b, const std::string& stamp) {
    return HmacSha256Hex(secret, "POST\n" + t + "\n" + stamp + "\n" + b);
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* code;
  };
  const std::string old = std::to_string(now_.load() - 301);
  const std::string future = std::to_string(now_.load() + 301);
  const Case cases[] = {
      {"no signature headers", {}, "BAD_SIGNATURE"},
      {"unknown key", {{"X-Api-Key", "nosuchkey123"}, {"X-Timestamp", ts}, {"X-Signature", sign(apiSecret_, target, body, ts)}}, "UNKNOWN_API_KEY"},
      {"wrong secret", {{"X-Api-Key", apiKey_}, {"X-Timestamp", ts}, {"X-Signature", sign("wrong", target, body, ts)}}, "BAD_SIGNATURE"},
      {"signed another body", {{"X-Api-Key", apiKey_}, {"X-Timestamp", ts}, {"X-Signature", sign(apiSecret_, target, body + " ", ts)}}, "BAD_SIGNATURE"},
      {"signed another path", {{"X-Api-Key", apiKey_}, {"X-Timestamp", ts}, {"X-Signature", sign(apiSecret_, "/v1/register", body, ts)}}, "BAD_SIGNATURE"},
      {"replayed old timestamp", {{"X-Api-Key", apiKey_}, {"X-Timestamp", old}, {"X-Signature", sign(apiSecret_, target, body, old)}}, "STALE_TIMESTAMP"},
      {"timestamp from the future", {{"X-Api-Key", apiKey_}, {"X-Timestamp", future}, {"X-Signature", sign(apiSecret_, target, body, future)}}, "STALE_TIMESTAMP"},
      {"timestamp not a number", {{"X-Api-Key", apiKey_}, {"X-Timestamp", "12abc"}, {"X-Signature", sign(apiSecret_, target, body, "12abc")}}, "BAD_SIGNATURE"},
      {"signature cut short", {{"X-Api-Key", apiKey_}, {"X-Timestamp", ts}, {"X-Signature", sign(apiSecret_, target, body, ts).substr(0, 63)}}, "BAD_SIGNATURE"},
  };
  for (const auto& c : cases) {
    auto headers = c.headers;
    headers.emplace_back("X-User-Id", s.userId);
    headers.emplace_back("X-Session", s.token);
    Reply r = client_->Send("POST", target, body, headers);
    EXPECT_EQ(r.status, 401) << c.name;
    EXPECT_EQ(r.ErrorCode(), c.code) << c.name;
  }
  EXPECT_EQ(Rows("scores"), 0);
  // The same request, signed correctly, is stored: the refusals above were for their fault.
  auto headers = SignedHeaders(target, body, now_.load());
  headers.emplace_back("X-User-Id", s.userId);
  headers.emplace_back("X-Session", s.token);
  EXPECT_EQ(client_->Send("POST", target, body, headers).status, 200);
  EXPECT_EQ(Rows("scores"), 1);
}

TEST_P(Signing, EventsNeedTheSessionOfThePlayerTheyNameAndUnexpired) {
  Session alice = Register("alice");
  Session bob = Register("bob");
  const Json score = {{"update_high_score", true}, {"score", 5}, {"star", 1}, {"song_id", "kai_dem"},
                      {"game_id", "g"}, {"OS", "Android"}, {"is_master", true}};
  struct Case {
    const char* name;
    Session session;
    bool sendHeaders;
    const char* code;
  };
  const Case cases[] = {
      {"no session headers", {}, false, "NO_SESSION"},
      {"garbage token", {alice.userId, "not-a-token"}, true, "INVALID_SESSION"},
      {"unknown token", {alice.userId, std::string(64, 'a')}, true, "INVALID_SESSION"},
      {"another player's token", {alice.userId, bob.token}, true, "INVALID_SESSION"},
      {"own token under another id", {bob.userId, alice.token}, true, "INVALID_SESSION"},
  };
  for (const auto& c : cases) {
    Reply r = c.sendHeaders ? Event(c.session, score) : Post("/v1/event", Udr(score));
    EXPECT_EQ(r.status, 401) << c.name;
    EXPECT_EQ(r.ErrorCode(), c.code) << c.name;
  }
  now_ += 24 * 3600;
  Reply expired = Event(alice, score);
  EXPECT_EQ(expired.ErrorCode(), "SESSION_EXPIRED");
  EXPECT_EQ(Rows("scores"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, SignIn, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, SignInLimits, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, Signing, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
