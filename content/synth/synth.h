// SPDX-License-Identifier: MIT
// Renders a song plan to stereo PCM: drums, bass, chords and a lead melody, mixed, with a
// little delay and reverb, and limited so nothing clips.
#pragma once

#include <vector>

#include "synth/song_plan.h"

namespace kelvora::content {

// Parts that can be left out of a render, e.g. to listen to (or measure) the kick alone.
enum Stem : unsigned {
  kStemKick = 1u << 0,
  kStemDrums = 1u << 1,  // every drum but the kick
  kStemBass = 1u << 2,
  kStemChords = 1u << 3,
  kStemLead = 1u << 4,
  kAllStems = 0x1f,
};

struct RenderOptions {
  int sampleRate = 44100;
  unsigned stems = kAllStems;
};

struct RenderedSong {
  int sampleRate = 44100;
  std::vector<float> left, right;  // -1..1, same length
  std::vector<double> kickTimes;   // seconds on the song's time line, ascending
  double seconds() const { return sampleRate ? static_cast<double>(left.size()) / sampleRate : 0; }
};

RenderedSong RenderSong(const SongPlan& plan, const RenderOptions& options = {});

// Short mono effects for the interface, 44.1 kHz: "se_bt", "se_bt_ok", "se_bt_cancel",
// "NewSongUnlock". Empty for an unknown name.
std::vector<float> RenderEffect(const char* name, int sampleRate = 44100);

}  // namespace kelvora::content
