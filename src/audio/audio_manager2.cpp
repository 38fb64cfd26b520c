// SPDX-License-Identifier: MIT
// AudioManager2: effect and voice pools, the music channel's fades and played ranges, stored volumes.
#include "audio/audio_manager2.h"

#include <algorithm>
#include <filesystem>

#include "audio/sound_data.h"
#include "engine/audio/audio_system.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "engine/prefs/player_prefs.h"
#include "engine/resources/resources.h"

namespace kelvora {

// Plays short effects and voices on two growing pools of audio sources, and music on a single
// source of its own. A play call first resolves a name to a clip, then takes an output through
// TakeOutput or, for music, starts FadeToClip. Volumes live in PlayerPrefs: the Change methods
// store a value and apply it to the live sources, while the plain setters only store it. Fades and
// played ranges run as two separate coroutines, each tracked by an id so that a newer request can
// stop the older one.
void AudioManager2::Awake() {
  if (!CheckInstance()) return;
  engine::AudioSource* own = gameObject().GetComponent<engine::AudioSource>();
  if (!own) own = &gameObject().AddComponent<engine::AudioSource>();
  audioSouceMusic = own;
  ChangeBGMusicVolume(musicVolume());
  ChangeSFXVolume(sfxVolume());
  ChangeVoiceVolume(voiceVolume());
}

float AudioManager2::musicVolume() const {
  return engine::PlayerPrefs::GetFloat(SoundData::MUSIC_VOLUME_KEY, DEFAULT_VOLUME_VALUE);
}
void AudioManager2::musicVolume(float value) { engine::PlayerPrefs::SetFloat(SoundData::MUSIC_VOLUME_KEY, value); }
float AudioManager2::sfxVolume() const {
  return engine::PlayerPrefs::GetFloat(SoundData::SFX_VOLUME_KEY, DEFAULT_VOLUME_VALUE);
}
void AudioManager2::sfxVolume(float value) { engine::PlayerPrefs::SetFloat(SoundData::SFX_VOLUME_KEY, value); }
float AudioManager2::voiceVolume() const {
  return engine::PlayerPrefs::GetFloat(SoundData::VOICES_VOLUME_KEY, DEFAULT_VOLUME_VALUE);
}
void AudioManager2::voiceVolume(float value) { engine::PlayerPrefs::SetFloat(SoundData::VOICES_VOLUME_KEY, value); }
// The flag is stored as a float: exactly 1 means on, and a missing key counts as on.
bool AudioManager2::bgmISLOOP() const { return engine::PlayerPrefs::GetFloat(SoundData::BGM_ISLOOP_KEY, 1.0f) == 1.0f; }
void AudioManager2::bgmISLOOP(bool value) {
  engine::PlayerPrefs::SetFloat(SoundData::BGM_ISLOOP_KEY, value ? 1.0f : 0.0f);
}
float AudioManager2::AllSoundValue() const { return engine::PlayerPrefs::GetFloat(SoundData::ALL_SOUND_KEY, 1.0f); }
void AudioManager2::AllSoundValue(float value) { engine::PlayerPrefs::SetFloat(SoundData::ALL_SOUND_KEY, value); }

std::string AudioManager2::GetPathClip(ClipType clipType) {
  switch (clipType) {
    case ClipType::SFX: return SoundData::SfxPath;
    case ClipType::Voice: return SoundData::VoicePath;
    default: return SoundData::BgmPath;
  }
}

std::shared_ptr<engine::AudioClip> AudioManager2::GetAudioClipFormResource(ClipType clipType,
                                                                         const std::string& audioName,
                                                                         const std::string& _path) const {
  engine::AudioSystem* audio = engine::AudioSystem::Current();
  if (!audio) return nullptr;
  // The name is appended directly, so a folder passed in _path has to bring its own trailing
  // slash.
  const std::string path = (_path.empty() ? GetPathClip(clipType) : _path) + audioName;
  // Names come from buttons and popups, but a resource path never leaves the content folder.
  if (!engine::IsSafeRelativePath(path)) return nullptr;
  return audio->LoadResourceClip(path);
}

std::vector<std::shared_ptr<engine::AudioClip>> AudioManager2::GetAllAudioClipFormResource(
    ClipType clipType, const std::string& audioName) const {
  std::vector<std::shared_ptr<engine::AudioClip>> clips;
  engine::AudioSystem* audio = engine::AudioSystem::Current();
  engine::Runtime* rt = engine::Runtime::Current();
  auto* store = rt ? rt->GetService<engine::ResourceStore>() : nullptr;
  // Trailing slashes are removed so that the later join with "/" yields one separator, also when
  // audioName is empty and the folder is the channel's own.
  std::string folder = GetPathClip(clipType) + audioName;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (!audio || !store || !engine::IsSafeRelativePath(folder)) return clips;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(store->contentDir()) / folder, ec)) {
    const std::string ext = entry.path().extension().string();
    // Only the stem is kept, so a.wav and a.mp3 both become "a" and are loaded once after
    // duplicates are removed. The extension test is case-sensitive: a.WAV is skipped.
    if (entry.is_regular_file(ec) && (ext == ".wav" || ext == ".mp3")) names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const auto& name : names) {
    if (auto clip = audio->LoadResourceClip(folder + "/" + name)) clips.push_back(std::move(clip));
  }
  return clips;
}

engine::AudioSource* AudioManager2::TakeOutput(std::vector<engine::Ref<engine::AudioSource>>& pool, int max,
                                               float volume) {
  // Destroyed sources leave empty refs; removing them first lets the loop dereference every entry
  // and makes the size test count live outputs only.
  std::erase_if(pool, [](const engine::Ref<engine::AudioSource>& s) { return !s; });
  for (auto& source : pool) {
    if (!source->isPlaying()) return source.get();
  }
  if (static_cast<int>(pool.size()) < max) {
    auto& added = gameObject().AddComponent<engine::AudioSource>();
    added.SetVolume(volume);
    pool.emplace_back(&added);
    return &added;
  }
  if (pool.empty()) return nullptr;  // a limit of 0 or less: no output at all
  // With a limit of 6 and six sounds playing, the seventh cuts off the first output and reuses it.
  pool.front()->Stop();
  return pool.front().get();
}

void AudioManager2::PlaySFX(const std::string& trackName, const std::string& _path) {
  // The clip is looked up before an output is taken, so an unknown name cannot cut off a playing
  // sound.
  auto clip = GetAudioClipFormResource(ClipType::SFX, trackName, _path);
  if (!clip) {
    engine::Debug::Log("Not found");
    return;
  }
  const float volume = sfxVolume();
  engine::AudioSource* out = TakeOutput(audioSourcesSFX, audioSourceSFXMax, volume);
  if (!out) return;
  // A reused output keeps its earlier settings, so volume and loop are set on each play. A looping
  // sound would not end by itself and would keep its output busy.
  out->SetVolume(volume);
  out->SetLoop(false);
  out->SetClip(clip);
  out->Play();
}

void AudioManager2::PlayVoiceClip(const std::string& trackName) {
  auto clip = GetAudioClipFormResource(ClipType::Voice, trackName);
  if (!clip) {
    engine::Debug::Log("Not found");
    return;
  }
  const float volume = voiceVolume();
  engine::AudioSource* out = TakeOutput(audioSourcesVoices, audioSourceVoiceMax, volume);
  if (!out) return;
  out->SetVolume(volume);
  out->SetLoop(false);
  out->SetClip(clip);
  out->Play();
}

void AudioManager2::PlayBGMusic(const std::string& trackName) {
  auto clip = GetAudioClipFormResource(ClipType::Background, trackName);
  if (!clip) {
    engine::Debug::Log("Not found BGMusic: " + trackName);
    return;
  }
  if (!audioSouceMusic) return;
  if (audioSouceMusic->clip() == clip && audioSouceMusic->isPlaying()) return;
  // A second switch during a fade takes over from it rather than fighting over the volume.
  if (fadeRoutine_) StopCoroutine(fadeRoutine_);
  fadeRoutine_ = StartCoroutine(FadeToClip(std::move(clip)));
}

engine::Coroutine AudioManager2::FadeToClip(std::shared_ptr<engine::AudioClip> clip) {
  if (!audioSouceMusic) co_return;
  // A channel without a clip has nothing to fade out and goes straight to the new one.
  if (audioSouceMusic->clip()) {
    // Unscaled time lets the fade go on while the game's time scale is zero.
    for (float d = kFadeSeconds; d > 0; d -= engine::Time::unscaledDeltaTime()) {
      // The source can be destroyed while the coroutine waits for a frame, so it is tested again
      // after each resume.
      if (!audioSouceMusic) co_return;
      audioSouceMusic->SetVolume(d * FullMusicVolume());
      co_await engine::NextFrame{};
    }
  }
  if (!audioSouceMusic) co_return;
  audioSouceMusic->SetClip(clip);
  if (!audioSouceMusic->isPlaying()) audioSouceMusic->Play();
  for (float d = 0; d < kFadeSeconds; d += engine::Time::unscaledDeltaTime()) {
    if (!audioSouceMusic) co_return;
    audioSouceMusic->SetVolume(d * FullMusicVolume());
    co_await engine::NextFrame{};
  }
  if (!audioSouceMusic) co_return;
  // The loop ends without a step at the exact target, so the full volume is set here. It is read
  // afresh, which picks up a volume change made during the fade.
  audioSouceMusic->SetVolume(FullMusicVolume());
  audioSouceMusic->SetLoop(bgmISLOOP());
  fadeRoutine_ = 0;
}

void AudioManager2::SetBGMLoop(bool isLoop) {
  bgmISLOOP(isLoop);
  if (audioSouceMusic) audioSouceMusic->SetLoop(isLoop);
}

void AudioManager2::SetBGMLoop(bool isLoop, float loopStart, float loopEnd) {
  // An empty range is refused as well as a reversed one: 5 to 5 fails, 5 to 8 passes.
  if (loopStart >= loopEnd) {
    engine::Debug::LogError("Loop end time must be bigger than loop start time");
    return;
  }
  if (loopStart < 0 || loopEnd < 0) {
    engine::Debug::LogError("Loop time must be bigger than 0");
    return;
  }
  if (audioSouceMusic && audioSouceMusic->isPlaying() && audioSouceMusic->clip() &&
      (audioSouceMusic->clip()->length() < loopStart || audioSouceMusic->clip()->length() < loopEnd)) {
    engine::Debug::LogError("Loop time must be bigger than audio clip length");
  }
  // An older range still waiting would go on to act on the same source, so it is stopped before
  // the new one starts.
  if (rangeRoutine_) StopCoroutine(rangeRoutine_);
  rangeRoutine_ = 0;
  rangeRoutine_ = StartCoroutine(PlayRange(isLoop, loopStart, loopEnd));
}

engine::Coroutine AudioManager2::PlayRange(bool isLoop, float loopStart, float loopEnd) {
  if (!audioSouceMusic || !audioSouceMusic->isPlaying()) co_return;
  if (loopStart == 0 && loopEnd == 0) {
    audioSouceMusic->SetTime(0);
    audioSouceMusic->SetLoop(bgmISLOOP());
    audioSouceMusic->Play();
    co_return;
  }
  bgmISLOOP(isLoop);
  audioSouceMusic->SetTime(loopStart);
  co_await engine::WaitForSeconds{loopEnd - loopStart};
  if (!audioSouceMusic) co_return;
  // The end is scheduled on the device's time line: what is left of the range from the
  // position reached now (the clip's own times are not device times).
  if (auto* audio = engine::AudioSystem::Current()) {
    // For a range of 10 to 25 the wait above is 15 seconds. If the position is then 24.5, the end
    // is set 0.5 seconds from now; a position past 25 gives 0.
    const double left = std::max(0.0, static_cast<double>(loopEnd) - audioSouceMusic->time());
    audioSouceMusic->SetScheduledEndTime(audio->dspTime() + left);
  }
  // The stored flag decides, not the argument, so a SetBGMLoop(false) during the wait ends the
  // repeats.
  if (bgmISLOOP()) {
    rangeRoutine_ = StartCoroutine(PlayRange(isLoop, loopStart, loopEnd));
  } else {
    audioSouceMusic->Stop();
    audioSouceMusic->SetClip(nullptr);
  }
  audioSouceMusic->SetLoop(bgmISLOOP());
  audioSouceMusic->Play();
}

void AudioManager2::PauseBGM() {
  if (audioSouceMusic) audioSouceMusic->Pause();
}
void AudioManager2::StopBGM() {
  if (audioSouceMusic) audioSouceMusic->Stop();
}
std::shared_ptr<engine::AudioClip> AudioManager2::GetBgmClip() const {
  return audioSouceMusic ? audioSouceMusic->clip() : nullptr;
}

void AudioManager2::ChangeBGMusicVolume(float value) {
  // The plain value is stored and the scaled one applied: 0.5 with a music_volume_max of 0.8
  // stores 0.5 and plays at 0.4. Storing the scaled value would shrink it again each time Awake
  // applies it.
  musicVolume(value);
  if (audioSouceMusic) audioSouceMusic->SetVolume(value * music_volume_max);
}

void AudioManager2::ChangeSFXVolume(float value) {
  sfxVolume(value);
  for (auto& s : audioSourcesSFX) {
    if (s) s->SetVolume(value);
  }
}

void AudioManager2::ChangeVoiceVolume(float value) {
  voiceVolume(value);
  for (auto& s : audioSourcesVoices) {
    if (s) s->SetVolume(value);
  }
}

void AudioManager2::ChangeMasterVolume(float value) {
  ChangeBGMusicVolume(value);
  ChangeSFXVolume(value);
  ChangeVoiceVolume(value);
}

// Switching on sets a fixed level, 0.5 here and 1.0 for effects, and does not bring back the level
// from before.
void AudioManager2::MusicOn(bool on) { ChangeBGMusicVolume(on ? 0.5f : 0.0f); }
void AudioManager2::EffectOn(bool on) { ChangeSFXVolume(on ? 1.0f : 0.0f); }

void AudioManager2::Mute(bool mute) {
  if (mute) {
    // Only the first mute records the volumes; a repeated one would otherwise record the zeros
    // that the first had stored.
    if (!beforeMute_) beforeMute_ = std::make_unique<Held>(Held{musicVolume(), sfxVolume(), voiceVolume()});
    ChangeMasterVolume(0);
    return;
  }
  // Muting stored 0 for every channel; what was held before it comes back (within this
  // process), else the stored values are applied as they are.
  if (beforeMute_) {
    const Held held = *beforeMute_;
    beforeMute_.reset();
    ChangeBGMusicVolume(held.music);
    ChangeSFXVolume(held.sfx);
    ChangeVoiceVolume(held.voice);
  } else {
    // After a restart in the muted state the stored zeros are applied again, so the channels stay
    // silent until a volume is changed.
    ChangeBGMusicVolume(musicVolume());
    ChangeSFXVolume(sfxVolume());
    ChangeVoiceVolume(voiceVolume());
  }
}

// Judged from the stored volumes, so three channels set to 0 count as muted even without a call to
// Mute.
bool AudioManager2::IsMute() const { return musicVolume() == 0 && sfxVolume() == 0 && voiceVolume() == 0; }

// A lower limit only stops growth: outputs beyond it stay in the pool and are still reused.
void AudioManager2::SetAudioSourceSFXMax(int max) { audioSourceSFXMax = max; }
void AudioManager2::SetAudioSourceVoiceMax(int max) { audioSourceVoiceMax = max; }

}  // namespace kelvora
