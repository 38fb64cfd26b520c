// SPDX-License-Identifier: MIT
// Through a real sound server (a private PulseAudio daemon with a null sink): the engine's
// sound device plays into it, its monitor hears every click, and the delay the engine
// estimates from the server's reports agrees with the delay measured end to end.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/latency_probe.h"
#include "engine/audio/sound_server.h"
#include "support/result_assertions.h"

namespace kelvora {
namespace {

TEST(OutputLatencyTest, EngineEstimateAgreesWithClicksHeardThroughThePrivateServer) {
  auto started = engine::PrivateSoundServer::Start();
  if (!started) GTEST_SKIP() << "no private sound server: " << started.error().message;
  const std::unique_ptr<engine::PrivateSoundServer> server = std::move(*started);
  server->UseInThisProcess();
  engine::LatencyProbeOptions options;
  options.bufferFrames = 1024;
  options.clicks = 8;
  options.sink = server->sinkName();
  auto result = engine::MeasureOutputLatency(options);
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result->clicksHeard, 8);
  // A buffer of 23 ms: the sound arrives after a few ms and well within a quarter second.
  EXPECT_GT(result->meanMs, 1.0);
  EXPECT_LT(result->meanMs, 250.0);
  ASSERT_TRUE(result->estimatedMs) << "the device reported no delay through PulseAudio";
  // Loose enough for a loaded machine; a wrong figure (none of the buffer, or twice it) is not.
  EXPECT_LT(std::fabs(*result->estimatedMs - result->meanMs), 10.0)
      << "estimated " << *result->estimatedMs << " ms, heard " << result->meanMs << " ms";
}

TEST(OutputLatencyTest, ProbeRefusesWhenNoServerAnswers) {
  // A server address nobody listens on: no monitor, a clear error, no crash.
  setenv("PULSE_SERVER", "unix:/nonexistent/kelvora-no-server", 1);
  auto result = engine::MeasureOutputLatency({});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("monitor"), std::string::npos) << result.error().message;
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace kelvora
