// SPDX-License-Identifier: MIT
// The device's sign-in against the real backend on SQLite and PostgreSQL: registration on the
// first launch, plain sign-in afterwards, the configuration kept; and the 20-second time-out
// against a server that never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "support/online_scenario.h"

namespace kelvora::testing {
namespace {

constexpr const char* kAuthError = "GSM| Error Authenticating User";

using OnlineSignIn = OnlineScenario;

TEST_P(OnlineSignIn, NewDeviceRegistersOnceThenSignsIn) {
  engine::LogCapture log;
  GSM& first = Launch();
  ASSERT_TRUE(SignIn());
  EXPECT_TRUE(log.Contains(kAuthError)) << "an unknown device is first refused, then registered";
  EXPECT_EQ(successes_, 1);
  EXPECT_EQ(failures_, 0);
  const std::string id = first.id;
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(first.playerID, id);
  ASSERT_TRUE(first.userData);
  EXPECT_EQ((*first.userData)["userName"], deviceId_);
  EXPECT_TRUE(first.userData->contains("song_data_version"));
  // The remote configuration is written back at every successful sign-in.
  ASSERT_TRUE(first.CONFIG);
  EXPECT_EQ(engine::PlayerPrefs::GetString("game_config"), first.CONFIG->dump());
  EXPECT_EQ(Rows("players"), 1);

  log.Clear();
  GSM& second = Launch();
  EXPECT_EQ(second.id, "") << "a new launch starts signed out";
  ASSERT_TRUE(SignIn());
  EXPECT_FALSE(log.Contains(kAuthError));
  EXPECT_EQ(second.id, id);
  EXPECT_EQ(successes_, 1);
  EXPECT_EQ(Rows("players"), 1);
  // The pair chosen on the first launch is kept by the device.
  EXPECT_EQ(engine::PlayerPrefs::GetString(GSServer::gs_server_key), backend_->credentials().apiKey);
}

TEST_P(OnlineSignIn, BackendOffTimesOutAfterTwentySeconds) {
  GSM& gsm = Launch(std::string());
  ASSERT_TRUE(StepUntil([&] { return gsm.isLoginComplete; }, 25));
  EXPECT_FALSE(gsm.isLogin);
  EXPECT_FALSE(gsm.isCallLogin);
  EXPECT_GT(gsm.timeLoading, 20.0f);
  EXPECT_LT(gsm.timeLoading, 20.1f);
  EXPECT_EQ(failures_, 1);
  // Offline, CONFIG is what was stored (nothing yet).
  ASSERT_TRUE(gsm.CONFIG);
  EXPECT_TRUE(gsm.CONFIG->empty());
  game_->Seconds(5);
  EXPECT_EQ(failures_, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, OnlineSignIn, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         DbEngineName);

// A port that completes connections and never reads or answers them.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  unsigned short port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

TEST(OnlineSignInTimeout, ServerThatNeverAnswersFailsOnceAtTwentySecondsOfGameTime) {
  SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  const std::string dataDir = MakeTempDir("kelvora-online-silent");
  engine::HostOptions options;
  options.dataDir = dataDir;
  options.fps = 10;  // fewer frames, the same game time
  {
    TestHost game(options);
    engine::LogCapture log;
    app::ConfigureGameBackendUrl(game.runtime(), "http://127.0.0.1:" + std::to_string(silent.port()));
    auto config = std::make_shared<GSConfig>();
    config->LIST_KEYS = {"k"};
    config->LIST_SECRETS = {"s"};
    config->devicePassword = "000";
    engine::GameObject::Create("GSServer").AddComponent<GSServer>(config);
    GSBackend::CreateHost();
    GSM& gsm = *GSM::Instance();
    int failures = 0, successes = 0;
    gsm.callbackLoginFail.push_back([&] { ++failures; });
    gsm.callbackLoginSuccess.push_back([&] { ++successes; });

    game.Seconds(19.8);
    EXPECT_FALSE(gsm.isLoginComplete);
    EXPECT_EQ(failures, 0);
    game.Seconds(0.4);
    EXPECT_TRUE(gsm.isLoginComplete);
    EXPECT_FALSE(gsm.isLogin);
    EXPECT_FALSE(gsm.isCallLogin) << "the client never became available, so no sign-in was sent";
    EXPECT_EQ(failures, 1);
    game.Seconds(3);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(successes, 0);
    // One toast asked for: this bare test scene has no toast holder, so the manager says so once.
    EXPECT_EQ(log.Count("Can not find toast holder. Please add one"), 1);
  }
  std::error_code ec;
  std::filesystem::remove_all(dataDir, ec);
}

}  // namespace
}  // namespace kelvora::testing
