// SPDX-License-Identifier: MIT
// Writes the whole generated content tree: the SongData asset, default id tables, built-in
// levels, packaged audio, sound effects, singer pictures and the backend's seed.
#pragma once

#include <string>
#include <vector>

#include "synth/media.h"

namespace kelvora::content {

// File names inside the output folder.
inline constexpr const char* kSongDataFile = "SongData.json";
inline constexpr const char* kSongListsFile = "SongLists.json";
inline constexpr const char* kServerSeedDir = "server-seed";

// The "SongData" asset: {"listSong": [Song records in the game's field order]}.
std::string SongDataJson();
// {"listSongIds", "listSongIdsDefaultUnlock", "listSongIdsByCountry": {"Vietnamese", "English"}}.
std::string SongListsJson();
// Every song's description for the backend (built-in and server-only), as the server's
// import folder takes it: an array in catalogue order; levels there are named by song id.
std::string ServerSongsJson();
// {"version", "all", "new"}: the backend's song list.
std::string ServerListsJson();
inline constexpr int kServerListVersion = 7;

struct BuildOptions {
  std::string outDir;
  std::string only;  // one song id: just its level and audio (plus the tables)
  int threads = 0;   // 0 = the machine's cores
  Mp3Settings mp3;
};

struct BuildReport {
  int songsRendered = 0;
  double audioSeconds = 0;  // total length of the songs rendered
  std::vector<std::string> files;  // written, relative to outDir, sorted
};

// Empty on success, else the first failure. Output is byte-identical for the same sources.
std::string BuildContent(const BuildOptions& options, BuildReport* report);

}  // namespace kelvora::content
