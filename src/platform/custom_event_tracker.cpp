// SPDX-License-Identifier: MIT
// CustomEventTracker over the analytics stand-in's engine events.
#include "platform/custom_event_tracker.h"

#include "sdk/sdk_services.h"

namespace kelvora {

void CustomEventTracker::TrackListSongVersion(int version) {
  sdk::SdkServices::Get().analytics().CustomEvent("list_song_version", {{"version", version}});
}

void CustomEventTracker::TrackListSongVersionDefault(int version) { TrackListSongVersion(version); }

void CustomEventTracker::TrackLevelStart(const std::string& songName, int levelIndex) {
  sdk::SdkServices::Get().analytics().LevelStart(songName, levelIndex);
}

void CustomEventTracker::TrackLevelComplete(const std::string& songName, int levelIndex) {
  sdk::SdkServices::Get().analytics().LevelComplete(songName, levelIndex);
}

void CustomEventTracker::TrackLevelFail(const std::string& songName, int levelIndex) {
  sdk::SdkServices::Get().analytics().LevelFail(songName, levelIndex);
}

}  // namespace kelvora
