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

}  // namespace
