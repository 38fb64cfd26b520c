// SPDX-License-Identifier: MIT
// TMVNoteData: one beat of a level, the moment one ball lands in the ring.
#pragma once

namespace kelvora {

class TMVNoteData {
 public:
  int noteIndex = 0;      // position in the level's list, from 0
  float timePlay = 0.0f;  // seconds on the song's audio time line
  bool isPlayed = false;  // released by the schedule in the current run

  TMVNoteData() = default;
  TMVNoteData(int index, float time) : noteIndex(index), timePlay(time) {}
};

}  // namespace kelvora
