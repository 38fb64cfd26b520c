// SPDX-License-Identifier: MIT
// The beat tracker on made-up signals (click tracks, ambiguous drum loops, music ending in
// silence, bad samples), its independence from how the stream is cut, the one-to-one beat
// scoring, and the offline run over a clip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/analysis/beat_tracker.h"
#include "engine/audio/audio_clip.h"
#include "support/result_assertions.h"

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

// A drum loop from step patterns over a bar (four beats, or as many steps as the patterns
// hold): a low kick (falling sine), a bright noise hit (snare, rim or clap) and short hats;
// sixteenths, or triplets for a shuffle.
struct Groove {
  const char* kick;
  const char* hit;
  const char* hat;
  float hitGain = 0.6f, hatGain = 0.25f;
  int stepsPerBeat = 4;
};
std::vector<float> DrumLoop(const Groove& g, double bpm, double seconds, double firstBeat, std::vector<double>* beats) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-1, 1);
  const double step = 60.0 / bpm / g.stepsPerBeat;
  auto add = [&](double t, int length, auto&& sample) {
    const auto at = static_cast<std::size_t>(t * kRate);
    for (int k = 0; k < length && at + k < out.size(); ++k) out[at + k] += sample(k);
  };
  for (int n = 0; firstBeat + n * step < seconds; ++n) {
    const double t = firstBeat + n * step;
    if (n % g.stepsPerBeat == 0 && beats) beats->push_back(t);
    const int s = n % static_cast<int>(std::strlen(g.kick));
    // X accented, x struck, anything else a rest.
    auto level = [](char c) { return c == 'X' ? 2.0f : c == 'x' ? 1.0f : 0.0f; };
    if (const float kick = level(g.kick[s]); kick > 0)
      add(t, kRate / 4, [&](int k) {
        const double u = static_cast<double>(k) / kRate;
        return kick * 0.9f * static_cast<float>(std::sin(2 * 3.14159 * (45 * u + 2.0 * (1 - std::exp(-u / 0.03)))) * std::exp(-u / 0.15));
      });
    if (const float hit = level(g.hit[s]); hit > 0)
      add(t, kRate / 8, [&](int k) { return hit * g.hitGain * noise(rng) * std::exp(-k / 1500.0f); });
    if (const float hat = level(g.hat[s]); hat > 0)
      add(t, kRate / 40, [&](int k) { return hat * g.hatGain * noise(rng) * std::exp(-k / 200.0f); });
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
  auto made = AudioClip::Create("clicks", stereo, 2, kRate);
  ASSERT_TRUE(Succeeded(made));
  const std::shared_ptr<AudioClip> clip = *made;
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

// The look-ahead tracker of the authoring tools, over whole clips.
BeatAnalysis LookAhead(const std::vector<float>& mono) {
  auto clip = AudioClip::Create("test", mono, 1, kRate);
  EXPECT_TRUE(Succeeded(clip));
  return clip ? AnalyseClipBeats(**clip) : BeatAnalysis{};
}

// Kick-like thumps and a bright hit on every other beat, the tempo gliding from `bpm0` to `bpm1`.
std::vector<float> TempoRamp(double bpm0, double bpm1, double seconds, std::vector<double>* beats) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-1, 1);
  double t = 0.3;
  for (int n = 0; t < seconds - 0.5; ++n) {
    beats->push_back(t);
    const auto at = static_cast<std::size_t>(t * kRate);
    for (std::size_t k = 0; k < kRate / 5 && at + k < out.size(); ++k) {
      const double u = static_cast<double>(k) / kRate;
      out[at + k] += 0.8f * static_cast<float>(std::sin(2 * 3.14159 * 55 * u) * std::exp(-u / 0.08));
      if (n % 2) out[at + k] += 0.4f * noise(rng) * std::exp(-static_cast<float>(k) / 1200.0f);
    }
    t += 60.0 / (bpm0 + (bpm1 - bpm0) * t / seconds);
  }
  return out;
}

TEST(LookAheadBeats, FollowsClickTracksAndTempoChangesFromTheFirstBeat) {
  for (double bpm : {72.0, 96.0, 120.0, 140.0, 170.0}) {
    std::vector<double> reference;
    const auto a = LookAhead(ClickTrack(bpm, 30, 0.25, &reference));
    // With the whole clip at hand there is no time spent finding the tempo.
    EXPECT_GT(ScoreBeats(reference, a.beats).fMeasure, 0.97) << bpm << " BPM";
    EXPECT_NEAR(a.tempo, bpm, bpm * 0.02);
    EXPECT_GT(a.confidence, 0.9) << bpm << " BPM";
  }
  for (auto [from, to] : {std::pair{120.0, 140.0}, std::pair{132.0, 104.0}}) {
    std::vector<double> reference;
    const auto a = LookAhead(TempoRamp(from, to, 40, &reference));
    EXPECT_GT(ScoreBeats(reference, a.beats).fMeasure, 0.95) << from << " to " << to << " BPM";
  }
}

TEST(LookAheadBeats, FindsTheBeatOfAmbiguousGrooves) {
  struct Case {
    const char* what;
    Groove groove;
    double bpm;
  };
  const std::vector<Case> cases = {
      {"tresillo over four on the floor", {"x...x...x...x...", "x..x..x.x..x..x.", "................"}, 114},
      {"off-beat rims", {"x...x...x...x...", "..x...x...x...x.", "x.x.x.x.x.x.x.x.", 0.9f, 0.3f}, 100},
      // Kicks pushed a sixteenth ahead of three beats in four: only the snare on two and four
      // and the downbeat's kick tell where the beat is.
      {"kicks pushed ahead of the beat", {"x..x...x.......x", "....x.......x...", "x.x.x.x.x.x.x.x."}, 104},
      // A shuffle with the kick on every swung eighth, struck harder than the beat it leads into.
      {"kick on the swung eighths", {"..x..x..x..x", "x..x..x..x..", "x..x..x..x..", 0.5f, 0.25f, 3}, 120},
      // A shuffle whose kick is only on the swung eighths, the beat marked by quiet hats and a
      // soft snare on two and four: the kick is far the strongest, yet it leads into the beat.
      {"shuffle with the kick off the beat", {"..x..x..x..x", "...x.....x..", "x..x..x..x..", 0.2f, 0.12f, 3}, 112},
      // A one drop: kick and rim together on three only, hats off the beat, even enough to pass
      // for beats at twice the tempo.
      {"one drop", {"........x.......", "........x.......", "..x...x...x...x.", 0.5f, 0.3f}, 76},
      // Rock at 172 BPM, its kick driving eighths through the second half of the bar: its slower
      // reading's halves are not even enough on their own to split it, but kick and snare take
      // turns from beat to beat only at the faster one.
      {"fast backbeat over a driving kick", {"x...xxxx", "..x...x.", "xxxxxxxx", 0.6f, 0.25f, 2}, 172},
      // Rock at 150 BPM with a heavy snare and quiet hats: its slower reading's halves are even
      // enough to keep a fast path, kick and snare take turns only at the faster one, and
      // nothing but the hats sounds between the faster beats, with no kick under them.
      {"brisk rock with quiet hats", {"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", 3.0f, 0.1f}, 150},
      // A fast waltz, its downbeat accented every fourth bar: at half its tempo the downbeat
      // falls on the beat and the half-beat in turn, and no backbeat tells the octave.
      {"fast waltz", {"X..x..x..x..", ".xx.xx.xx.xx", "xxxxxxxxxxxx", 0.3f, 0.2f, 1}, 176},
  };
  for (const Case& c : cases) {
    std::vector<double> reference;
    const auto a = LookAhead(DrumLoop(c.groove, c.bpm, 30, 0.3, &reference));
    EXPECT_NEAR(a.tempo, c.bpm, c.bpm * 0.02) << c.what;
    EXPECT_GT(ScoreBeats(reference, a.beats).fMeasure, 0.95) << c.what;
  }
}

TEST(LookAheadBeats, CarriesTheBeatThroughASparsePassageAndStopsWithTheMusic) {
  // Twelve seconds of groove, six of a held chord alone, twelve of groove again on the same grid,
  // then silence.
  std::vector<double> reference;
  const Groove rock{"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."};
  auto signal = DrumLoop(rock, 110, 30, 0.2, &reference);
  for (std::size_t i = 12 * kRate; i < 18 * kRate; ++i) signal[i] = 0.05f * std::sin(2 * 3.14159f * 196 * i / kRate);
  signal.resize(static_cast<std::size_t>(40 * kRate), 0.0f);
  const auto a = LookAhead(signal);
  EXPECT_GT(ScoreBeats(reference, a.beats).fMeasure, 0.95);
  std::vector<double> gap, gapReference;
  for (double t : a.beats)
    if (t > 12.5 && t < 17.5) gap.push_back(t);
  for (double t : reference)
    if (t > 12.5 && t < 17.5) gapReference.push_back(t);
  EXPECT_GT(ScoreBeats(gapReference, gap).fMeasure, 0.9) << gap.size() << " beats in the gap";
  ASSERT_FALSE(a.beats.empty());
  EXPECT_LT(a.beats.back(), 31.0);
  // Beats carried through the passage have no onset under them: the level is less certain.
  EXPECT_LT(a.confidence, 0.9);
}

TEST(LookAheadBeats, SilenceAndNothingHaveNoBeats) {
  EXPECT_TRUE(LookAhead(std::vector<float>(kRate * 5, 0.0f)).beats.empty());
  EXPECT_TRUE(LookAhead(std::vector<float>(100, 0.3f)).beats.empty());
}

TEST(ScoreBeats, LeadInAndMetricalLevels) {
  std::vector<double> reference;
  for (double t = 0; t < 30; t += 0.5) reference.push_back(t);
  auto shifted = [&](double by, int every) {
    std::vector<double> out;
    for (std::size_t i = 0; i < reference.size(); i += every) out.push_back(reference[i] + by);
    return out;
  };
  std::vector<double> doubled;
  for (double t = 0; t < 30; t += 0.25) doubled.push_back(t);
  struct Case {
    const char* what;
    std::vector<double> detected;
    double f, anyLevel;
  };
  const std::vector<Case> cases = {
      {"on the beat", reference, 1, 1},
      {"on the off-beat", shifted(0.25, 1), 0, 1},
      {"half tempo", shifted(0, 2), 2 * 0.5 / 1.5, 1},
      {"half tempo on the other beats", shifted(0.5, 2), 2 * 0.5 / 1.5, 1},
      {"double tempo", doubled, 2 * 0.5 / 1.5, 1},
      {"a third of a beat late", shifted(0.5 / 3, 1), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ScoreBeatsAfterLeadIn(reference, c.detected).fMeasure, c.f, 0.02) << c.what;
    EXPECT_NEAR(AnyMetricalLevelF(reference, c.detected), c.anyLevel, 0.02) << c.what;
  }
  // The first five seconds are left out of both lists: beats missing there cost nothing.
  std::vector<double> late(reference);
  std::erase_if(late, [](double t) { return t < 5; });
  EXPECT_DOUBLE_EQ(ScoreBeatsAfterLeadIn(reference, late).fMeasure, 1.0);
  EXPECT_LT(ScoreBeats(reference, late).fMeasure, 0.95);
}

}  // namespace
}  // namespace engine
