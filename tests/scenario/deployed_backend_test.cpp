// SPDX-License-Identifier: MIT
// A game pointed at a deployed server by the credentials file `kelvora-server keys create --out`
// writes: the file's shape and mode, where the game finds it, the reasons a damaged one is
// refused with, and a device signing in through it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "kelvora/embedded_backend.h"
#include "online/gs_backend.h"
#include "online/gs_server.h"
#include "online/gsm.h"
#include "server/admin.h"
#include "server/operator.h"
#include "server/server.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

class DeployedBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("kelvora-deployed");
    db_ = "sqlite:" + dir_ + "/server.db";
    ASSERT_TRUE(server::InitDatabase(db_).ok());
  }
  void TearDown() override {
    game_.reset();
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string WriteCredentials(const std::string& name, const std::string& url,
                               std::optional<std::string> password = std::nullopt) {
    auto credentials = server::CreateClientCredentials(db_, url, password);
    EXPECT_TRUE(credentials.ok()) << credentials.error().message;
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(server::WriteClientCredentials(path, *credentials).ok());
    return path;
  }

  std::string dir_;
  std::string db_;
  std::unique_ptr<server::Server> server_;
  std::unique_ptr<TestHost> game_;
};

TEST_F(DeployedBackend, CredentialsFileIsOwnerOnlyAndSharesTheDatabasesDevicePassword) {
  const std::string first = WriteCredentials("a.json", "https://games.example.org/");
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto a = app::ReadBackendCredentials(first);
  ASSERT_TRUE(Succeeded(a));
  EXPECT_EQ(a->url, "https://games.example.org") << "a trailing slash would double in every request path";
  auto keys = server::ListApiKeys(db_);
  ASSERT_TRUE(keys.ok());
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ((*keys)[0].key, a->credentials.apiKey);

  // Every file of one database carries the same device password, or devices registered under
  // one build could not sign in with the next.
  auto b = app::ReadBackendCredentials(WriteCredentials("b.json", "http://10.0.0.5:8080"));
  ASSERT_TRUE(Succeeded(b));
  EXPECT_NE(b->credentials.apiKey, a->credentials.apiKey);
  EXPECT_EQ(b->credentials.devicePassword, a->credentials.devicePassword);
  auto c = app::ReadBackendCredentials(WriteCredentials("c.json", "http://10.0.0.5:8080", "042"));
  ASSERT_TRUE(Succeeded(c));
  EXPECT_EQ(c->credentials.devicePassword, "042");
  auto d = app::ReadBackendCredentials(WriteCredentials("d.json", "http://10.0.0.5:8080"));
  ASSERT_TRUE(Succeeded(d));
  EXPECT_EQ(d->credentials.devicePassword, "042") << "a set password is the database's from then on";

  for (const auto& [url, password] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"games.example.org", std::nullopt}, {"ftp://x", std::nullopt}, {"http://x", "12"}, {"http://x", "12a"}}) {
    EXPECT_FALSE(server::CreateClientCredentials(db_, url, password).ok()) << url;
  }
}

TEST_F(DeployedBackend, DamagedFilesAreRefusedWithAReasonThatHoldsNoSecret) {
  const std::string good = R"("api_key":"abcdefABCDEF","api_secret":"0123456789abcdefghijABCDEFGHIJ01")";
  const struct {
    const char* content;  // null: no file
    const char* reason;
  } cases[] = {
      {nullptr, "does not exist"},
      {"not json", "is not a JSON object"},
      {"[1,2]", "is not a JSON object"},
      {R"({"api_key":"abcdefABCDEF","api_secret":"0123456789abcdefghijABCDEFGHIJ01","device_password":"123"})",
       "has no \"url\""},
      {R"({"url":"http://h",)" R"("api_secret":"0123456789abcdefghijABCDEFGHIJ01","device_password":"123"})",
       "has no \"api_key\""},
      {R"({"url":"h:1",)" R"("api_key":"abcdefABCDEF","api_secret":"0123456789abcdefghijABCDEFGHIJ01","device_password":"123"})",
       "must be an http(s) address"},
      {R"({"url":"http://h","api_key":"abcdefABCDE","api_secret":"0123456789abcdefghijABCDEFGHIJ01","device_password":"123"})",
       "damaged key pair"},
      {R"({"url":"http://h",)" R"("api_key":"abcdefABCDEF","api_secret":"0123456789abcdefghijABCDEFGHIJ01","device_password":"12"})",
       "three digits"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_ + "/case.json";
    std::error_code ec;
    fs::remove(path, ec);
    if (c.content) std::ofstream(path) << c.content;
    const auto read = app::ReadBackendCredentials(path);
    ASSERT_FALSE(read.ok()) << (c.content ? c.content : "(none)");
    const std::string& error = read.error().message;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("0123456789abcdef"), std::string::npos) << "the reason shows the secret: " << error;
  }
  std::ofstream(dir_ + "/ok.json") << "{\"url\":\"http://h\"," << good << ",\"device_password\":\"123\"}";
  EXPECT_TRUE(Succeeded(app::ReadBackendCredentials(dir_ + "/ok.json")));
}

TEST_F(DeployedBackend, FoundInTheDataFolderBeforeTheConfigFolder) {
  const std::string data = dir_ + "/data", config = dir_ + "/config";
  ASSERT_TRUE(engine::MakeDirectories(data) && engine::MakeDirectories(config + "/kelvora"));
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(app::FindBackendCredentials(data), "");
  std::ofstream(config + "/kelvora/backend.json") << "{}";
  EXPECT_EQ(app::FindBackendCredentials(data), config + "/kelvora/backend.json");
  std::ofstream(data + "/backend.json") << "{}";
  EXPECT_EQ(app::FindBackendCredentials(data), data + "/backend.json");
  ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  ::setenv("HOME", dir_.c_str(), 1);
  fs::remove(data + "/backend.json");
  EXPECT_EQ(app::FindBackendCredentials(data), "");
  ASSERT_TRUE(engine::MakeDirectories(dir_ + "/.config/kelvora"));
  std::ofstream(dir_ + "/.config/kelvora/backend.json") << "{}";
  EXPECT_EQ(app::FindBackendCredentials(data), dir_ + "/.config/kelvora/backend.json");
}

TEST_F(DeployedBackend, ADeviceSignsInThroughTheFileAndLearnsOfABanAndItsEnd) {
  server::ServerOptions options;
  options.database = db_;
  options.filesDir = dir_ + "/files";
  options.ioThreads = 1;
  options.workerThreads = 1;
  auto started = server::Server::Start(options);
  ASSERT_TRUE(started.ok()) << started.error().message;
  server_ = std::move(*started);
  auto deployed = app::ReadBackendCredentials(WriteCredentials("backend.json", server_->url()));
  ASSERT_TRUE(Succeeded(deployed));

  engine::HostOptions hostOptions;
  hostOptions.dataDir = dir_ + "/game";
  hostOptions.deviceId = "deployed-device";
  std::string playerId;
  auto store = server::OpenAdminStore(db_);
  ASSERT_TRUE(store.ok());
  for (int launch = 0; launch < 3; ++launch) {
    game_.reset();
    game_ = std::make_unique<TestHost>(hostOptions);
    // A pair of another server kept by the device from earlier is dropped, not tried.
    if (launch == 0) {
      engine::PlayerPrefs::SetString(GSServer::gs_server_key, "otherserverk");
      engine::PlayerPrefs::SetString(GSServer::gs_server_secret, "x");
    }
    app::ConfigureGameBackend(game_->runtime(), deployed->url, deployed->credentials);
    engine::GameObject::Create("GSServer").AddComponent<GSServer>();
    GSBackend::CreateHost();
    GSM& gsm = *GSM::Instance();
    for (int i = 0; i < 25 * 60 && !gsm.isLoginComplete; ++i) game_->Frames(1);
    ASSERT_TRUE(gsm.isLogin) << "launch " << launch;
    if (launch == 0) playerId = gsm.playerID;
    EXPECT_EQ(gsm.playerID, playerId) << "a later launch signs in as the same player";
    EXPECT_EQ(engine::PlayerPrefs::GetString(GSServer::gs_server_key), deployed->credentials.apiKey);
    // The home screen shows its banned notice from this mark.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("is_banned", 0), launch == 1 ? 1 : 0) << "launch " << launch;
    if (launch == 0) {
      ASSERT_TRUE(server::ops::BanPlayer(**store, playerId, "test", 1).ok());
    } else if (launch == 1) {
      ASSERT_TRUE(server::ops::UnbanPlayer(**store, playerId).ok());
    }
  }
}

}  // namespace
}  // namespace kelvora::testing
