// SPDX-License-Identifier: MIT
// AudioManager2: short sounds from the built-in resources on pools of outputs that grow on
// demand, and optional background music with fades and played ranges. Volumes live in the
// preference store.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/clip_type.h"
#include "core/singleton.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/coroutine.h"
#include "engine/core/object.h"

namespace kelvora {

class AudioManager2 : public SceneSingleton<AudioManager2> {
 public:
  static constexpr float DEFAULT_VOLUME_VALUE = 0.5f;
  // Seconds of each half of the music cross-fade (unscaled time).
  static constexpr float kFadeSeconds = 0.3f;

  engine::Ref<engine::AudioSource> audioSouceMusic;
  std::vector<engine::Ref<engine::AudioSource>> audioSourcesSFX;
  std::vector<engine::Ref<engine::AudioSource>> audioSourcesVoices;
  float music_volume_max = 1.0f;
  int audioSourceSFXMax = 6;
  int audioSourceVoiceMax = 6;

  // Takes the output of its own object as the music channel, adding one when the manager was
  // made on first use (so music works then too), and applies the stored volumes.
  void Awake() override;

  // Stored values (written to the store without saving it; the next save by anyone keeps them).
  float musicVolume() const;
  void musicVolume(float value);
  float sfxVolume() const;
  void sfxVolume(float value);
  float voiceVolume() const;
  void voiceVolume(float value);
  bool bgmISLOOP() const;
  void bgmISLOOP(bool value);
  float AllSoundValue() const;
  void AllSoundValue(float value);

  void PlaySFX(const std::string& trackName, const std::string& _path = "");
  void PlayVoiceClip(const std::string& trackName);
  void PlayBGMusic(const std::string& trackName);
  void SetBGMLoop(bool isLoop);
  // Seconds on the clip's time line.
  void SetBGMLoop(bool isLoop, float loopStart, float loopEnd);
  void PauseBGM();
  void StopBGM();
  std::shared_ptr<engine::AudioClip> GetBgmClip() const;

  void ChangeBGMusicVolume(float value);
  void ChangeSFXVolume(float value);
  void ChangeVoiceVolume(float value);
  void ChangeMasterVolume(float value);
  void MusicOn(bool on);
  void EffectOn(bool on);
  void Mute(bool mute);
  bool IsMute() const;
  void SetAudioSourceSFXMax(int max);
  void SetAudioSourceVoiceMax(int max);

  // `_path` + `audioName` among the built-in resources (`_path` empty: the channel's folder);
  // null when missing.
  std::shared_ptr<engine::AudioClip> GetAudioClipFormResource(ClipType clipType, const std::string& audioName,
                                                              const std::string& _path = "") const;
  // Every clip in the resource folder channel folder + `audioName`, by file name.
  std::vector<std::shared_ptr<engine::AudioClip>> GetAllAudioClipFormResource(ClipType clipType,
                                                                              const std::string& audioName) const;
  static std::string GetPathClip(ClipType clipType);

 private:
  // The output that plays the next sound of a pool: a free one, a new one, or the first.
  engine::AudioSource* TakeOutput(std::vector<engine::Ref<engine::AudioSource>>& pool, int max, float volume);
  engine::Coroutine FadeToClip(std::shared_ptr<engine::AudioClip> clip);
  engine::Coroutine PlayRange(bool isLoop, float loopStart, float loopEnd);
  float FullMusicVolume() const { return musicVolume() * music_volume_max; }

  engine::CoroutineId rangeRoutine_ = 0;
  engine::CoroutineId fadeRoutine_ = 0;
  // What un-muting restores: the volumes held just before the mute.
  struct Held {
    float music, sfx, voice;
  };
  std::unique_ptr<Held> beforeMute_;
};

}  // namespace kelvora
