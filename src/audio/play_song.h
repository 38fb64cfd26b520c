// SPDX-License-Identifier: MIT
// PlaySong: the home scene's song preview on the shared song output — play a song (loading it
// unless it is the one loaded), resume it, pause it.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace kelvora {

class PlaySong final : public engine::Component {
 public:
  // The component created last; empty once it is gone.
  static engine::Ref<PlaySong> Instance;
  // The song last loaded for preview; empty at first.
  std::string songID;

  // Registers this component and plays the last played song.
  void Awake() override;
  void OnDestroy() override;

  void PlaySongByID(const std::string& songID);
  void OnLoadMusicCompleted();
  void Pause();
};

}  // namespace kelvora
