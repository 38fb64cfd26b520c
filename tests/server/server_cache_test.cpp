// SPDX-License-Identifier: MIT
// What a server keeps between requests stays right when several servers share one database:
// song-list changes and new sessions show everywhere within their check times, API keys appear
// at once and go within the cache time, answers from the caches are the ones the database would
// give and skip none of its checks; and a storage transaction is all or nothing on both engines.
#include <algorithm>
#include <functional>

#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

class SharedDatabase : public ServerFixture {
 protected:
  void StartSecond(const std::function<void(ServerOptions&)>& configure = {}) {
    ServerOptions options;
    options.database = dbUrl_;
    options.filesDir = (dir_ / "files").string();
    options.api.clock = [this] { return now_.load(); };
    options.accessLog = [](const std::string&) {};
    if (configure) configure(options);
    auto second = Server::Start(options);
    ASSERT_TRUE(second.ok()) << second.error().message;
    second_ = std::move(*second);
    otherClient_ = std::make_unique<Client>(second_->port());
  }

  // The event on the second server, signed with `key`/`secret`.
  Reply EventOn(Client& client, const Session& s, const Json& data, const std::string& key, const std::string& secret) {
    const std::string body = Udr(data).dump();
    const std::string ts = std::to_string(now_.load());
    return client.Send("POST", "/v1/event", body,
                       {{"X-Api-Key", key},
                        {"X-Timestamp", ts},
                        {"X-Signature", HmacSha256Hex(secret, "POST\n/v1/event\n" + ts + "\n" + body)},
                        {"Content-Type", "application/json"},
                        {"X-User-Id", s.userId},
                        {"X-Session", s.token}});
  }

  Json SongList(Client& client, const Session& s) {
    Reply r = EventOn(client, s, {{"get_song_data_all", true}}, apiKey_, apiSecret_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["scriptData"]["data"];
  }

  std::unique_ptr<Server> second_;
  std::unique_ptr<Client> otherClient_;
};

// The first server keeps the default check time; the second reads the revision every time.
TEST_P(SharedDatabase, SongImportsShowOnEveryServerWithinTheCheckTime) {
  StartSecond([](ServerOptions& o) { o.api.catalogueCheckMs = 0; });
  Session s = Register("browser");
  Client& one = *client_;
  Client& two = *otherClient_;
  ASSERT_EQ(SongList(one, s)["list_songs_data"].size(), 2u);  // both now hold the list
  ASSERT_EQ(SongList(two, s)["list_songs_data"].size(), 2u);
  const std::int64_t checkSeconds = ApiOptions{}.catalogueCheckMs / 1000;
  ASSERT_GT(checkSeconds, 0);

  // A folder without lists.json: the version stays 7, a description changes.
  const fs::path renamed = dir_ / "renamed";
  WriteText(renamed / "songs.json", R"([{"song_id":"kai_dem","song_name":"Night","singer_name":"Kai"}])");
  ASSERT_TRUE(ImportSongs(dbUrl_, renamed.string(), (dir_ / "files").string(), {.markNew = false}).ok());
  auto renamedShows = [&](Client& client) {
    Json list = SongList(client, s);
    EXPECT_EQ(list["version"], 7);
    EXPECT_EQ(list["list_songs_data"].size(), 2u);
    for (const auto& song : list["list_songs_data"]) {
      if (song["song_id"] == "kai_dem") return song["song_name"] == "Night";
    }
    return false;
  };
  EXPECT_TRUE(renamedShows(two));
  now_ += checkSeconds;
  EXPECT_TRUE(renamedShows(one));

  // A new song and new lists.
  const fs::path added = dir_ / "added";
  WriteText(added / "songs.json", R"([{"song_id":"lia_dawn","song_name":"Dawn","singer_name":"Lia"}])");
  WriteText(added / "lists.json", R"({"version":8,"all":["nova_first-light","kai_dem","lia_dawn"],"new":["lia_dawn"]})");
  ASSERT_TRUE(ImportSongs(dbUrl_, added.string(), (dir_ / "files").string(), {.markNew = false}).ok());
  auto addedShows = [&](Client& client) {
    Json list = SongList(client, s);
    EXPECT_EQ(list["version"], 8);
    EXPECT_EQ(list["list_songs_data"].size(), 3u);
    EXPECT_EQ(list["list_new_songs_id"], Json::parse(R"(["lia_dawn"])"));
  };
  addedShows(two);
  now_ += checkSeconds;
  addedShows(one);
}

TEST_P(SharedDatabase, ASignInEndsTheOldTokenAtOnceThereAndWithinTheCacheTimeElsewhere) {
  StartSecond();
  const Json list = {{"get_song_data_all", true}};
  Session first = Register("mover");
  for (Client* client : {client_.get(), otherClient_.get()}) {
    for (int i = 0; i < 2; ++i) ASSERT_EQ(EventOn(*client, first, list, apiKey_, apiSecret_).status, 200);
  }
  Reply again = Post("/v1/authenticate", {{"userName", "mover"}, {"password", "123"}});  // on the first server
  ASSERT_EQ(again.status, 200) << again.body;
  Session second{again.json["userId"], again.json["authToken"]};

  EXPECT_EQ(EventOn(*client_, first, list, apiKey_, apiSecret_).ErrorCode(), "INVALID_SESSION");
  EXPECT_EQ(EventOn(*client_, second, list, apiKey_, apiSecret_).status, 200);
  now_ += (ApiOptions{}.sessionCacheMs + 999) / 1000;
  EXPECT_EQ(EventOn(*otherClient_, first, list, apiKey_, apiSecret_).ErrorCode(), "INVALID_SESSION");
  EXPECT_EQ(EventOn(*otherClient_, second, list, apiKey_, apiSecret_).status, 200);
}

// Once key, session and list are held, the song list is answered from them alone: the same
// reply as from the database, and never for a request that the full handling would refuse.
TEST_P(SharedDatabase, AnswersFromTheCachesMatchTheDatabasesAndSkipNoCheck) {
  Session s = Register("reader");
  Session other = Register("other-reader");
  ApiOptions options;
  options.clock = [this] { return now_.load(); };
  options.secretsKey = SecretsKey();
  Api api(options);
  auto store = OpenStore();
  const std::string body = Udr({{"get_song_data_all", true}, {"version", 7}}).dump();
  auto request = [&](const std::string& userId, const std::string& token, const std::string& signedBody,
                     std::int64_t timestamp, const std::string& sentBody) {
    const std::string ts = std::to_string(timestamp);
    HttpRequest r;
    r.method = "POST";
    r.target = "/v1/event";
    r.body = sentBody;
    r.remoteAddress = "127.0.0.1";
    r.headers = {{"x-api-key", apiKey_},
                 {"x-timestamp", ts},
                 {"x-signature", HmacSha256Hex(apiSecret_, "POST\n/v1/event\n" + ts + "\n" + signedBody)},
                 {"x-user-id", userId},
                 {"x-session", token}};
    return r;
  };
  auto code = [](const HttpResponse& r) {
    Json j = Json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"].value("code", "") : std::string("none");
  };
  const HttpRequest good = request(s.userId, s.token, body, now_.load(), body);
  EXPECT_FALSE(api.HandleFromCache(good)) << "nothing is held yet";
  const HttpResponse fromStore = api.Handle(good, *store);
  ASSERT_EQ(fromStore.status, 200) << fromStore.body;
  ASSERT_EQ(api.Handle(request(other.userId, other.token, body, now_.load(), body), *store).status, 200);
  auto cached = api.HandleFromCache(good);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->status, 200);
  EXPECT_EQ(cached->body, fromStore.body);
  EXPECT_EQ(cached->operation, "get_song_data_all");
  EXPECT_EQ(cached->playerId, s.userId);

  const std::string badVersion = Udr({{"get_song_data_all", true}, {"version", "seven"}}).dump();
  const std::string rename = Udr({{"change_user_name", true}, {"userName", "r"}}).dump();
  struct Case {
    const char* name;
    HttpRequest request;
    const char* code;  // of the full handling
  };
  const Case cases[] = {
      {"other body than signed", request(s.userId, s.token, body, now_.load(), badVersion), "BAD_SIGNATURE"},
      {"old timestamp", request(s.userId, s.token, body, now_.load() - 3600, body), "STALE_TIMESTAMP"},
      {"another player's token", request(s.userId, other.token, body, now_.load(), body), "INVALID_SESSION"},
      {"no session", request("", "", body, now_.load(), body), "NO_SESSION"},
      {"bad argument", request(s.userId, s.token, badVersion, now_.load(), badVersion), "INVALID_ARGUMENT"},
      {"another operation", request(s.userId, s.token, rename, now_.load(), rename), "none"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(api.HandleFromCache(c.request)) << c.name;
    EXPECT_EQ(code(api.Handle(c.request, *store)), c.code) << c.name;
  }
  now_ += 1;  // past the session and catalogue check times
  EXPECT_FALSE(api.HandleFromCache(request(s.userId, s.token, body, now_.load(), body)));
}

// Through the server: the song list is answered from the caches (shown by taking the sessions
// table away) and logged like any other request.
TEST_P(SharedDatabase, TheServerAnswersHeldSongListsWithoutTheDatabase) {
  Session s = Register("lister");
  const Json list = {{"get_song_data_all", true}};
  const Reply fromStore = EventOn(*client_, s, list, apiKey_, apiSecret_);
  ASSERT_EQ(fromStore.status, 200) << fromStore.body;
  auto store = OpenStore();
  ASSERT_TRUE(Succeeded(store->connection().Execute("DROP TABLE sessions")));
  const Reply cached = EventOn(*client_, s, list, apiKey_, apiSecret_);
  EXPECT_EQ(cached.status, 200) << cached.body;
  EXPECT_EQ(cached.body, fromStore.body);
  // A sign-in writes a session: the table is really gone.
  EXPECT_EQ(Post("/v1/authenticate", {{"userName", "lister"}, {"password", "123"}}).status, 500);
  // (The sign-in came later on the same connection, so the song list's line is written.)
  std::lock_guard lock(logMutex_);
  const std::string who = "\"status\":200,";
  const std::string what = "\"op\":\"get_song_data_all\",\"player\":\"" + s.userId + "\"";
  EXPECT_EQ(std::count_if(accessLines_.begin(), accessLines_.end(),
                          [&](const std::string& l) { return l.find(who) != l.npos && l.find(what) != l.npos; }),
            2);
}

TEST_P(SharedDatabase, NewKeysWorkAtOnceAndDeletedKeysStopWithinTheCacheTime) {
  StartSecond();
  Session s = Register("keyholder");
  const std::string key = "cachetest001";
  const std::string secret = "s3cr3tS3cr3tS3cr3tS3cr3tS3cr3t00";
  const Json ping = {{"change_user_name", true}, {"userName", "keyholder"}};
  // Refused before it exists; that refusal is not remembered.
  EXPECT_EQ(EventOn(*otherClient_, s, ping, key, secret).ErrorCode(), "UNKNOWN_API_KEY");
  auto store = OpenStore();
  ASSERT_TRUE(store->InsertApiKey(key, secret, now_.load()).ok());
  for (Client* client : {client_.get(), otherClient_.get()}) {
    EXPECT_EQ(EventOn(*client, s, ping, key, secret).status, 200);
  }

  ASSERT_TRUE(Succeeded(store->connection().Execute("DELETE FROM api_keys WHERE api_key = 'cachetest001'")));
  now_ += ApiOptions{}.apiKeyCacheSeconds;  // the servers keep the default cache time
  for (Client* client : {client_.get(), otherClient_.get()}) {
    EXPECT_EQ(EventOn(*client, s, ping, key, secret).ErrorCode(), "UNKNOWN_API_KEY");
  }
  // The fixture's own key is read again and still works.
  EXPECT_EQ(EventOn(*otherClient_, s, ping, apiKey_, apiSecret_).status, 200);
}

TEST_P(SharedDatabase, AFailedTransactionStoresNothingAndLeavesTheConnectionUsable) {
  auto store = OpenStore();
  auto& conn = store->connection();
  const SqlStatement statements[] = {
      {"player_insert", {std::string("p_tx1"), std::string("tx-one"), std::string("One"), std::string("x"), std::int64_t{0}}},
      {"player_insert", {std::string("p_tx2"), std::string("tx-one"), std::string("Two"), std::string("x"), std::int64_t{0}}},
  };
  auto failed = conn.RunTransaction(statements);
  ASSERT_TRUE(!failed.ok());
  EXPECT_EQ(failed.error().kind, SqlErrorKind::Constraint);
  auto none = store->FindPlayerByUserName("tx-one");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  auto done = conn.RunTransaction(std::span(statements, 1));
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(done.value()[0].changes, 1);
  auto one = store->FindPlayerByUserName("tx-one");
  ASSERT_TRUE(one.ok() && *one);
  EXPECT_EQ((*one)->displayName, "One");
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedDatabase, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
