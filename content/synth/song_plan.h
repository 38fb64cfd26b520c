// SPDX-License-Identifier: MIT
// The plan of one song before any sound is made: tempo map, sections, chords and the exact
// time of every beat. Levels are authored from it, the synthesiser renders it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/catalogue.h"

namespace kelvora::content {

// Piecewise-constant tempo. Beats are counted from 0 at `firstBeatTime`.
class TempoMap {
 public:
  TempoMap(double firstBeatTime, double bpm);
  // From `beat` on (later than every earlier change) the tempo is `bpm`.
  void ChangeAt(double beat, double bpm);
  // Seconds on the song's time line of a (fractional) beat position.
  double TimeAt(double beat) const;
  double BpmAt(double beat) const;
  std::size_t changeCount() const { return segments_.size() - 1; }

 private:
  struct Segment {
    double startBeat;
    double startTime;
    double bpm;
  };
  std::vector<Segment> segments_;
};

enum class SectionKind : std::uint8_t { Intro, Verse, Chorus, Bridge, Outro };
const char* SectionName(SectionKind kind);

struct Section {
  SectionKind kind;
  int startBar;
  int bars;
  bool soft = false;  // a soft intro: pads only
};

struct Chord {
  int root;                // semitones above the key's tonic, 0..11
  std::vector<int> tones;  // semitones above the tonic, ascending from root
};

struct SongPlan {
  const SongRecipe* recipe = nullptr;
  TempoMap tempo{0, 120};
  static constexpr int kBeatsPerBar = 4;
  double swing = 0.5;
  int tonic = 57;  // MIDI note of the key's tonic (bass register is an octave lower)
  bool minor = false;
  std::vector<int> scale;  // 7 semitone offsets
  std::vector<Section> sections;
  std::vector<Chord> chords;  // one per bar
  int totalBars = 0;
  double length = 0;  // seconds of audio, the final chord's tail included

  int totalBeats() const { return totalBars * kBeatsPerBar; }
  // Seconds of beat `beat` (0-based over the whole song).
  double BeatTime(int beat) const { return tempo.TimeAt(beat); }
  std::vector<double> BeatTimes() const;
  // Time of a sixteenth step inside a beat, swing applied to the off-beats: step 0 is the
  // beat itself, step 2 the (swung) off-beat eighth.
  double StepTime(int beat, int step) const;
  const Section& SectionAtBar(int bar) const;
};

// Deterministic: the same recipe gives the same plan. The form is the longest that keeps the
// song within `maxSeconds` (the shortest form when none does).
SongPlan PlanSong(const SongRecipe& recipe, double maxSeconds = 100.0);

}  // namespace kelvora::content
