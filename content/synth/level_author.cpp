// SPDX-License-Identifier: MIT
// Level authoring rules per section.
#include "synth/level_author.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "synth/rng.h"

namespace kelvora::content {

// Turns a song plan into the playable part of the song and a list of note times, then into level
// JSON. AuthorLevel gets the window from PlayWindowOf, walks the bars in order, picks a beat mask
// by section and tempo, and passes each candidate time through one filter. Times are rounded here
// so that files and comparisons use the same values.
double RoundTime(double seconds) { return std::round(seconds * 10000.0) / 10000.0; }

PlayWindow PlayWindowOf(const SongPlan& plan) {
  PlayWindow w;
  if (!plan.recipe->Has(kPlayWindow)) return w;
  // From two beats before the first verse to one beat into the outro.
  for (const Section& s : plan.sections) {
    // The zero test keeps the first verse only. With four beats to a bar, a verse at bar 8 starts
    // the window at beat 30.
    if (s.kind == SectionKind::Verse && w.timeStart == 0)
      w.timeStart = RoundTime(plan.BeatTime(s.startBar * 4 - 2));
    if (s.kind == SectionKind::Outro) w.timeEnd = RoundTime(plan.BeatTime(s.startBar * 4 + 1));
  }
  return w;
}

AuthoredLevel AuthorLevel(const SongPlan& plan) {
  const SongRecipe& recipe = *plan.recipe;
  AuthoredLevel level;
  level.songName = recipe.songName;
  level.singer = recipe.singer;
  const PlayWindow w = PlayWindowOf(plan);
  level.startTime = w.timeStart;
  level.endTime = w.timeEnd;
  // Seeded from the recipe, so the same plan gives the same notes. An added or removed draw shifts
  // the later patterns.
  Rng rng(recipe.seed ^ 0x1e7e1ull);

  // Beat masks, bit 3 = beat 1 of the bar.
  static constexpr unsigned kVerse[] = {0b1010, 0b1011, 0b1001, 0b1101, 0b1010, 0b1110};
  static constexpr unsigned kVerseFast[] = {0b1010, 0b1000, 0b1010, 0b1001};
  static constexpr unsigned kChorusFast[] = {0b1011, 0b1101, 0b1110, 0b1011};
  // Candidates must arrive in ascending order, since the gap is measured from the last note kept.
  // The window includes its start and excludes its end.
  auto add = [&](double t) {
    if (w.timeStart > 0 && t < w.timeStart) return;
    if (w.timeEnd > 0 && t >= w.timeEnd) return;
    if (!level.notes.empty() && t - level.notes.back() < kMinNoteGap) return;
    level.notes.push_back(RoundTime(t));
  };
  // Off-beats only where the gap on both sides stays playable and the beat is straight.
  const bool offBeats = plan.swing == 0.5;
  for (int bar = 0; bar < plan.totalBars; ++bar) {
    const Section& s = plan.SectionAtBar(bar);
    const int i = bar - s.startBar;
    const double bpm = plan.tempo.BpmAt(bar * 4);
    const bool fast = bpm >= 150;
    unsigned mask = 0;
    bool extra = false;
    switch (s.kind) {
      case SectionKind::Intro:
        // In an 8-bar intro that is not soft, bars 0 to 3 stay empty and bars 4 to 7 use beats 1
        // and 3.
        mask = s.soft || i < s.bars / 2 ? 0 : 0b1010;
        break;
      case SectionKind::Verse:
        mask = fast ? kVerseFast[rng.Below(4)] : kVerse[rng.Below(6)];
        break;
      case SectionKind::Chorus:
        mask = fast ? kChorusFast[rng.Below(4)] : 0b1111;
        // At 80 BPM half a beat is 0.375 s and fits; at 120 it is 0.25 s, under kMinNoteGap, so
        // add drops the off-beat.
        extra = offBeats && !fast && i % 2 == 1;
        break;
      case SectionKind::Bridge:
        mask = i % 2 == 0 ? 0b1010 : 0b1000;
        break;
      case SectionKind::Outro:
        mask = 0b1000;
        break;
    }
    for (int beat = 0; beat < 4; ++beat) {
      // 0b1010 matches 8 >> 0 and 8 >> 2, giving beats 1 and 3.
      if (mask & (8u >> beat)) add(plan.BeatTime(bar * 4 + beat));
      // The "and" after beats 2 and 4 pushes the chorus along.
      if (extra && (beat == 1 || beat == 3)) add(plan.StepTime(bar * 4 + beat, 2));
    }
  }
  return level;
}

std::string LevelToJson(const AuthoredLevel& level, bool shortKeys) {
  nlohmann::ordered_json j;
  j[shortKeys ? "b1" : "songName"] = level.songName;
  j[shortKeys ? "a1" : "singer"] = level.singer;
  j[shortKeys ? "q1" : "start_time"] = level.startTime;
  j[shortKeys ? "t1" : "end_time"] = level.endTime;
  j[shortKeys ? "e1" : "num_note"] = level.notes.size();
  j[shortKeys ? "o1" : "notes"] = level.notes;
  return j.dump() + "\n";
}

}  // namespace kelvora::content
