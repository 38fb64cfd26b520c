// SPDX-License-Identifier: MIT
// What a server keeps between requests stays right when several servers share one database:
// song-list changes show at once everywhere, API keys appear at once and go within the cache
// time; and a storage transaction is all or nothing on both engines.
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

class SharedDatabase : public ServerFixture {
 protected:
  void StartSecond() {
    ServerOptions options;
    options.database = dbUrl_;
    options.filesDir = (dir_ / "files").string();
    options.api.clock = [this] { return now_.load(); };
    options.accessLog = [](const std::string&) {};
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

TEST_P(SharedDatabase, SongImportsShowOnEveryServerAtOnce) {
  StartSecond();
  Session s = Register("browser");
  Client& one = *client_;
  Client& two = *otherClient_;
  ASSERT_EQ(SongList(one, s)["list_songs_data"].size(), 2u);  // both now hold the list
  ASSERT_EQ(SongList(two, s)["list_songs_data"].size(), 2u);

  // A folder without lists.json: the version stays 7, a description changes.
  const fs::path renamed = dir_ / "renamed";
  WriteText(renamed / "songs.json", R"([{"song_id":"kai_dem","song_name":"Night","singer_name":"Kai"}])");
  ASSERT_TRUE(ImportSongs(dbUrl_, renamed.string(), (dir_ / "files").string()).ok());
  for (Client* client : {&one, &two}) {
    Json list = SongList(*client, s);
    EXPECT_EQ(list["version"], 7);
    ASSERT_EQ(list["list_songs_data"].size(), 2u);
    bool found = false;
    for (const auto& song : list["list_songs_data"]) {
      if (song["song_id"] == "kai_dem") found = song["song_name"] == "Night";
    }
    EXPECT_TRUE(found) << list.dump();
  }

  // A new song and new lists.
  const fs::path added = dir_ / "added";
  WriteText(added / "songs.json", R"([{"song_id":"lia_dawn","song_name":"Dawn","singer_name":"Lia"}])");
  WriteText(added / "lists.json", R"({"version":8,"all":["nova_first-light","kai_dem","lia_dawn"],"new":["lia_dawn"]})");
  ASSERT_TRUE(ImportSongs(dbUrl_, added.string(), (dir_ / "files").string()).ok());
  for (Client* client : {&one, &two}) {
    Json list = SongList(*client, s);
    EXPECT_EQ(list["version"], 8);
    EXPECT_EQ(list["list_songs_data"].size(), 3u);
    EXPECT_EQ(list["list_new_songs_id"], Json::parse(R"(["lia_dawn"])"));
  }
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

  ASSERT_FALSE(store->connection().Execute("DELETE FROM api_keys WHERE api_key = 'cachetest001'"));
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
  ASSERT_TRUE(std::holds_alternative<SqlError>(failed));
  EXPECT_EQ(std::get<SqlError>(failed).kind, SqlErrorKind::Constraint);
  auto none = store->FindPlayerByUserName("tx-one");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  auto done = conn.RunTransaction(std::span(statements, 1));
  ASSERT_TRUE(std::holds_alternative<std::vector<SqlResult>>(done)) << std::get<SqlError>(done).message;
  EXPECT_EQ(std::get<std::vector<SqlResult>>(done)[0].changes, 1);
  auto one = store->FindPlayerByUserName("tx-one");
  ASSERT_TRUE(one.ok() && *one);
  EXPECT_EQ((*one)->displayName, "One");
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedDatabase, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

}  // namespace
}  // namespace kelvora::server::testing
