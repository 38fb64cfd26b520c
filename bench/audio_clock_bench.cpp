// SPDX-License-Identifier: MIT
// The game clock's per-frame read (a source's playback position from the mixer at the device
// clock's position) while a device thread mixes a playing MP3 song that the mixer decodes: how
// long one read takes, worst case and high percentiles (target: at most 50 µs worst case).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_clock.h"
#include "engine/audio/detail/mixer.h"
#include "engine/audio/mp3_encoder.h"

namespace {

constexpr int kRate = 44100;

// A minute of chords and a beat, encoded once.
std::shared_ptr<engine::AudioClip> SongClip() {
  static const std::shared_ptr<engine::AudioClip> clip = [] {
    const std::size_t frames = static_cast<std::size_t>(kRate) * 60;
    std::vector<float> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double beat = std::exp(-30.0 * std::fmod(t, 0.5)) * std::sin(2 * std::numbers::pi * 60 * t);
      const double chord = 0.2 * (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277 * t));
      pcm[2 * i] = static_cast<float>(chord + 0.3 * beat);
      pcm[2 * i + 1] = static_cast<float>(chord * 0.8 + 0.2 * std::sin(2 * std::numbers::pi * 3000 * t));
    }
    auto bytes = engine::EncodeMp3(pcm, 2, kRate, {});
    if (!bytes) std::abort();
    auto c = engine::AudioClip::FromFileBytes("song", ".mp3", std::move(*bytes));
    if (!c) std::abort();
    return *c;
  }();
  return clip;
}

// The reads under the load of playing a song: a device thread takes 1024-frame buffers back to
// back (far faster than a sound card asks) and reports each to the device clock, while the
// mixer's decoder thread decodes the MP3 ahead of it (it never catches up, so decoding is nearly
// always in progress). This thread reads as the game does each frame: the source's position at
// the device clock's position. Argument 0: no device or decoder thread, the same reads on a quiet
// mixer. Argument 2: the same load, but each read is of a plain atomic — the floor that the
// machine's own scheduling sets under the worst case.
void BM_ClockReadWhileMixerDecodesMp3(benchmark::State& state) {
  const bool loaded = state.range(0) != 0;
  const bool plainAtomic = state.range(0) == 2;
  engine::detail::Mixer mixer(kRate, 1 << 16);
  engine::SteadyClock steady;
  engine::AudioDeviceClock clock(steady, kRate);
  const auto voice = mixer.CreateVoice();
  mixer.SetClip(voice, SongClip());
  mixer.SetLoop(voice, true);
  mixer.Play(voice);
  if (loaded) mixer.StartDecoderThread();
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> buffers{0};
  std::atomic<double> plain{0};
  std::thread device([&] {
    std::vector<float> out(1024 * 2);
    while (loaded && !stop) {
      const std::int64_t first = mixer.framesMixed();
      mixer.Mix(out);
      clock.OnBuffer(first, 1024);
      plain.store(static_cast<double>(first), std::memory_order_release);
      ++buffers;
    }
  });
  std::vector<double> reads;
  reads.reserve(1 << 20);
  double sink = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    sink += plainAtomic ? plain.load(std::memory_order_acquire) : mixer.Position(voice, clock.framePosition());
    const auto t1 = std::chrono::steady_clock::now();
    reads.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  stop = true;
  device.join();
  mixer.StopDecoderThread();
  benchmark::DoNotOptimize(sink);
  std::sort(reads.begin(), reads.end());
  auto at = [&](double q) { return reads[static_cast<std::size_t>(q * static_cast<double>(reads.size() - 1))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["p99.99_us"] = at(0.9999);
  state.counters["max_us"] = reads.back();
  state.counters["reads_over_50us"] =
      static_cast<double>(reads.end() - std::upper_bound(reads.begin(), reads.end(), 50.0));
  state.counters["buffers_mixed"] = static_cast<double>(buffers.load());
  state.counters["frames_decoded"] = static_cast<double>(mixer.framesDecoded());
}
BENCHMARK(BM_ClockReadWhileMixerDecodesMp3)->Arg(1)->Arg(0)->Arg(2)->Iterations(500000)->Unit(benchmark::kMicrosecond);

}  // namespace
