// SPDX-License-Identifier: MIT
// Starting, sharing and stopping the backend service, and the song import: its refusals and how
// it places audio files.
#include <set>

#include "engine/core/file_util.h"
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

using Lifecycle = ServerFixture;

TEST_P(Lifecycle, TwoServersOnOneDatabaseShareSessionsAndAudioAddresses) {
  ServerOptions options;
  options.database = dbUrl_;
  options.filesDir = (dir_ / "files").string();
  options.api.clock = [this] { return now_.load(); };
  options.accessLog = [](const std::string&) {};
  auto second = Server::Start(options);
  ASSERT_TRUE(second.ok()) << second.error().message;
  Session s = Register("roamer");  // on the first server
  Client other((*second)->port());
  const std::string body = Udr({{"get_song_downloadable_info", true}, {"song_id", "nova_first-light"}}).dump();
  auto headers = SignedHeaders("/v1/event", body, now_.load());
  headers.emplace_back("X-User-Id", s.userId);
  headers.emplace_back("X-Session", s.token);
  Reply r = other.Send("POST", "/v1/event", body, headers);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string url = r.json["scriptData"]["data"]["url"];
  // Signed by the second server, served by the first.
  EXPECT_EQ(client_->Send("GET", url.substr((*second)->url().size()), "").body, audio_);
}

TEST_P(Lifecycle, StopClosesIdleKeepAliveConnectionsAndFreesThePort) {
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<Client>(server_->port()));
    ASSERT_EQ(idle.back()->Send("GET", "/v1/ping", "").status, 200);
  }
  const auto port = server_->port();
  const auto started = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // not the drain limit
  server_->Stop();  // idempotent
  EXPECT_EQ(idle[0]->Send("GET", "/v1/ping", "").status, 0);

  ServerOptions options;
  options.database = dbUrl_;
  options.port = port;
  options.accessLog = [](const std::string&) {};
  auto again = Server::Start(options);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(Client(port).Send("GET", "/v1/ping", "").status, 200);
  // A port in use is an error value, not a crash.
  auto clash = Server::Start(options);
  ASSERT_FALSE(clash.ok());
  EXPECT_NE(clash.error().message.find("cannot listen"), std::string::npos);
}

TEST_P(Lifecycle, ImportRefusesBadFoldersAndKeepsWhatWasThere) {
  struct Case {
    const char* name;
    std::string songs;
    std::string lists;
  };
  const Case cases[] = {
      {"path in an id", R"([{"song_id":"../evil","song_name":"x","singer_name":"y"}])", ""},
      {"slash in a file id", R"([{"song_id":"ok","file_id":"a/b","song_name":"x","singer_name":"y"}])", ""},
      {"missing name", R"([{"song_id":"ok"}])", ""},
      {"list names an unknown song", R"([{"song_id":"ok","song_name":"x","singer_name":"y"}])",
       R"({"version":9,"all":["ok","ghost"],"new":[]})"},
      {"not a list", R"({"song_id":"ok"})", ""},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir_ / (std::string("bad-") + std::to_string(&c - cases));
    WriteText(folder / "songs.json", c.songs);
    if (!c.lists.empty()) WriteText(folder / "lists.json", c.lists);
    auto r = ImportSongs(dbUrl_, folder.string(), (dir_ / "files").string());
    EXPECT_FALSE(r.ok()) << c.name;
  }
  EXPECT_EQ(Rows("songs"), 2);
  Session s = Register("checker");
  EXPECT_EQ(Event(s, {{"get_song_data_all", true}}).json["scriptData"]["data"]["version"], 7);
}

TEST_P(Lifecycle, ImportLinksAudioOnOneFilesystemAndCopiesWhenItCannot) {
  const fs::path audio = dir_ / "files" / "audio";
  const fs::path seeded = dir_ / "seed" / "audio" / "nova_first-light.mp3";
  // The fixture's seed folder sits next to the files folder: linked, so one file, two names.
  EXPECT_TRUE(fs::equivalent(seeded, audio / "nova_first-light.mp3"));
  EXPECT_EQ(fs::hard_link_count(seeded), 2u);

  // A second folder: one plain file (linked, replacing a different file already at that name),
  // and one symbolic link, which a hard link would copy as a link: that one is copied.
  const fs::path folder = dir_ / "more";
  WriteText(folder / "songs.json", R"([{"song_id":"nova_first-light","song_name":"First Light","singer_name":"Nova"},)"
                                   R"({"song_id":"kai_dem","song_name":"Đêm","singer_name":"Kai"}])");
  const std::string fresh(7000, 'k');
  WriteText(dir_ / "elsewhere" / "kai.mp3", fresh);
  fs::create_directories(folder / "audio");
  fs::create_symlink(dir_ / "elsewhere" / "kai.mp3", folder / "audio" / "kai_dem.mp3");
  const std::string replaced = audio_ + "v2";
  WriteText(folder / "audio" / "nova_first-light.mp3", replaced);
  auto r = ImportSongs(dbUrl_, folder.string(), (dir_ / "files").string());
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->audioFiles, 2);
  EXPECT_EQ(r->audioLinked, 1);

  EXPECT_TRUE(fs::equivalent(folder / "audio" / "nova_first-light.mp3", audio / "nova_first-light.mp3"));
  EXPECT_EQ(fs::hard_link_count(seeded), 1u);  // the first seed's file lost its second name, untouched
  EXPECT_EQ(engine::ReadFile(seeded.string(), 1u << 20).value_or(""), audio_);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(audio / "kai_dem.mp3")));
  EXPECT_FALSE(fs::equivalent(dir_ / "elsewhere" / "kai.mp3", audio / "kai_dem.mp3"));
  // Nothing half-placed is left behind under a temporary name.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(audio)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"kai_dem.mp3", "nova_first-light.mp3"}));

  // What is served is byte for byte what the folders held, whichever way it got there.
  Session s = Register("listener");
  for (const auto& [song, bytes] : {std::pair<std::string, std::string>{"nova_first-light", replaced}, {"kai_dem", fresh}}) {
    Reply info = Event(s, {{"get_song_downloadable_info", true}, {"song_id", song}});
    ASSERT_EQ(info.status, 200) << info.body;
    const std::string url = info.json["scriptData"]["data"]["url"];
    EXPECT_EQ(client_->Send("GET", url.substr(server_->url().size()), "").body, bytes) << song;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Lifecycle, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

// What holds secrets (the database: API secrets, the URL key) and the player's files is made
// for the owner alone; what interrupted writes left in the files folder goes at start-up once
// it is old enough that no other node can still be writing it.
TEST_P(Lifecycle, SecretsAndFilesAreOwnerOnlyAndLeftoversOfCrashesGo) {
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  if (GetParam() == DbEngine::Sqlite) {
    EXPECT_EQ(mode(dir_ / "server.db"), fs::perms::owner_read | fs::perms::owner_write);
    if (fs::exists(dir_ / "server.db-wal")) EXPECT_EQ(mode(dir_ / "server.db-wal") & fs::perms::others_read, fs::perms::none);
  }
  EXPECT_EQ(mode(dir_ / "files" / "audio"), fs::perms::owner_all);

  const fs::path uploads = dir_ / "files" / "uploads" / "p1";
  const std::vector<std::pair<std::string, bool>> files = {
      {"up_1.0123abcd.part", false}, {".up_2.png.tmp99999_0", false}, {"up_3.png", true}, {"notes.partial", true}};
  for (const auto& [name, kept] : files) WriteText(uploads / name, "x");
  WriteText(uploads / "up_4.0123abcd.part", "young");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& [name, kept] : files) fs::last_write_time(uploads / name, old);
  server_.reset();
  StartServer();
  for (const auto& [name, kept] : files) EXPECT_EQ(fs::exists(uploads / name), kept) << name;
  EXPECT_TRUE(fs::exists(uploads / "up_4.0123abcd.part")) << "a part another node may still be writing";
}

// The database going away is an outage the client may wait out, not a fault: the probe sees it,
// every request is refused as retryable, and service comes back with the database.
using DatabaseOutage = ServerFixture;

TEST_P(DatabaseOutage, RequestsAreRetryableWhileTheDatabaseIsDownAndServedAgainAfter) {
  Session s = Register("patient");
  ASSERT_EQ(client_->Send("GET", "/v1/ping", "").status, 200);
  ASSERT_EQ(Score(s, "kai_dem", 10).status, 200);

  database_.cluster().Halt();
  Reply ping = client_->Send("GET", "/v1/ping", "");
  EXPECT_EQ(ping.status, 503) << ping.body;
  EXPECT_EQ(ping.ErrorCode(), "UNAVAILABLE");
  EXPECT_EQ(ping.headers["Retry-After"], "1");
  const std::pair<const char*, Reply> refused[] = {
      {"score", Score(s, "kai_dem", 20)},
      {"song list", Event(s, {{"get_song_data_all", true}})},
      {"sign-in", Post("/v1/authenticate", {{"userName", "patient"}, {"password", "123"}})},
  };
  for (const auto& [what, reply] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(reply.status, 503) << reply.body;
    EXPECT_EQ(reply.ErrorCode(), "UNAVAILABLE");
    EXPECT_FALSE(reply.headers.count("Retry-After") == 0);
  }

  ASSERT_TRUE(database_.cluster().Resume());
  EXPECT_EQ(client_->Send("GET", "/v1/ping", "").status, 200);
  Reply again = Score(s, "kai_dem", 30);
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["scriptData"]["data"]["best_score"], 30);
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseOutage, ::testing::Values(DbEngine::Postgres), DbEngineName);


}  // namespace
}  // namespace kelvora::server::testing
