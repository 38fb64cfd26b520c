// SPDX-License-Identifier: MIT
// The offline beat detector against the synthesiser's exact beat grids: F-measure (±70 ms) of
// every built-in song from its shipped MP3, printed as a table, and the speed in real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/beat_tracker.h"
#include "engine/audio/audio_clip.h"
#include "synth/catalogue.h"
#include "synth/song_plan.h"

namespace {

std::string SongAudio(const kelvora::content::SongRecipe& song) {
  std::error_code ec;
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec).parent_path();
  return (exe / "../content/server-seed/audio" / (song.fileId + ".mp3")).string();
}

void BM_BeatDetectorBuiltInSongs(benchmark::State& state) {
  struct Song {
    const kelvora::content::SongRecipe* recipe;
    std::shared_ptr<engine::AudioClip> clip;
    std::vector<double> reference;
  };
  std::vector<Song> songs;
  for (const auto* recipe : kelvora::content::BuiltInSongs()) {
    std::string error;
    auto clip = engine::AudioClip::LoadFile(SongAudio(*recipe), &error);
    if (!clip) {
      state.SkipWithError(("cannot load " + SongAudio(*recipe) + ": " + error).c_str());
      return;
    }
    songs.push_back({recipe, std::move(clip), kelvora::content::PlanSong(*recipe).BeatTimes()});
  }
  double audioSeconds = 0, cpuSeconds = 0, sumF = 0, minF = 1;
  bool printed = false;
  for (auto _ : state) {
    audioSeconds = cpuSeconds = sumF = 0;
    minF = 1;
    if (!printed) std::printf("%-36s %6s %5s %5s %7s %7s %7s\n", "song", "bpm", "ref", "det", "P", "R", "F");
    for (const Song& s : songs) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto analysis = engine::AnalyseClipBeats(*s.clip);
      cpuSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      audioSeconds += analysis.seconds;
      const auto score = engine::ScoreBeats(s.reference, analysis.beats);
      sumF += score.fMeasure;
      minF = std::min(minF, score.fMeasure);
      if (!printed)
        std::printf("%-36s %6.1f %5zu %5zu %7.3f %7.3f %7.3f\n", s.recipe->id.c_str(), s.recipe->bpm, s.reference.size(),
                    analysis.beats.size(), score.precision, score.recall, score.fMeasure);
    }
    if (!printed)
      std::printf("%zu songs: mean F %.3f, lowest %.3f; %.0f x real time\n", songs.size(), sumF / songs.size(), minF,
                  cpuSeconds > 0 ? audioSeconds / cpuSeconds : 0.0);
    printed = true;
  }
  state.counters["meanF"] = sumF / songs.size();
  state.counters["minF"] = minF;
  state.counters["xRealTime"] = cpuSeconds > 0 ? audioSeconds / cpuSeconds : 0;
}
BENCHMARK(BM_BeatDetectorBuiltInSongs)->Unit(benchmark::kMillisecond)->Iterations(1);

// One song's detection alone, for the speed figure.
void BM_BeatDetectorOneSong(benchmark::State& state) {
  const auto* recipe = kelvora::content::BuiltInSongs().front();
  std::string error;
  auto clip = engine::AudioClip::LoadFile(SongAudio(*recipe), &error);
  if (!clip) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(engine::AnalyseClipBeats(*clip).beats.size());
  state.counters["xRealTime"] = benchmark::Counter(clip->length() * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BeatDetectorOneSong)->Unit(benchmark::kMillisecond);

}  // namespace
