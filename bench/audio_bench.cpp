// SPDX-License-Identifier: MIT
// Audio figures for a 4-minute stereo song (MP3, 128 kbps): decoding speed
// through the mixer as the game plays it, seek cost, and the memory a loaded
// song keeps resident (target: at most 16 MB).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include "engine/host/host.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/mp3_encoder.h"
#include "engine/core/game_object.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSongSeconds = 240;

std::string MakeTempDir(const char* name) {
  std::string dir = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
  if (!mkdtemp(dir.data())) std::abort();
  return dir;
}

// A folder removed when the benchmark process ends.
struct TempDir {
  std::string path;
  explicit TempDir(const char* name) : path(MakeTempDir(name)) {}
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Chords, a beat and noise: enough content that the encoder spends real bits.
std::string SongFile() {
  static const TempDir songDir("kelvora-audio-bench");
  static const std::string path = [] {
    const std::string& dir = songDir.path;
    const std::size_t frames = static_cast<std::size_t>(kRate) * kSongSeconds;
    std::vector<float> pcm(frames * 2);
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> n(-0.05f, 0.05f);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double beat = std::exp(-30.0 * std::fmod(t, 0.5));
      const double chord = 0.15 * (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277 * t) +
                                   std::sin(2 * std::numbers::pi * 330 * t));
      pcm[2 * i] = static_cast<float>(chord + 0.3 * beat * std::sin(2 * std::numbers::pi * 60 * t)) + n(noise);
      pcm[2 * i + 1] = static_cast<float>(chord * 0.8) + n(noise);
    }
    auto bytes = engine::EncodeMp3(pcm, 2, kRate, {});
    if (!bytes) std::abort();
    const std::string file = dir + "/song.mp3";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));
    return file;
  }();
  return path;
}

// A headless host on a temporary data folder.
struct BenchHost {
  TempDir dir{"kelvora-audio-bench-data"};
  std::unique_ptr<engine::Host> host;
  BenchHost() {
    engine::HostOptions options;
    options.dataDir = dir.path;
    options.deviceId = "bench";
    options.language = "English";
    auto created = engine::Host::Create(options);
    if (!created) std::abort();
    host = std::move(*created);
  }
  ~BenchHost() { host.reset(); }
  engine::Host* operator->() { return host.get(); }
  engine::Host& operator*() { return *host; }
};

std::shared_ptr<engine::AudioClip> Load(engine::Host& host) {
  auto request = host.audio().LoadClipAsync("file://" + SongFile());
  while (!request->isDone()) host.runtime().StepFrames(1);
  if (!request->clip()) std::abort();
  return request->clip();
}

double ResidentBytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The whole song played through a source on the null device: decoding,
// mixing and the frame loop, at 60 frames per virtual second.
void BM_PlayFourMinuteMp3ThroughTheMixer(benchmark::State& state) {
  BenchHost host;
  auto clip = Load(*host);
  auto& src = engine::GameObject::Create("music").AddComponent<engine::AudioSource>();
  src.SetClip(clip);
  double seconds = 0;
  for (auto _ : state) {
    src.Stop();
    src.Play();
    const auto start = std::chrono::steady_clock::now();
    host->runtime().StepFrames(kSongSeconds * 60);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_realtime"] = kSongSeconds * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_PlayFourMinuteMp3ThroughTheMixer)->Unit(benchmark::kMillisecond)->Iterations(3);

// A seek to a random sample and one device buffer of decoding from there.
void BM_SeekAndDecodeOneBuffer(benchmark::State& state) {
  BenchHost host;
  auto clip = Load(*host);
  auto& src = engine::GameObject::Create("music").AddComponent<engine::AudioSource>();
  src.SetClip(clip);
  src.Play();
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::int64_t> at(0, clip->samples() - 1);
  for (auto _ : state) {
    src.SetTimeSamples(at(rng));
    src.Play();  // a seek near the end plays out and stops the source
    host->runtime().StepFrames(1);
  }
}
BENCHMARK(BM_SeekAndDecodeOneBuffer)->Unit(benchmark::kMicrosecond);

// What a loaded, playing song adds to the process's resident memory.
void BM_LoadedFourMinuteSongResidentMemory(benchmark::State& state) {
  SongFile();  // the encoding's buffers are gone before measuring
  for (auto _ : state) {
    BenchHost host;
    host->runtime().StepFrames(2);
    // Heap kept from earlier work would hide the song's own pages.
    malloc_trim(0);
    const double before = ResidentBytes();
    auto clip = Load(*host);
    auto& src = engine::GameObject::Create("music").AddComponent<engine::AudioSource>();
    src.SetClip(clip);
    src.Play();
    host->runtime().StepFrames(120);
    state.counters["resident_MB"] = (ResidentBytes() - before) / (1 << 20);
    state.counters["clip_MB"] = static_cast<double>(clip->memoryBytes()) / (1 << 20);
    state.counters["pcm16_MB"] = static_cast<double>(clip->samples()) * clip->channels() * 2 / (1 << 20);
  }
}
BENCHMARK(BM_LoadedFourMinuteSongResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
