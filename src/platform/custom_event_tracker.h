// SPDX-License-Identifier: MIT
// CustomEventTracker: song-list and level events for the engine's analytics service.
#pragma once

#include <string>

#include "core/singleton.h"

namespace kelvora {

class CustomEventTracker : public Singleton<CustomEventTracker> {
 public:
  // Custom event "list_song_version" with {"version": version}.
  void TrackListSongVersion(int version);
  void TrackListSongVersionDefault(int version);
  // The standard level events, the song name as the level name.
  void TrackLevelStart(const std::string& songName, int levelIndex);
  void TrackLevelComplete(const std::string& songName, int levelIndex);
  void TrackLevelFail(const std::string& songName, int levelIndex);
};

}  // namespace kelvora
