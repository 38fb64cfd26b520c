// SPDX-License-Identifier: MIT
// Built-in levels authored from a song's exact beat grid, and the song's play window.
#pragma once

#include <string>
#include <vector>

#include "synth/song_plan.h"

namespace kelvora::content {

struct PlayWindow {
  double timeStart = 0;  // seconds; 0 = from the start of the audio
  double timeEnd = 0;    // seconds; 0 = to the end of the audio
};
PlayWindow PlayWindowOf(const SongPlan& plan);

struct AuthoredLevel {
  std::string songName, singer;
  double startTime = 0, endTime = 0;  // the song's play window
  std::vector<double> notes;          // seconds on the song's time line, ascending
};

// Shortest gap between two notes: the ring needs time to slide between lanes.
inline constexpr double kMinNoteGap = 0.3;

// Notes on a subset of the beats: none in a soft intro or outside the play window, sparse in
// verses and bridges, denser in choruses; slow straight songs add off-beats in choruses.
AuthoredLevel AuthorLevel(const SongPlan& plan);

// The level file: long member names, or the two-character keys.
std::string LevelToJson(const AuthoredLevel& level, bool shortKeys);

// Seconds rounded to 0.1 ms, as written to files.
double RoundTime(double seconds);

}  // namespace kelvora::content
