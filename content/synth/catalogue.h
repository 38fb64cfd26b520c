// SPDX-License-Identifier: MIT
// The hand-authored list of Kelvora's original songs: names, musical style, tempo and the
// flags that decide where each song ships (built in, packaged audio, server only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora::content {

enum class Style : std::uint8_t { Pop, House, Ballad, Rock, Swing, DrumBass, Lofi, Latin };
const char* StyleName(Style style);

enum class Region : std::uint8_t { International, Vietnamese };

// Bits of SongRecipe::flags.
enum SongFlag : std::uint32_t {
  kSoftIntro = 1u << 0,    // pads only before the first verse; the level stays silent there
  kTempoChange = 1u << 1,  // switches to `bpm2` at the bridge
  kPackaged = 1u << 2,     // audio ships inside the application's assets
  kShortKeys = 1u << 3,    // built-in level written with the two-character member names
  kPlayWindow = 1u << 4,   // play starts after the intro and stops before the outro
  kServerOnly = 1u << 5,   // not in the SongData asset; only the backend knows it
  kNew = 1u << 6,          // listed among the server's new songs
};

struct SongRecipe {
  std::string id;      // artist_title, derived from the names
  std::string fileId;  // stem of the audio and level files; never empty here
  bool fileIdIsId = false;  // the record's fileId is left empty (the id is used)
  std::string songName;
  std::string singer;
  Region region = Region::International;
  Style style = Style::Pop;
  double bpm = 120;
  double bpm2 = 0;      // tempo after the change, when kTempoChange
  double swing = 0.5;   // where the off-beat eighth falls inside a beat (0.5 = straight)
  std::uint32_t flags = 0;
  std::uint64_t seed = 0;  // derived from the id: the whole song follows from it

  bool Has(SongFlag f) const { return (flags & f) != 0; }
};

// Vietnamese accents removed (đ -> d, Ấ -> A), case and everything else kept: the search
// spelling of a name.
std::string FoldAccents(const std::string& text);
// Lower-case ASCII words joined by hyphens: accents dropped, đ -> d, punctuation removed.
std::string Slugify(const std::string& text);

// Every song, built-in first (international then Vietnamese), then the server-only ones.
// Built once; the order is part of the content.
const std::vector<SongRecipe>& AllSongs();
std::vector<const SongRecipe*> BuiltInSongs();
std::vector<const SongRecipe*> ServerOnlySongs();
const SongRecipe* FindSong(const std::string& id);

// The default id tables the song list falls back on.
struct DefaultTables {
  std::vector<std::string> listSongIds;               // 24 international, then 22 Vietnamese
  std::vector<std::string> listSongIdsDefaultUnlock;  // the first entry of listSongIds
  std::vector<std::string> vietnamese;                // 22 Vietnamese, then 25 international
  std::vector<std::string> english;                   // same as listSongIds
};
DefaultTables BuildDefaultTables();

}  // namespace kelvora::content
