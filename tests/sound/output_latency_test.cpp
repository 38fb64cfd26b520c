// SPDX-License-Identifier: MIT
// Through a real sound server (a private PulseAudio daemon with a null sink): the engine's
// sound device plays into it, its monitor hears every click, and the delay the engine
// estimates from the server's reports agrees with the delay measured end to end.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/latency_probe.h"
#include "engine/audio/sound_server.h"

namespace kelvora {
namespace {

TEST(OutputLatencyTest, EngineEstimateAgreesWithClicksHeardThroughThePrivateServer) {
  std::string error;
  auto server = engine::PrivateSoundServer::Start(&error);
  if (!server) GTEST_SKIP() << "no private sound server: " << error;
  server->UseInThisProcess();
  engine::LatencyProbeOptions options;
  options.bufferFrames = 1024;
  options.clicks = 8;
  options.sink = server->sinkName();
  auto result = engine::MeasureOutputLatency(options, &error);
  ASSERT_TRUE(result) << error;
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
  std::string error;
  auto result = engine::MeasureOutputLatency({}, &error);
  EXPECT_FALSE(result);
  EXPECT_NE(error.find("monitor"), std::string::npos) << error;
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace kelvora
