// SPDX-License-Identifier: MIT
// The host object keeps probing until the service answers, then stops.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "sdk/backend/backend_host.h"
#include "support/test_host.h"
#include "support/loopback_server.h"

using kelvora::sdk::BackendHost;
using kelvora::sdk::BackendSettings;
using kelvora::testing::CannedReply;
using kelvora::testing::LoopbackServer;
using kelvora::testing::RecordedRequest;

namespace {

TEST(BackendHostTest, ProbesUntilTheServiceAnswersThenStops) {
  kelvora::testing::TestHost host;
  std::atomic<int> pings{0};
  LoopbackServer server([&](const RecordedRequest& r) {
    CannedReply reply;
    // Down for the first two probes, up from the third.
    if (r.target != "/v1/ping" || ++pings < 3) {
      reply.status = 503;
      reply.reason = "Service Unavailable";
      reply.body = R"({"error":{"code":"UNAVAILABLE","message":"starting"}})";
    } else {
      reply.body = R"({"ok":true})";
    }
    return reply;
  });
  auto& backend = engine::GameObject::Create("BackendHost").AddComponent<BackendHost>();
  backend.probeInterval = 1.0f;
  // The wall clock keeps step with game time here, as in a window.
  backend.realClock = [&] { return host.runtime().time().unscaledTime; };
  BackendSettings settings;
  settings.baseUrl = server.Url("");
  backend.Configure(settings);

  host.Frames(1);
  EXPECT_FALSE(backend.available());
  for (int i = 0; i < 600 && !backend.available(); ++i) host.Frames(1);
  EXPECT_TRUE(backend.available());
  EXPECT_EQ(pings.load(), 3);
  // Two waits of one second of game time between the three probes.
  EXPECT_GE(host.runtime().time().unscaledTime, 2.0);
  host.Seconds(5);
  EXPECT_EQ(pings.load(), 3);
}

// Headless game time runs as fast as the frames go; probes keep to the wall clock as well.
TEST(BackendHostTest, ProbesOfAServiceThatIsDownArePacedByTheWallClock) {
  kelvora::testing::TestHost host;
  std::atomic<int> pings{0};
  LoopbackServer server([&](const RecordedRequest&) {
    ++pings;
    CannedReply reply;
    reply.status = 503;
    reply.reason = "Service Unavailable";
    reply.body = R"({"error":{"code":"UNAVAILABLE","message":"down"}})";
    return reply;
  });
  auto& backend = engine::GameObject::Create("BackendHost").AddComponent<BackendHost>();
  double wall = 100.0;
  backend.realClock = [&] { return wall; };
  BackendSettings settings;
  settings.baseUrl = server.Url("");
  backend.Configure(settings);
  for (int i = 0; i < 60 * 30 && pings.load() == 0; ++i) host.Frames(1);
  ASSERT_EQ(pings.load(), 1);
  host.Seconds(30);  // a minute of game time in no time at all
  EXPECT_EQ(pings.load(), 1);
  wall += backend.probeInterval;
  for (int i = 0; i < 60 * 30 && pings.load() == 1; ++i) host.Frames(1);
  EXPECT_EQ(pings.load(), 2);
  host.Seconds(30);
  EXPECT_EQ(pings.load(), 2);
}

}  // namespace
