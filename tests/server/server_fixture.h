// SPDX-License-Identifier: MIT
// Test support for the backend service: a throw-away PostgreSQL cluster, a seeded database,
// the real server on a loopback port, and a small blocking HTTP client that signs requests.
#pragma once

#include <utility>  // before Asio (std::exchange)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "server/admin.h"
#include "server/crypto.h"
#include "server/secrets_key.h"
#include "server/server.h"
#include "support/result_assertions.h"
#include "support/test_database.h"

namespace kelvora::server::testing {

using Json = nlohmann::json;
namespace fs = std::filesystem;

inline fs::path MakeTempDir(const std::string& stem) {
  std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
  char* made = mkdtemp(pattern.data());
  return made ? fs::path(made) : fs::path();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline unsigned short FreePort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

using ::kelvora::testing::DbEngine;
using ::kelvora::testing::DbEngineName;
using ::kelvora::testing::TestDatabase;

struct Reply {
  int status = 0;
  std::string body;
  Json json;
  std::map<std::string, std::string> headers;
  std::string ErrorCode() const {
    return json.is_object() && json.contains("error") ? json["error"].value("code", "") : "";
  }
};

// A blocking client on one keep-alive connection (reconnects when the server closed it).
class Client {
 public:
  explicit Client(unsigned short port) : port_(port) {}

  Reply Send(const std::string& method, const std::string& target, const std::string& body,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    namespace http = boost::beast::http;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        Connect();
        http::request<http::string_body> req{http::string_to_verb(method), target, 11};
        req.set(http::field::host, "127.0.0.1");
        for (const auto& [k, v] : headers) req.set(k, v);
        req.body() = body;
        if (method != "GET" && method != "HEAD") req.prepare_payload();
        req.keep_alive(true);
        http::write(*stream_, req);
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(64u << 20);
        if (method == "HEAD") parser.skip(true);
        http::read(*stream_, buffer, parser);
        auto res = parser.release();
        Reply r;
        r.status = static_cast<int>(res.result_int());
        r.body = res.body();
        r.json = Json::parse(r.body, nullptr, false);
        for (const auto& f : res) r.headers[std::string(f.name_string())] = std::string(f.value());
        if (!res.keep_alive()) stream_.reset();
        return r;
      } catch (const std::exception&) {
        stream_.reset();
      }
    }
    return Reply{};
  }

 private:
  void Connect() {
    if (stream_) return;
    stream_ = std::make_unique<boost::beast::tcp_stream>(ioc_);
    stream_->connect({boost::asio::ip::make_address("127.0.0.1"), port_});
  }
  boost::asio::io_context ioc_;
  unsigned short port_;
  std::unique_ptr<boost::beast::tcp_stream> stream_;
};

struct Session {
  std::string userId;
  std::string token;
};

// A seeded database and a running server on it, with a clock the test moves by hand.
class ServerFixture : public ::testing::TestWithParam<DbEngine> {
 protected:
  // A Monday, 01:00 UTC (2024-01-01), so "next day" stays in the same week.
  static constexpr std::int64_t kStart = 1704070800;

  void SetUp() override {
    ASSERT_TRUE(InitCrypto());
    dir_ = MakeTempDir("kelvora-server-test");
    database_.Open(GetParam(), "sqlite:" + (dir_ / "server.db").string());
    if (HasFatalFailure() || IsSkipped()) return;
    dbUrl_ = database_.url();
    Seed();
    StartServer();
  }

  void TearDown() override {
    server_.reset();
    database_.Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  virtual void Configure(ServerOptions&) {}
  // Audio and uploads in the database instead of the files folder.
  virtual bool FilesInDatabase() const { return false; }

  void Seed() {
    const fs::path songs = dir_ / "seed";
    WriteText(songs / "songs.json",
              R"([{"song_id":"nova_first-light","song_name":"First Light","singer_name":"Nova","bpm":120},)"
              R"({"song_id":"kai_dem","song_name":"Đêm","singer_name":"Kai"}])");
    WriteText(songs / "lists.json", R"({"version":7,"all":["nova_first-light","kai_dem"],"new":["kai_dem"]})");
    WriteText(songs / "levels" / "nova_first-light.json", R"({"n":[{"t":0.5},{"t":1.0}],"bpm":120})");
    audio_.clear();
    for (int i = 0; i < 5000; ++i) audio_.push_back(static_cast<char>(i * 7 % 251));
    WriteText(songs / "audio" / "nova_first-light.mp3", audio_);
    auto imported = ImportSongs(dbUrl_, songs.string(), (dir_ / "files").string(),
                                {.markNew = false, .filesInDatabase = FilesInDatabase()});
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    WriteText(dir_ / "config.json", R"({"PERCENT_STAR_1":30,"banned_message":"x"})");
    auto config = SetConfig(dbUrl_, (dir_ / "config.json").string());
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto key = CreateApiKey(dbUrl_);
    ASSERT_TRUE(key.ok()) << key.error().message;
    apiKey_ = key->first;
    apiSecret_ = key->second;
  }

  void StartServer() {
    ServerOptions options;
    options.database = dbUrl_;
    options.filesDir = (dir_ / "files").string();
    options.workerThreads = 2;
    options.filesInDatabase = FilesInDatabase();
    options.api.clock = [this] { return now_.load(); };
    options.accessLog = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      accessLines_.push_back(line);
    };
    Configure(options);
    auto server = Server::Start(options);
    ASSERT_TRUE(server.ok()) << server.error().message;
    server_ = std::move(*server);
    client_ = std::make_unique<Client>(server_->port());
  }

  // A second store on the same database, to look at what was stored.
  std::unique_ptr<Store> OpenStore() {
    auto db = OpenDatabase(dbUrl_);
    EXPECT_TRUE(Succeeded(db));
    if (!db) return nullptr;
    db_ = std::move(*db);
    auto store = Store::Open(*db_, false);
    EXPECT_TRUE(store.ok());
    return store.ok() ? std::move(*store) : nullptr;
  }

  // The key this database's servers seal and open its secrets with (its default place).
  std::string SecretsKey() {
    auto store = OpenStore();
    auto key = LoadSecretsKey("", dbUrl_, *store);
    EXPECT_TRUE(key.ok()) << key.error().message;
    return key.ok() ? *key : std::string();
  }

  std::int64_t Rows(const std::string& table) {
    auto store = OpenStore();
    auto n = store->CountRows(table);
    EXPECT_TRUE(n.ok());
    return n.ok() ? *n : -1;
  }

  std::vector<std::pair<std::string, std::string>> SignedHeaders(const std::string& target, const std::string& body,
                                                                 std::int64_t timestamp) const {
    const std::string ts = std::to_string(timestamp);
    return {{"X-Api-Key", apiKey_},
            {"X-Timestamp", ts},
            {"X-Signature", HmacSha256Hex(apiSecret_, "POST\n" + target + "\n" + ts + "\n" + body)},
            {"Content-Type", "application/json"}};
  }

  Reply Post(const std::string& target, const Json& body, const Session* session = nullptr) {
    const std::string text = body.dump();
    auto headers = SignedHeaders(target, text, now_.load());
    if (session) {
      headers.emplace_back("X-User-Id", session->userId);
      headers.emplace_back("X-Session", session->token);
    }
    return client_->Send("POST", target, text, headers);
  }

  Session Register(const std::string& userName, const std::string& password = "123") {
    Reply r = Post("/v1/register", {{"displayName", userName}, {"userName", userName}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return {};
    return {r.json["userId"], r.json["authToken"]};
  }

  static Json Udr(const Json& data) { return {{"eventKey", "UDR"}, {"attributes", {{"data", data}}}}; }

  Reply Event(const Session& s, const Json& data) { return Post("/v1/event", Udr(data), &s); }

  Reply Score(const Session& s, const std::string& song, int score, int star = 2) {
    return Event(s, {{"update_high_score", true}, {"is_master", true}, {"score", score}, {"star", star},
                     {"song_id", song}, {"game_id", "com.kelvora.game"}, {"OS", "Android"}});
  }

  fs::path dir_;
  TestDatabase database_;
  std::unique_ptr<SqlDatabase> db_;
  std::string dbUrl_;
  std::string apiKey_, apiSecret_;
  std::string audio_;
  std::atomic<std::int64_t> now_{kStart};
  std::unique_ptr<Server> server_;
  std::unique_ptr<Client> client_;
  std::mutex logMutex_;
  std::vector<std::string> accessLines_;
};

}  // namespace kelvora::server::testing
