// SPDX-License-Identifier: MIT
// The offline beat detector against exact beat grids: the built-in songs (the synthesiser's own
// grids), and the evaluation set of music nobody here wrote (scripts/beat-eval/build-set.py:
// human-composed MIDI from Debian packages and independent grooves, rendered to MP3), each piece
// scored as customary (±70 ms, first 5 s left out), with the speed in real time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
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
    auto clip = engine::AudioClip::LoadFile(SongAudio(*recipe));
    if (!clip) {
      state.SkipWithError(("cannot load " + SongAudio(*recipe) + ": " + clip.error().message).c_str());
      return;
    }
    songs.push_back({recipe, std::move(*clip), kelvora::content::PlanSong(*recipe).BeatTimes()});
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
      if (const char* keep = std::getenv("KELVORA_BEAT_EVAL_KEEP"); keep && *keep) {
        std::ofstream ref(std::filesystem::path(keep) / (s.recipe->id + ".ref")), det(std::filesystem::path(keep) / (s.recipe->id + ".beats"));
        for (double t : s.reference) ref << t << "\n";
        for (double t : analysis.beats) det << t << "\n";
      }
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
  auto loaded = engine::AudioClip::LoadFile(SongAudio(*recipe));
  if (!loaded) {
    state.SkipWithError(loaded.error().message.c_str());
    return;
  }
  const std::shared_ptr<engine::AudioClip> clip = *loaded;
  for (auto _ : state) benchmark::DoNotOptimize(engine::AnalyseClipBeats(*clip).beats.size());
  state.counters["xRealTime"] = benchmark::Counter(clip->length() * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BeatDetectorOneSong)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

struct EvalPiece {
  std::string name, kind, split;
  std::vector<double> reference, detected;
  double f = 0, anyLevel = 0, tempo = 0, referenceTempo = 0, confidence = 0, audioSeconds = 0, cpuSeconds = 0;
  bool ok = false;
  std::string error;
};

bool IsHeldOut(const EvalPiece& p) { return p.split != "tuning"; }

// The set built by scripts/beat-eval/build-set.py: KELVORA_BEAT_EVAL_DIR, or <build>/beat-eval.
// KELVORA_BEAT_EVAL_SPLIT picks "tuning", "held-out" (the default) or "all". The held-out part
// prints its aggregates only, so that tuning never sees which of its pieces fail or how:
// KELVORA_BEAT_EVAL_HELD_OUT_ROWS=1 asks for its rows, worst pieces and kept beats too.
void BM_BeatDetectorEvaluationSetFAndSpeed(benchmark::State& state) {
  const char* dirEnv = std::getenv("KELVORA_BEAT_EVAL_DIR");
  const std::filesystem::path dir = dirEnv && *dirEnv ? dirEnv : kelvora::bench::BuildDir() / "beat-eval";
  const char* splitEnv = std::getenv("KELVORA_BEAT_EVAL_SPLIT");
  const std::string split = splitEnv && *splitEnv ? splitEnv : "held-out";
  // KELVORA_BEAT_EVAL_LISTENING=causal scores the generator scene's tracker instead.
  const char* listeningEnv = std::getenv("KELVORA_BEAT_EVAL_LISTENING");
  const auto listening = listeningEnv && std::string(listeningEnv) == "causal" ? engine::BeatListening::Causal
                                                                               : engine::BeatListening::LookAhead;
  const char* heldOutRowsEnv = std::getenv("KELVORA_BEAT_EVAL_HELD_OUT_ROWS");
  const bool heldOutRows = heldOutRowsEnv && std::string(heldOutRowsEnv) == "1";
  auto showRows = [&](const EvalPiece& p) { return heldOutRows || !IsHeldOut(p); };
  std::ifstream manifest(dir / "manifest.tsv");
  if (!manifest) {
    state.SkipWithError(("no evaluation set at " + dir.string() + ": run scripts/beat-eval/build-set.py " + dir.string())
                            .c_str());
    return;
  }
  std::vector<EvalPiece> pieces;
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    EvalPiece p;
    std::getline(fields, p.name, '\t');
    std::getline(fields, p.kind, '\t');
    std::getline(fields, p.split, '\t');
    if (split != "all" && p.split != split) continue;
    std::ifstream beats(dir / (p.name + ".beats"));
    for (double t; beats >> t;) p.reference.push_back(t);
    pieces.push_back(std::move(p));
  }
  // One piece per core (at most six, the machine is shared); each piece's time is the CPU time of
  // its own thread, MP3 decoding included.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        for (std::size_t i; (i = next++) < pieces.size();) {
          EvalPiece& p = pieces[i];
          const double t0 = ThreadCpuSeconds();
          auto clip = engine::AudioClip::LoadFile((dir / (p.name + ".mp3")).string());
          if (!clip) {
            p.error = clip.error().message;
            continue;
          }
          const auto analysis = engine::AnalyseClipBeats(**clip, {}, listening);
          p.cpuSeconds = ThreadCpuSeconds() - t0;
          p.audioSeconds = analysis.seconds;
          p.f = engine::ScoreBeatsAfterLeadIn(p.reference, analysis.beats).fMeasure;
          p.anyLevel = engine::AnyMetricalLevelF(p.reference, analysis.beats);
          p.tempo = analysis.tempo;
          p.detected = analysis.beats;
          p.confidence = analysis.confidence;
          if (p.reference.size() > 2) {
            std::vector<double> gaps;
            for (std::size_t k = 1; k < p.reference.size(); ++k) gaps.push_back(p.reference[k] - p.reference[k - 1]);
            std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
            p.referenceTempo = 60.0 / gaps[gaps.size() / 2];
          }
          p.ok = true;
        }
      });
    for (auto& t : threads) t.join();
  }
  // KELVORA_BEAT_EVAL_KEEP=DIR keeps each piece's detected beats there, NAME.beats, to look into.
  if (const char* keep = std::getenv("KELVORA_BEAT_EVAL_KEEP"); keep && *keep)
    for (const auto& p : pieces) {
      if (!showRows(p)) continue;
      std::ofstream out(std::filesystem::path(keep) / (p.name + ".beats"));
      for (double t : p.detected) out << t << "\n";
    }
  if (std::any_of(pieces.begin(), pieces.end(), showRows))
    std::printf("%-34s %-7s %-9s %7s %7s %6s %6s %5s\n", "piece", "kind", "split", "refBPM", "detBPM", "F", "anyF", "conf");
  std::map<std::string, std::vector<const EvalPiece*>> groups;
  double audio = 0, cpu = 0;
  for (const auto& p : pieces) {
    if (!p.ok) {
      std::printf("%-34s cannot be read: %s\n", p.name.c_str(), p.error.c_str());
      continue;
    }
    if (showRows(p))
      std::printf("%-34s %-7s %-9s %7.1f %7.1f %6.3f %6.3f %5.2f\n", p.name.c_str(), p.kind.c_str(), p.split.c_str(),
                  p.referenceTempo, p.tempo, p.f, p.anyLevel, p.confidence);
    groups[p.kind + " " + p.split].push_back(&p);
    audio += p.audioSeconds;
    cpu += p.cpuSeconds;
  }
  for (auto& [group, list] : groups) {
    double f = 0, any = 0;
    int below = 0;
    for (const auto* p : list) {
      f += p->f, any += p->anyLevel;
      below += p->f < 0.85 ? 1 : 0;
    }
    std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->f < b->f; });
    std::string worst;
    if (showRows(*list.front())) {
      worst = "; worst:";
      for (std::size_t k = 0; k < std::min<std::size_t>(3, list.size()); ++k)
        worst += (k ? ", " : " ") + list[k]->name + " " + std::to_string(list[k]->f).substr(0, 5);
    }
    std::printf("%-16s %3zu pieces: mean F %.3f, any metrical level %.3f, %d below 0.85%s\n", group.c_str(),
                list.size(), f / list.size(), any / list.size(), below, worst.c_str());
    std::string key = group;
    std::replace(key.begin(), key.end(), ' ', '_');
    state.counters[key + "_F"] = f / list.size();
    state.counters[key + "_anyF"] = any / list.size();
  }
  std::printf("%.0f s of audio in %.1f s of CPU, MP3 decoding included: %.0f x real time per core\n", audio, cpu,
              cpu > 0 ? audio / cpu : 0.0);
  state.counters["xRealTime"] = cpu > 0 ? audio / cpu : 0;
}
BENCHMARK(BM_BeatDetectorEvaluationSetFAndSpeed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
