// SPDX-License-Identifier: MIT
// AudioSource: the component that plays a clip through the mixer — play,
// pause, stop, volume, loop, one-shots, the playback position (read from the
// device clock, settable, continuous across pause and resume) and a
// scheduled end on the device's time line.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"

namespace engine {

class AudioSystem;

class AudioSource final : public Component {
 public:
  AudioSource() = default;
  ~AudioSource() override;

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // Stops what plays and rewinds to the clip's start.
  void SetClip(std::shared_ptr<AudioClip> clip);

  // Plays from the current position: after Pause this resumes where it
  // stopped; while playing it changes nothing. Without a clip, nothing plays.
  void Play();
  // Keeps the position; Play or UnPause continues from it.
  void Pause();
  void UnPause();
  // Stops and rewinds to 0 (one-shots stop too).
  void Stop();
  // Plays `clip` once on top of whatever this source plays, at volume ×
  // volumeScale; paused and stopped with the source.
  void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);

  // Playing and not paused, or a one-shot still sounding.
  bool isPlaying() const;

  // 0 to 1.
  float volume() const { return volume_; }
  void SetVolume(float volume);
  bool loop() const { return loop_; }
  void SetLoop(bool loop);
  // A muted source keeps its position moving.
  bool mute() const { return mute_; }
  void SetMute(bool mute);

  // Seconds on the clip's time line; 0 without a clip. Setting clamps to the
  // clip's length. The position starts over at 0 when a clip ends unlooped.
  double time() const;
  void SetTime(double seconds);
  // The same in frames of the clip.
  std::int64_t timeSamples() const;
  void SetTimeSamples(std::int64_t frames);

  // Stops the source when the device clock (AudioSystem::dspTime) reaches
  // `dspTime`, to the sample.
  void SetScheduledEndTime(double dspTime);

  void OnDisable() override;
  void OnDestroy() override;

 private:
  AudioSystem* System() const;
  std::uint32_t Voice() const;
  void ReleaseVoice();

  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1.0f;
  bool loop_ = false;
  bool mute_ = false;
  mutable std::uint32_t voice_ = 0;
  mutable std::uint64_t runtimeGeneration_ = 0;
  mutable bool warnedNoSystem_ = false;
};

}  // namespace engine
