// SPDX-License-Identifier: MIT
// kelvora-cli audio latency: the end-to-end output delay of the engine's sound device through
// the sound server, for one or more device buffer sizes.
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "engine/audio/latency_probe.h"
#include "engine/audio/sound_server.h"

namespace kelvora::cli {

namespace {

struct LatencyArgs {
  std::vector<int> buffers;
  int clicks = 24;
  bool privateServer = false;
};

int RunLatency(const LatencyArgs& args) {
  std::unique_ptr<engine::PrivateSoundServer> server;
  if (args.privateServer) {
    auto started = engine::PrivateSoundServer::Start();
    if (!started) {
      std::fprintf(stderr, "kelvora-cli: %s\n", started.error().message.c_str());
      return 1;
    }
    server = std::move(*started);
    server->UseInThisProcess();
    std::fprintf(stderr, "private sound server (pid %d) at %s\n", static_cast<int>(server->pid()),
                 server->address().c_str());
  }
  std::vector<int> buffers = args.buffers;
  if (buffers.empty()) buffers = {256, 512, 1024, 2048, 4096};
  std::printf("%8s %7s %9s %9s %9s %9s %9s %13s\n", "buffer", "clicks", "delay_ms", "jitter_ms", "min_ms", "max_ms",
              "sink_ms", "estimated_ms");
  int failures = 0;
  for (int frames : buffers) {
    engine::LatencyProbeOptions options;
    options.bufferFrames = frames;
    options.clicks = args.clicks;
    if (server) options.sink = server->sinkName();
    std::fprintf(stderr, "buffer %d: playing %d clicks...\n", frames, options.clicks);
    auto result = engine::MeasureOutputLatency(options);
    if (!result) {
      std::fprintf(stderr, "kelvora-cli: buffer %d: %s\n", frames, result.error().message.c_str());
      ++failures;
      continue;
    }
    std::printf("%8d %7d %9.2f %9.2f %9.2f %9.2f %9.2f ", frames, result->clicksHeard, result->meanMs,
                result->jitterMs, result->minMs, result->maxMs, result->sinkLatencyMs);
    if (result->estimatedMs) {
      std::printf("%13.2f\n", *result->estimatedMs);
    } else {
      std::printf("%13s\n", "none");
    }
    std::fflush(stdout);
  }
  return failures ? 1 : 0;
}

}  // namespace

void AddAudioCommands(CLI::App& cli, CommandRegistry& commands) {
  auto* audio = cli.add_subcommand("audio", "Measure the game's sound output.");
  audio->require_subcommand(1);
  auto args = std::make_shared<LatencyArgs>();
  auto* latency = audio->add_subcommand(
      "latency",
      "Play clicks through the real sound device, record the sound server's monitor, and print the delay "
      "from the engine's clock to the sink (mean, jitter, range) beside the delay the engine estimates.");
  latency->add_option("--buffer", args->buffers, "Device buffer in frames (repeatable; default 256 to 4096)")
      ->check(CLI::Range(64, 16384));
  latency->add_option("--clicks", args->clicks, "Clicks per buffer size, 4 a second")->check(CLI::Range(4, 400));
  latency->add_flag("--private-server", args->privateServer,
                    "Start a private PulseAudio daemon with a null sink instead of using the running server");
  commands.On(latency, [args] { return RunLatency(*args); });
}

}  // namespace kelvora::cli
