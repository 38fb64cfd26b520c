// SPDX-License-Identifier: MIT
// Song form and harmony chosen per style from the song's seed.
#include "synth/song_plan.h"

#include <algorithm>
#include <cmath>

#include "synth/rng.h"

namespace kelvora::content {

// Turns a song recipe into a timed plan: harmony and key are drawn from the seed, the longest form
// that fits the time limit is laid out in bars, and each bar gets a chord. Times come from a tempo
// map whose segments stay sorted and remember their start time, so a beat converts to seconds
// through one segment. The random draws share one generator, so adding or reordering a draw can
// change the plan for the same seed.
TempoMap::TempoMap(double firstBeatTime, double bpm) { segments_.push_back({0, firstBeatTime, bpm}); }

void TempoMap::ChangeAt(double beat, double bpm) {
  const Segment& last = segments_.back();
  // Changes at or before the last segment's start are ignored, which keeps the segments sorted as
  // TimeAt's binary search needs.
  if (beat <= last.startBeat) return;
  // The start time is computed from the earlier segments, so time does not jump: from 0.25 s at
  // 120 bpm, a change at beat 8 starts at 4.25 s.
  segments_.push_back({beat, TimeAt(beat), bpm});
}

double TempoMap::TimeAt(double beat) const {
  // Finds the first segment that starts after the beat; the one before it applies, and a negative
  // beat extrapolates backwards from the first.
  auto it = std::upper_bound(segments_.begin(), segments_.end(), beat,
                             [](double b, const Segment& s) { return b < s.startBeat; });
  const Segment& s = it == segments_.begin() ? segments_.front() : *(it - 1);
  return s.startTime + (beat - s.startBeat) * 60.0 / s.bpm;
}

double TempoMap::BpmAt(double beat) const {
  double bpm = segments_.front().bpm;
  for (const Segment& s : segments_)
    if (s.startBeat <= beat) bpm = s.bpm;
  return bpm;
}

const char* SectionName(SectionKind kind) {
  switch (kind) {
    case SectionKind::Intro: return "intro";
    case SectionKind::Verse: return "verse";
    case SectionKind::Chorus: return "chorus";
    case SectionKind::Bridge: return "bridge";
    case SectionKind::Outro: return "outro";
  }
  return "verse";
}

std::vector<double> SongPlan::BeatTimes() const {
  std::vector<double> out;
  out.reserve(totalBeats());
  for (int b = 0; b < totalBeats(); ++b) out.push_back(BeatTime(b));
  return out;
}

double SongPlan::StepTime(int beat, int step) const {
  // Straight sixteenths at 0, 1/4, 1/2, 3/4; swing moves the off-beat eighth to `swing` and the
  // sixteenths around it proportionally.
  static constexpr double kHalf[] = {0.0, 0.5, 1.0, 1.5};
  // The low two bits of the step select the position, so step 4 means the same beat again, not the
  // next. With swing 0.6 the four steps fall at 0, 0.3, 0.6 and 0.8 of the beat.
  const double f = kHalf[step & 3];
  const double frac = f <= 1.0 ? f * swing : swing + (f - 1.0) * (1.0 - swing);
  return tempo.TimeAt(beat + frac);
}

const Section& SongPlan::SectionAtBar(int bar) const {
  for (const Section& s : sections)
    if (bar >= s.startBar && bar < s.startBar + s.bars) return s;
  // Bars outside the form get the last section; the list must not be empty.
  return sections.back();
}

namespace {

constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10};

struct Harmony {
  bool minor;
  bool sevenths;
  std::vector<std::vector<int>> verse;   // progressions of scale degrees, one per bar
  std::vector<std::vector<int>> chorus;
};

// House and Rock draw from the generator here, which shifts the draws that follow. Each
// progression has four entries, and the melody's phrase reuse relies on that length.
Harmony HarmonyOf(Style style, Rng& rng) {
  switch (style) {
    case Style::Pop:
      return {false, false, {{0, 4, 5, 3}, {0, 5, 3, 4}, {5, 3, 0, 4}}, {{3, 4, 5, 0}, {5, 3, 0, 4}, {0, 4, 5, 3}}};
    case Style::House:
      return {true, rng.Chance(0.5), {{0, 5, 2, 6}, {0, 3, 5, 6}}, {{5, 6, 0, 0}, {3, 4, 0, 5}, {5, 2, 6, 0}}};
    case Style::Ballad:
      return {false, true, {{0, 5, 3, 4}, {0, 2, 3, 4}, {0, 4, 5, 2}}, {{3, 4, 2, 5}, {3, 0, 4, 5}, {3, 4, 0, 0}}};
    case Style::Rock:
      return {rng.Chance(0.5), false, {{0, 6, 3, 0}, {0, 3, 4, 3}, {0, 5, 6, 0}}, {{5, 6, 0, 0}, {3, 4, 0, 6}, {0, 6, 5, 4}}};
    case Style::Swing:
      return {false, true, {{1, 4, 0, 5}, {0, 5, 1, 4}}, {{3, 4, 2, 5}, {1, 4, 0, 0}}};
    case Style::DrumBass:
      return {true, false, {{0, 5, 3, 4}, {0, 3, 6, 5}}, {{5, 6, 0, 0}, {0, 5, 2, 6}}};
    case Style::Lofi:
      return {false, true, {{3, 2, 1, 0}, {1, 4, 0, 5}, {0, 5, 1, 4}}, {{3, 4, 2, 5}, {1, 4, 0, 0}}};
    case Style::Latin:
      return {true, false, {{0, 5, 2, 6}, {0, 3, 6, 2}}, {{0, 5, 2, 6}, {5, 6, 0, 4}}};
  }
  return {false, false, {{0, 4, 5, 3}}, {{5, 3, 0, 4}}};
}

// Stacks thirds on a degree counted from 0, adding an octave past the seventh degree so the tones
// ascend: degree 4 in major gives root 7 and tones 7, 11, 14, plus 17 with the seventh.
Chord MakeChord(const int* scale, int degree, bool seventh) {
  Chord c;
  auto tone = [&](int d) { return scale[d % 7] + 12 * (d / 7); };
  c.root = scale[degree % 7];
  c.tones = {tone(degree), tone(degree + 2), tone(degree + 4)};
  if (seventh) c.tones.push_back(tone(degree + 6));
  return c;
}

std::vector<Section> Form(const SongRecipe& recipe, int unit, bool full) {
  std::vector<Section> out;
  int bar = 0;
  auto add = [&](SectionKind k, int bars, bool soft = false) {
    out.push_back({k, bar, bars, soft});
    bar += bars;
  };
  add(SectionKind::Intro, 4, recipe.Has(kSoftIntro));
  add(SectionKind::Verse, unit);
  add(SectionKind::Chorus, unit);
  if (full) {
    add(SectionKind::Verse, unit);
    add(SectionKind::Chorus, unit);
  }
  add(SectionKind::Bridge, 4);
  add(SectionKind::Chorus, unit);
  add(SectionKind::Outro, 2);
  return out;
}

}  // namespace

SongPlan PlanSong(const SongRecipe& recipe, double maxSeconds) {
  Rng rng(recipe.seed);
  SongPlan plan;
  // The plan keeps a pointer to the recipe, which must outlive it.
  plan.recipe = &recipe;
  plan.swing = recipe.swing;

  Harmony h = HarmonyOf(recipe.style, rng);
  plan.minor = h.minor;
  const int* scale = h.minor ? kMinor : kMajor;
  plan.scale.assign(scale, scale + 7);
  plan.tonic = 52 + static_cast<int>(rng.Below(8));  // E3..B3

  // Longest form that fits: two verses with 8-bar sections, then one verse,
  // then 4-bar sections.
  struct Candidate {
    int unit;
    bool full;
  };
  // Tried from longest to shortest: 50, 34, 30 and 22 bars. At a steady 120 bpm and a limit of 100
  // s, 50 bars end at 100.25 s, so the 34-bar form is taken.
  const Candidate candidates[] = {{8, true}, {8, false}, {4, true}, {4, false}};
  constexpr double kLeadIn = 0.25;  // silence before the first beat
  for (const Candidate& c : candidates) {
    plan.sections = Form(recipe, c.unit, c.full);
    plan.totalBars = plan.sections.back().startBar + plan.sections.back().bars;
    // Rebuilt for each candidate, because the bar where the bridge starts, and the tempo may
    // change, depends on the form.
    plan.tempo = TempoMap(kLeadIn, recipe.bpm);
    if (recipe.Has(kTempoChange) && recipe.bpm2 > 0) {
      for (const Section& s : plan.sections)
        if (s.kind == SectionKind::Bridge) plan.tempo.ChangeAt(s.startBar * SongPlan::kBeatsPerBar, recipe.bpm2);
    }
    if (plan.tempo.TimeAt(plan.totalBeats()) <= maxSeconds) break;
  }
  // The last beat is a held final chord; let it ring.
  plan.length = plan.tempo.TimeAt(plan.totalBeats()) + 1.5;

  const auto& verseProg = h.verse[rng.Below(h.verse.size())];
  const auto& chorusProg = h.chorus[rng.Below(h.chorus.size())];
  plan.chords.resize(plan.totalBars);
  for (const Section& s : plan.sections) {
    const auto& prog = (s.kind == SectionKind::Chorus || s.kind == SectionKind::Bridge) ? chorusProg : verseProg;
    for (int i = 0; i < s.bars; ++i) {
      int degree = prog[i % prog.size()];
      // The bridge enters the chorus progression two bars in: 3, 4, 5, 0 becomes 5, 0, 3, 4.
      if (s.kind == SectionKind::Bridge) degree = prog[(i + 2) % prog.size()];
      // Sections end on the tonic so the form is heard.
      if (s.kind == SectionKind::Outro && i == s.bars - 1) degree = 0;
      plan.chords[s.startBar + i] = MakeChord(scale, degree, h.sevenths);
    }
  }
  return plan;
}

}  // namespace kelvora::content
