// SPDX-License-Identifier: MIT
// The beat tracker on made-up signals (click tracks, silence, bad samples), its independence from
// how the stream is cut, the one-to-one beat scoring, and the offline run over a clip.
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

TEST(BeatTracker, BeatsDoNotDependOnHowTheStreamIsCut) {
  const auto signal = ClickTrack(128, 20, 0.4, nullptr);
  const auto whole = Track(signal);
  ASSERT_GT(whole.size(), 20u);
  // Game frames at 60 and 30 fps, device buffers, odd sizes and single samples.
  for (std::vector<std::size_t> chunks : std::vector<std::vector<std::size_t>>{{735}, {1470}, {1024}, {1, 7, 4093}}) {
    EXPECT_EQ(Track(signal, chunks), whole) << "chunks of " << chunks.front();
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
