// SPDX-License-Identifier: MIT
// SoundData: the resource folders of the audio manager's channels and its preference keys.
#pragma once

namespace kelvora {

class SoundData {
 public:
  static constexpr const char* BgmPath = "Audio/";
  static constexpr const char* SfxPath = "Audio/";
  static constexpr const char* VoicePath = "Audio/";

  static constexpr const char* MUSIC_VOLUME_KEY = "MUSIC_VOLUME_KEY";
  static constexpr const char* SFX_VOLUME_KEY = "SFX_VOLUME_KEY";
  static constexpr const char* VOICES_VOLUME_KEY = "VOICES_VOLUME_KEY";
  // A float: 1 on, anything else off.
  static constexpr const char* BGM_ISLOOP_KEY = "BGM_ISLOOP_KEY";
  static constexpr const char* ALL_SOUND_KEY = "ALL_SOUND_KEY";
};

}  // namespace kelvora
