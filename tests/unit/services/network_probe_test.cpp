// SPDX-License-Identifier: MIT
// NetworkConnectionStatus against a loopback server whose answers the test switches: the
// failure count, recovery, single checks, and nothing fetched while switched off.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "net/network_connection_status.h"
#include "support/test_host.h"
#include "support/loopback_server.h"

namespace kelvora {
namespace {

using testing::CannedReply;
using testing::LoopbackServer;
using testing::TestHost;

class NetworkProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkConnectionStatus::setActive(false);
    probe = &engine::GameObject::Create("Probe").AddComponent<NetworkConnectionStatus>();
    probe->checkNetworkURL = server.Url("/ping");
    probe->checkNetworkTime = 1.0f;
    probe->checkNetworkCount = 3;
    host.Frames(1);
  }
  void TearDown() override { NetworkConnectionStatus::setActive(false); }

  // Runs until the next periodic check has changed the failure count (each call here does).
  void OneCheck() {
    const int errorsBefore = probe->numberError;
    for (int i = 0; i < 600 && probe->numberError == errorsBefore; ++i) host.Frames(1);
    EXPECT_NE(probe->numberError, errorsBefore) << "no check came back";
  }

  std::atomic<bool> failing{false};
  LoopbackServer server{[this](const testing::RecordedRequest&) {
    CannedReply r;
    if (failing) {
      r.status = 503;
      r.reason = "Service Unavailable";
    }
    r.body = "ok";
    return r;
  }};
  TestHost host;
  NetworkConnectionStatus* probe = nullptr;
};

TEST_F(NetworkProbeTest, SwitchedOffFetchesNothing) {
  host.Seconds(5);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(NetworkConnectionStatus::ins.get(), probe);
}

TEST_F(NetworkProbeTest, ThirdFailureInARowDisconnectsAndOneSuccessReconnects) {
  NetworkConnectionStatus::setActive(true);
  failing = true;
  engine::LogCapture log;
  const std::vector<std::pair<int, bool>> afterEachFailure = {{1, true}, {2, true}, {3, false}};
  for (const auto& [errors, connected] : afterEachFailure) {
    OneCheck();
    EXPECT_EQ(probe->numberError, errors);
    EXPECT_EQ(probe->isConnected, connected);
  }
  EXPECT_EQ(log.Count("CHECKED NETWORK ERROR :: PING URL " + probe->checkNetworkURL), 1);
  failing = false;
  OneCheck();
  EXPECT_EQ(probe->numberError, 0);
  EXPECT_TRUE(probe->isConnected);
  for (const auto& r : server.Requests()) EXPECT_EQ(r.method, "GET");
}

TEST_F(NetworkProbeTest, SingleCheckReportsWithoutTouchingTheCounter) {
  std::optional<bool> result;
  failing = true;
  probe->checkNetwork([&](bool ok) { result = ok; });
  for (int i = 0; i < 600 && !result; ++i) host.Frames(1);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(probe->numberError, 0);
  EXPECT_TRUE(probe->isConnected);

  result.reset();
  failing = false;
  probe->checkNetwork([&](bool ok) { result = ok; });
  for (int i = 0; i < 600 && !result; ++i) host.Frames(1);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
}

}  // namespace
}  // namespace kelvora
