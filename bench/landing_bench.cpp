// SPDX-License-Identifier: MIT
// Balls against the heard beat: a whole built-in song played by the autoplay bot in a window
// (Xvfb will do) with its sound through a private PulseAudio server. The sink's monitor records
// what the server played; the recording is aligned with the song's own samples, which places
// every beat of the song's exact grid on the machine's steady clock as heard (when the sink
// rendered it plus the sink's latency from a render until that frame plays out). Each ball's
// landing, on the same clock, is compared with its beat's.
// Targets: mean |landing - heard beat| <= 3 ms, p99 <= 8 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/game_config.h"
#include "engine/host/host.h"
#include "engine/audio/sound_server.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_run_report.h"
#include "game/tmv_run_tools.h"
#include "scenes/tamvolo_game.h"

namespace {

using kelvora::bench::BuildDir;

constexpr const char* kSong = "marlow-quinn_wild-lantern";

// The lag (in recorded frames) at which `clip` (mono, from clip frame `from`) best matches
// `heard`, searched within ±`reach` of `guess`: the recorded frame where clip frame 0 sounded.
double AlignClip(const std::vector<float>& heard, const std::vector<float>& clip, std::int64_t from,
                 std::int64_t length, std::int64_t guess, std::int64_t reach) {
  double best = -1e300;
  std::int64_t bestLag = guess;
  for (std::int64_t lag = guess - reach; lag <= guess + reach; ++lag) {
    if (lag + from < 0 || lag + from + length > static_cast<std::int64_t>(heard.size())) continue;
    double sum = 0;
    for (std::int64_t i = from; i < from + length; i += 2) sum += heard[lag + i] * clip[i];
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  return static_cast<double>(bestLag);
}

void BM_WindowRunLandingVsHeardBeatThroughPulseAudio(benchmark::State& state) {
  if (!kelvora::bench::DisplayAvailable()) {
    state.SkipWithError("no DISPLAY: run under Xvfb (xvfb-run) for the window");
    return;
  }
  auto started = engine::PrivateSoundServer::Start();
  if (!started) {
    state.SkipWithError(started.error().message.c_str());
    return;
  }
  const std::unique_ptr<engine::PrivateSoundServer> server = std::move(*started);
  std::string error;
  server->UseInThisProcess();
  std::vector<double> errors, signedErrors;
  double estimatedDelay = 0, sinkMedian = 0, sinkAfterRender = 0;
  for (auto _ : state) {
    const std::string dataDir = kelvora::bench::FreshFolder("kelvora-landing-bench");
    engine::HostOptions options;
    options.headless = false;
    options.dataDir = dataDir;
    options.contentDir = (BuildDir() / "content").string();
    options.deviceId = "landing-bench";
    options.language = "English";
    auto created = engine::Host::Create(options);
    if (!created) {
      state.SkipWithError(created.error().message.c_str());
      return;
    }
    std::unique_ptr<engine::Host> host = std::move(*created);
    if (host->audio().usingNullDevice()) {
      state.SkipWithError("the sound device did not open on the private server");
      return;
    }
    auto recording = engine::SinkMonitor::Start(server->sinkName(), host->audio().outputSampleRate());
    auto latency = engine::SoundServerLatency::Connect();
    if (!recording || !latency) {
      state.SkipWithError(!recording ? recording.error().message.c_str() : "no sound server figures");
      return;
    }
    const std::unique_ptr<engine::SinkMonitor> monitor = std::move(*recording);
    auto& scenes = host->runtime().scenes();
    kelvora::RegisterTamvoloGameScene(scenes);
    kelvora::InstallGameRunTools(scenes, {.autoplay = true, .record = true});
    if (auto handedOver = kelvora::HandOverSong(kSong); !handedOver) {
      state.SkipWithError(handedOver.error().message.c_str());
      return;
    }
    // The device's delay figure settles within a few seconds of opening (as at a game's start).
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < settle) host->RunFrame();
    scenes.LoadScene(kelvora::kTamvoloGameSceneName);
    // The sink's latency, asked beside the game (a query on the game's own thread would hold up
    // its frames).
    std::vector<double> sinkLatencies;
    std::atomic<bool> stopAsking{false};
    std::thread asker([&] {
      while (!stopAsking) {
        if (auto f = latency->OwnPlayback()) sinkLatencies.push_back(f->sinkSeconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(53));
      }
    });
    auto* game = static_cast<kelvora::TMVGameController*>(nullptr);
    for (int frame = 0; frame < 60 * 300; ++frame) {
      host->RunFrame();
      if (!game) game = engine::FindObjectOfType<kelvora::TMVGameController>();
      if (game && game->gameState == kelvora::TMVGameController::GAME_OVER) break;
    }
    for (int frame = 0; frame < 60 * 2; ++frame) host->RunFrame();
    stopAsking = true;
    asker.join();
    monitor->Stop();
    if (const kelvora::GameConfig* config = kelvora::GameConfig::Instance()) {
      estimatedDelay = config->GetDelayMusicTime();
    }
    auto* report = engine::FindObjectOfType<kelvora::TMVRunReport>();
    engine::AudioClip* clip = game && game->musicController ? game->musicController->audio()->clip().get() : nullptr;
    if (!report || !clip || sinkLatencies.empty()) {
      state.SkipWithError("the run did not play");
      return;
    }
    std::sort(sinkLatencies.begin(), sinkLatencies.end());
    sinkMedian = sinkLatencies[sinkLatencies.size() / 2];
    const double sinkLatency = engine::SinkLatencyAfterRender(sinkLatencies);
    sinkAfterRender = sinkLatency;

    // The song's own samples (mono) against the recording: where did clip frame 0 sound?
    const int rate = clip->frequency();
    std::vector<float> stereo(static_cast<std::size_t>(clip->samples()) * clip->channels());
    clip->GetData(stereo, 0);
    std::vector<float> song(static_cast<std::size_t>(clip->samples()));
    for (std::size_t i = 0; i < song.size(); ++i) {
      float sum = 0;
      for (int c = 0; c < clip->channels(); ++c) sum += stereo[i * clip->channels() + c];
      song[i] = sum / static_cast<float>(clip->channels());
    }
    const std::vector<float> heard = monitor->samples();
    // Coarse: the first loud sample of each; then the best match within 50 ms, on stretches
    // through the song so that a glitch in the output shows as a change of lag.
    auto firstLoud = [](const std::vector<float>& x) {
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > 0.05f) return static_cast<std::int64_t>(i);
      }
      return std::int64_t{0};
    };
    const std::int64_t guess = firstLoud(heard) - firstLoud(song);
    struct Stretch {
      double from;  // clip seconds
      double lag;   // recorded frame of clip frame 0
    };
    std::vector<Stretch> stretches;
    const std::int64_t window = rate * 2;
    for (std::int64_t from = 0; from + window < static_cast<std::int64_t>(song.size()); from += rate * 10) {
      const std::int64_t reach = stretches.empty() ? rate / 20 : rate / 100;
      const std::int64_t near = stretches.empty() ? guess : static_cast<std::int64_t>(stretches.back().lag);
      stretches.push_back({static_cast<double>(from) / rate, AlignClip(heard, song, from, window, near, reach)});
    }
    for (const auto& b : report->balls()) {
      if (!b.arrivalSteady) continue;
      const double beat = b.beat;
      const auto it = std::find_if(stretches.rbegin(), stretches.rend(),
                                   [&](const Stretch& s) { return s.from <= beat; });
      const double lag = it == stretches.rend() ? stretches.front().lag : it->lag;
      const double heardAt = monitor->TimeOfFrame(lag + beat * rate) + sinkLatency;
      const double e = (*b.arrivalSteady - heardAt) * 1000.0;
      signedErrors.push_back(e);
      errors.push_back(std::fabs(e));
    }
    host.reset();
  }
  if (errors.empty()) {
    state.SkipWithError("no landings");
    return;
  }
  std::sort(errors.begin(), errors.end());
  double mean = 0, meanSigned = 0;
  for (double e : errors) mean += e / static_cast<double>(errors.size());
  for (double e : signedErrors) meanSigned += e / static_cast<double>(signedErrors.size());
  state.counters["landings"] = static_cast<double>(errors.size());
  state.counters["mean_abs_ms"] = mean;
  state.counters["mean_signed_ms"] = meanSigned;
  state.counters["p99_abs_ms"] = errors[static_cast<std::size_t>(0.99 * static_cast<double>(errors.size() - 1))];
  state.counters["max_abs_ms"] = errors.back();
  state.counters["delay_used_ms"] = estimatedDelay * 1000.0;
  state.counters["sink_median_ms"] = sinkMedian * 1000.0;
  state.counters["sink_after_render_ms"] = sinkAfterRender * 1000.0;
}
BENCHMARK(BM_WindowRunLandingVsHeardBeatThroughPulseAudio)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
