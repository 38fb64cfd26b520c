// SPDX-License-Identifier: MIT
// The beat tracker on made-up signals (click tracks, ambiguous drum loops, music ending in
// silence, bad samples), its independence from how the stream is cut, the one-to-one beat
// scoring, and the offline run over a clip.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/analysis/beat_tracker.h"
#include "engine/audio/audio_clip.h"

namespace engine {
namespace {

constexpr int kRate = 44100;

// Decaying noise bursts on every beat, a louder one on each bar's first beat, over a soft hum.
std::vector<float> ClickTrack(double bpm, double seconds, double firstBeat, std::vector<double>* beats) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1, 1);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.02f * std::sin(2 * 3.14159f * 220 * i / kRate);
  int n = 0;
  for (double t = firstBeat; t < seconds; t = firstBeat + 60.0 / bpm * ++n) {
    if (beats) beats->push_back(t);
    const auto at = static_cast<std::size_t>(t * kRate);
    const float gain = n % 4 == 0 ? 0.8f : 0.5f;
    for (std::size_t k = 0; k < 2000 && at + k < out.size(); ++k)
      out[at + k] += gain * noise(rng) * std::exp(-static_cast<float>(k) / 300.0f);
  }
  return out;
}

// A drum loop from 16-step patterns per bar: a low kick (falling sine), a bright noise hit
// (snare, rim or clap) and short hats; `swing` delays the off-beat sixteenths.
struct Groove {
  const char* kick;
  const char* hit;
  const char* hat;
  float hitGain = 0.6f, hatGain = 0.25f;
};
std::vector<float> DrumLoop(const Groove& g, double bpm, double seconds, double firstBeat, std::vector<double>* beats) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-1, 1);
  const double step = 60.0 / bpm / 4;
  auto add = [&](double t, int length, auto&& sample) {
    const auto at = static_cast<std::size_t>(t * kRate);
    for (int k = 0; k < length && at + k < out.size(); ++k) out[at + k] += sample(k);
  };
  for (int n = 0; firstBeat + n * step < seconds; ++n) {
    const double t = firstBeat + n * step;
    if (n % 4 == 0 && beats) beats->push_back(t);
    const int s = n % 16;
    if (g.kick[s] == 'x')
      add(t, kRate / 4, [&](int k) {
        const double u = static_cast<double>(k) / kRate;
        return 0.9f * static_cast<float>(std::sin(2 * 3.14159 * (45 * u + 2.0 * (1 - std::exp(-u / 0.03)))) * std::exp(-u / 0.15));
      });
    if (g.hit[s] == 'x') add(t, kRate / 8, [&](int k) { return g.hitGain * noise(rng) * std::exp(-k / 1500.0f); });
    if (g.hat[s] == 'x') add(t, kRate / 40, [&](int k) { return g.hatGain * noise(rng) * std::exp(-k / 200.0f); });
  }
  return out;
}

// Scores beats from `from` seconds on, when the tempo has had time to be found.
BeatScore ScoreFrom(std::vector<double> reference, std::vector<double> beats, double from) {
  std::erase_if(reference, [&](double t) { return t < from; });
  std::erase_if(beats, [&](double t) { return t < from - 0.07; });
  return ScoreBeats(reference, beats);
}

std::vector<double> Track(std::span<const float> signal, std::vector<std::size_t> chunks = {}) {
  BeatTracker tracker({.sampleRate = kRate});
  std::vector<double> beats;
  auto onBeat = [&](double t) { beats.push_back(t); };
  if (chunks.empty()) {
    tracker.Process(signal, onBeat);
    return beats;
  }
  std::size_t at = 0, c = 0;
  while (at < signal.size()) {
    const std::size_t n = std::min(chunks[c++ % chunks.size()], signal.size() - at);
    tracker.Process(signal.subspan(at, n), onBeat);
    at += n;
  }
  return beats;
}

TEST(BeatTracker, FollowsClickTracksAcrossTempos) {
  for (double bpm : {72.0, 96.0, 120.0, 140.0, 170.0}) {
    std::vector<double> reference;
    const auto signal = ClickTrack(bpm, 30, 0.25, &reference);
    const auto beats = Track(signal);
    // The first seconds are spent finding the tempo; score from 4 s on.
    std::erase_if(reference, [](double t) { return t < 4; });
    std::vector<double> late(beats);
    std::erase_if(late, [](double t) { return t < 4 - 0.07; });
    const BeatScore score = ScoreBeats(reference, late);
    EXPECT_GT(score.fMeasure, 0.95) << bpm << " BPM: " << late.size() << " beats for " << reference.size();
  }
}

// Loops whose pulse has a tempting wrong reading: the beat must land on the true tempo and
// phase all the same.
TEST(BeatTracker, FindsTheBeatOfAmbiguousGrooves) {
  struct Case {
    const char* what;
    Groove groove;
    double bpm;
  };
  const std::vector<Case> cases = {
      // Three-three-two hits over a kick on every beat: periodic at 2/3 and 4/3 of the beat.
      {"tresillo over four on the floor", {"x...x...x...x...", "x..x..x.x..x..x.", "................"}, 114},
      // Loud rims and shakers between the kicks: the broadband onsets are strongest off the beat.
      {"off-beat rims", {"x...x...x...x...", "..x...x...x...x.", "x.x.x.x.x.x.x.x.", 0.9f, 0.3f}, 100},
      // Backbeat at a brisk tempo: kick on one and three-and, snare on two and four; it also
      // reads as half time.
      {"brisk broken beat", {"x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x."}, 150},
  };
  for (const Case& c : cases) {
    std::vector<double> reference;
    const auto signal = DrumLoop(c.groove, c.bpm, 30, 0.3, &reference);
    BeatTracker tracker({.sampleRate = kRate});
    std::vector<double> beats;
    tracker.Process(signal, [&](double t) { beats.push_back(t); });
    EXPECT_NEAR(tracker.tempo(), c.bpm, c.bpm * 0.02) << c.what;
    const BeatScore score = ScoreFrom(reference, beats, 4);
    EXPECT_GT(score.fMeasure, 0.95) << c.what << ": " << score.matched << " of " << beats.size() << " beats on the grid";
  }
}

TEST(BeatTracker, StopsSoonAfterTheMusicEnds) {
  std::vector<double> reference;
  auto signal = ClickTrack(120, 20, 0.25, &reference);
  // The last click rings out into ten seconds of silence, then a faint hiss.
  signal.resize(static_cast<std::size_t>(kRate * 30), 0.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> hiss(-1e-4f, 1e-4f);
  for (std::size_t i = kRate * 26; i < signal.size(); ++i) signal[i] = hiss(rng);
  const auto beats = Track(signal);
  ASSERT_FALSE(beats.empty());
  // Beats run to the end of the music and stop within a few beats of it.
  EXPECT_GT(beats.back(), reference.back() - 0.07);
  EXPECT_LT(beats.back(), reference.back() + 2.0);
  EXPECT_GT(ScoreFrom(reference, beats, 4).fMeasure, 0.95);
}

TEST(BeatTracker, BeatsDoNotDependOnHowTheStreamIsCut) {
  // A click track, and a groove whose phase and octave are contested, followed by silence.
  auto groove = DrumLoop({"x...x...x...x...", "..x...x...x...x.", "x.x.x.x.x.x.x.x.", 0.9f, 0.3f}, 100, 16, 0.2, nullptr);
  groove.resize(static_cast<std::size_t>(kRate * 20), 0.0f);
  for (const auto& signal : {ClickTrack(128, 20, 0.4, nullptr), groove}) {
    const auto whole = Track(signal);
    ASSERT_GT(whole.size(), 20u);
    // Game frames at 60 and 30 fps, device buffers, odd sizes and single samples.
    for (std::vector<std::size_t> chunks : std::vector<std::vector<std::size_t>>{{735}, {1470}, {1024}, {1, 7, 4093}}) {
      EXPECT_EQ(Track(signal, chunks), whole) << "chunks of " << chunks.front();
    }
  }
}

TEST(BeatTracker, RaisesEachBeatOnceTheStreamReachesIt) {
  const auto signal = ClickTrack(120, 12, 0.3, nullptr);
  BeatTracker tracker({.sampleRate = kRate});
  for (std::size_t at = 0; at < signal.size(); at += 735) {
    const std::size_t n = std::min<std::size_t>(735, signal.size() - at);
    tracker.Process(std::span<const float>(signal).subspan(at, n), [&](double t) {
      EXPECT_LE(t, tracker.streamTime() + 1e-9);
      // Predicted ahead, so raised no later than the frame that carries it.
      EXPECT_GT(t, tracker.streamTime() - 0.035);
    });
  }
  EXPECT_NEAR(tracker.tempo(), 120, 2);
  EXPECT_EQ(tracker.spectrum().size(), static_cast<std::size_t>(BeatTracker::kSpectrumBands));
}

TEST(BeatTracker, SilenceAndBadSamplesRaiseNothing) {
  std::vector<float> silence(kRate * 10, 0.0f);
  EXPECT_TRUE(Track(silence).empty());
  std::vector<float> bad(kRate * 10, std::nanf(""));
  EXPECT_TRUE(Track(bad).empty());
  // Bad samples inside music are heard as silence, not as poison for what follows.
  auto signal = ClickTrack(120, 20, 0.25, nullptr);
  for (std::size_t i = kRate * 5; i < kRate * 5 + 100; ++i) signal[i] = std::numeric_limits<float>::infinity();
  EXPECT_GT(Track(signal).size(), 25u);
}

TEST(BeatTracker, ResetStartsTheStreamAgain) {
  const auto signal = ClickTrack(110, 15, 0.5, nullptr);
  BeatTracker tracker({.sampleRate = kRate});
  std::vector<double> first, second;
  tracker.Process(signal, [&](double t) { first.push_back(t); });
  tracker.Reset();
  EXPECT_EQ(tracker.streamTime(), 0);
  tracker.Process(signal, [&](double t) { second.push_back(t); });
  EXPECT_EQ(first, second);
}

TEST(ScoreBeats, MatchesOneToOneInsideTheWindow) {
  struct Case {
    const char* what;
    std::vector<double> reference, detected;
    int matched;
    double f;
  };
  const std::vector<Case> cases = {
      {"exact", {1, 2, 3}, {1, 2, 3}, 3, 1.0},
      {"inside 70 ms", {1, 2, 3}, {1.06, 1.94, 3.0}, 3, 1.0},
      {"outside 70 ms", {1, 2}, {1.08, 2}, 1, 0.5},
      {"two detections near one beat count once", {1, 2}, {0.98, 1.02, 2}, 2, 0.8},
      {"nothing detected", {1, 2}, {}, 0, 0.0},
      {"no reference", {}, {1}, 0, 0.0},
      {"half tempo", {1, 1.5, 2, 2.5}, {1, 2}, 2, 2 * 1.0 * 0.5 / 1.5},
  };
  for (const Case& c : cases) {
    const BeatScore s = ScoreBeats(c.reference, c.detected);
    EXPECT_EQ(s.matched, c.matched) << c.what;
    EXPECT_NEAR(s.fMeasure, c.f, 1e-9) << c.what;
  }
}

TEST(AnalyseClipBeats, HearsTheChannelsMeanAndReportsProgress) {
  std::vector<double> reference;
  const auto mono = ClickTrack(100, 20, 0.5, &reference);
  // Left carries the clicks, right is silent: the mean still has them, at half level.
  std::vector<float> stereo(mono.size() * 2, 0.0f);
  for (std::size_t i = 0; i < mono.size(); ++i) stereo[i * 2] = mono[i];
  std::string error;
  auto clip = AudioClip::Create("clicks", stereo, 2, kRate, &error);
  ASSERT_NE(clip, nullptr) << error;
  std::vector<double> fractions;
  const BeatAnalysis a = AnalyseClipBeats(*clip, [&](double f) {
    fractions.push_back(f);
    return true;
  });
  EXPECT_NEAR(a.seconds, 20, 1e-3);
  ASSERT_FALSE(fractions.empty());
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
  EXPECT_EQ(a.onsets.size(), static_cast<std::size_t>(20 / a.hopSeconds));
  std::erase_if(reference, [](double t) { return t < 4; });
  std::vector<double> late(a.beats);
  std::erase_if(late, [](double t) { return t < 4 - 0.07; });
  EXPECT_GT(ScoreBeats(reference, late).fMeasure, 0.95);
  // Asking to stop ends the run early with what was found.
  const BeatAnalysis stopped = AnalyseClipBeats(*clip, [](double f) { return f < 0.3; });
  EXPECT_LT(stopped.seconds, 10);
}

}  // namespace
}  // namespace engine
