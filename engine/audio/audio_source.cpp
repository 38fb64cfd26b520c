// SPDX-License-Identifier: MIT
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_system.h"
#include "engine/audio/detail/mixer.h"
#include "engine/core/debug.h"

namespace engine {

AudioSource::~AudioSource() { ReleaseVoice(); }

AudioSystem* AudioSource::System() const {
  AudioSystem* system = AudioSystem::Current();
  if (!system && !warnedNoSystem_) {
    warnedNoSystem_ = true;
    Debug::LogWarning("AudioSource without an audio system in this runtime: nothing plays");
  }
  return system;
}

// The mixer voice is made on first use, so a source works before Awake
// (an inactive object) and settings made before then are carried over.
std::uint32_t AudioSource::Voice() const {
  AudioSystem* system = System();
  if (!system) return 0;
  Runtime* rt = Runtime::Current();
  if (voice_ == 0 || runtimeGeneration_ != rt->generation()) {
    auto& m = system->mixer();
    voice_ = m.CreateVoice();
    runtimeGeneration_ = rt->generation();
    m.SetClip(voice_, clip_);
    m.SetVolume(voice_, volume_);
    m.SetLoop(voice_, loop_);
    m.SetMute(voice_, mute_);
  }
  return voice_;
}

void AudioSource::ReleaseVoice() {
  if (voice_ == 0) return;
  Runtime* rt = Runtime::Current();
  if (rt && rt->generation() == runtimeGeneration_) {
    if (auto* system = rt->GetService<AudioSystem>()) system->mixer().DestroyVoice(voice_);
  }
  voice_ = 0;
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  clip_ = std::move(clip);
  if (auto v = Voice()) System()->mixer().SetClip(v, clip_);
}

void AudioSource::Play() {
  if (!clip_) {
    Debug::LogWarning("AudioSource on '" + name() + "' has no clip to play");
    return;
  }
  if (auto v = Voice()) System()->mixer().Play(v);
}

void AudioSource::Pause() {
  if (auto v = Voice()) {
    AudioSystem* s = System();
    s->mixer().Pause(v, s->deviceFramePosition());
  }
}

void AudioSource::UnPause() {
  if (auto v = Voice(); v && clip_) System()->mixer().Play(v);
}

void AudioSource::Stop() {
  if (auto v = Voice()) System()->mixer().Stop(v);
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
  if (!clip) return;
  if (auto v = Voice()) System()->mixer().PlayOneShot(v, std::move(clip), std::max(0.0f, volumeScale));
}

bool AudioSource::isPlaying() const {
  auto v = Voice();
  return v && System()->mixer().IsPlaying(v);
}

void AudioSource::SetVolume(float volume) {
  volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  if (auto v = Voice()) System()->mixer().SetVolume(v, volume_);
}

void AudioSource::SetLoop(bool loop) {
  loop_ = loop;
  if (auto v = Voice()) System()->mixer().SetLoop(v, loop_);
}

void AudioSource::SetMute(bool mute) {
  mute_ = mute;
  if (auto v = Voice()) System()->mixer().SetMute(v, mute_);
}

double AudioSource::time() const {
  if (!clip_) return 0.0;
  auto v = Voice();
  if (!v) return 0.0;
  AudioSystem* s = System();
  return s->mixer().Position(v, s->deviceFramePosition()) / clip_->frequency();
}

void AudioSource::SetTime(double seconds) {
  if (!clip_ || !std::isfinite(seconds)) return;
  if (auto v = Voice()) System()->mixer().SetPosition(v, seconds * clip_->frequency());
}

std::int64_t AudioSource::timeSamples() const {
  if (!clip_) return 0;
  auto v = Voice();
  if (!v) return 0;
  AudioSystem* s = System();
  return static_cast<std::int64_t>(std::floor(s->mixer().Position(v, s->deviceFramePosition())));
}

void AudioSource::SetTimeSamples(std::int64_t frames) {
  if (!clip_) return;
  if (auto v = Voice()) System()->mixer().SetPosition(v, static_cast<double>(frames));
}

void AudioSource::SetScheduledEndTime(double dspTime) {
  if (!std::isfinite(dspTime)) return;
  if (auto v = Voice()) {
    AudioSystem* s = System();
    s->mixer().SetScheduledEnd(v, static_cast<std::int64_t>(std::llround(dspTime * s->outputSampleRate())));
  }
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { ReleaseVoice(); }

}  // namespace engine
