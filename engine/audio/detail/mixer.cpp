// SPDX-License-Identifier: MIT
#include "engine/audio/detail/mixer.h"

#include <algorithm>
#include <cmath>

namespace engine::detail {

Mixer::Mixer(int sampleRate, int tapFrames)
    : sampleRate_(sampleRate),
      tapFrames_(std::max(1, tapFrames)),
      tap_(static_cast<std::size_t>(tapFrames_) * kChannels, 0.0f) {}

Mixer::Voice* Mixer::Find(VoiceId id) {
  auto it = voices_.find(id);
  return it == voices_.end() ? nullptr : &it->second;
}

const Mixer::Voice* Mixer::Find(VoiceId id) const {
  auto it = voices_.find(id);
  return it == voices_.end() ? nullptr : &it->second;
}

void Mixer::Rebase(Voice& v) const {
  v.anchorDevice = framesMixed_;
  v.anchorCursor = v.cursor;
  v.anchorFrames = 0;
}

void Mixer::Moved(Voice& v) const {
  ++v.generation;
  Rebase(v);
}

double Mixer::Step(const Voice& v) const {
  return v.clip ? static_cast<double>(v.clip->frequency()) / sampleRate_ : 1.0;
}

VoiceId Mixer::CreateVoice() {
  std::lock_guard lock(mutex_);
  const VoiceId id = nextId_++;
  voices_[id] = Voice{};
  return id;
}

void Mixer::DestroyVoice(VoiceId id) {
  std::lock_guard lock(mutex_);
  voices_.erase(id);
  std::erase_if(oneShots_, [&](const Voice& v) { return v.owner == id; });
}

void Mixer::SetClip(VoiceId id, std::shared_ptr<AudioClip> clip) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  v->clip = std::move(clip);
  v->reader.reset();
  v->readerData = nullptr;
  v->playing = v->paused = false;
  v->cursor = 0;
  v->endFrame.reset();
  Moved(*v);
}

void Mixer::Play(VoiceId id) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v || !v->clip) return;
  if (v->playing && !v->paused) return;
  v->playing = true;
  v->paused = false;
  Moved(*v);
}

void Mixer::Pause(VoiceId id, double deviceNow) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v || !v->playing || v->paused) return;
  v->cursor = InterpolatedPosition(*v, deviceNow);
  v->paused = true;
  Moved(*v);
}

void Mixer::Stop(VoiceId id) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  v->playing = v->paused = false;
  v->cursor = 0;
  v->endFrame.reset();
  Moved(*v);
  std::erase_if(oneShots_, [&](const Voice& o) { return o.owner == id; });
}

void Mixer::SetVolume(VoiceId id, float volume) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Find(id)) v->volume = volume;
}

void Mixer::SetLoop(VoiceId id, bool loop) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Find(id)) v->loop = loop;
}

void Mixer::SetMute(VoiceId id, bool mute) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Find(id)) v->mute = mute;
}

void Mixer::SetPosition(VoiceId id, double clipFrame) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v || !v->clip) return;
  // Seconds × rate lands a hair off whole frames (0.1 s × 44100); whole
  // frames keep the exact, uninterpolated path.
  if (std::abs(clipFrame - std::round(clipFrame)) < 1e-6) clipFrame = std::round(clipFrame);
  v->cursor = std::clamp(clipFrame, 0.0, static_cast<double>(v->clip->samples()));
  Moved(*v);
}

double Mixer::InterpolatedPosition(const Voice& v, double deviceNow) const {
  if (!v.playing || v.paused || !v.clip) return v.cursor;
  const double elapsed = std::clamp(deviceNow - static_cast<double>(v.anchorDevice), 0.0,
                                    static_cast<double>(v.anchorFrames));
  double p = v.anchorCursor + elapsed * Step(v);
  const double length = static_cast<double>(v.clip->samples());
  if (p >= length) p = v.loop ? std::fmod(p, length) : length;
  return p;
}

double Mixer::Position(VoiceId id, double deviceNow) const {
  std::lock_guard lock(mutex_);
  const Voice* v = Find(id);
  return v ? InterpolatedPosition(*v, deviceNow) : 0.0;
}

bool Mixer::IsPlaying(VoiceId id) const {
  std::lock_guard lock(mutex_);
  const Voice* v = Find(id);
  if (!v) return false;
  if (v->playing && !v->paused) return true;
  return std::any_of(oneShots_.begin(), oneShots_.end(), [&](const Voice& o) { return o.owner == id; });
}

void Mixer::SetScheduledEnd(VoiceId id, std::optional<std::int64_t> deviceFrame) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Find(id)) {
    v->endFrame = deviceFrame;
    ++v->generation;
  }
}

void Mixer::PlayOneShot(VoiceId owner, std::shared_ptr<AudioClip> clip, float volumeScale) {
  std::lock_guard lock(mutex_);
  if (!clip || !Find(owner)) return;
  Voice v;
  v.clip = std::move(clip);
  v.playing = true;
  v.owner = owner;
  v.scale = volumeScale;
  v.serial = nextSerial_++;
  Rebase(v);
  oneShots_.push_back(std::move(v));
}

bool Mixer::MixVoice(Voice& v, float gain, std::span<float> out, std::int64_t firstFrame) {
  const int outFrames = static_cast<int>(out.size() / kChannels);
  v.anchorDevice = firstFrame;
  v.anchorCursor = v.cursor;
  v.anchorFrames = 0;
  // A clip released or reloaded while playing: follow its current data
  // (silence when released) from the same place.
  auto data = v.clip->data();
  if (!v.reader || v.readerData != data.get()) {
    v.reader = data ? data->OpenReader()
                    : SilentClipData(v.clip->samples(), v.clip->channels(), v.clip->frequency()).OpenReader();
    v.readerData = data.get();
  }
  int limit = outFrames;
  bool scheduledStop = false;
  if (v.endFrame) {
    const std::int64_t left = *v.endFrame - firstFrame;
    if (left <= outFrames) {
      limit = static_cast<int>(std::max<std::int64_t>(0, left));
      scheduledStop = true;
    }
  }
  const double step = Step(v);
  const double length = static_cast<double>(v.clip->samples());
  const int ch = v.clip->channels();
  int produced = 0;
  bool ended = false;
  while (produced < limit) {
    if (v.cursor >= length) {
      if (!v.loop) {
        ended = true;
        break;
      }
      v.cursor = std::fmod(v.cursor, length);
    }
    const int untilEnd = static_cast<int>(std::min<double>(limit, std::ceil((length - v.cursor) / step)));
    const int m = std::max(1, std::min(limit - produced, untilEnd));
    float* dst = out.data() + static_cast<std::ptrdiff_t>(produced) * kChannels;
    const bool direct = step == 1.0 && v.cursor == std::floor(v.cursor);
    const auto first = static_cast<std::int64_t>(std::floor(v.cursor));
    const std::int64_t need = direct ? m : static_cast<std::int64_t>(std::floor(v.cursor + (m - 1) * step)) - first + 2;
    scratch_.resize(static_cast<std::size_t>(need * ch));
    v.reader->Read(first, scratch_);
    if (!v.mute && gain != 0.0f) {
      for (int k = 0; k < m; ++k) {
        const float* a;
        float l, r;
        if (direct) {
          a = scratch_.data() + static_cast<std::ptrdiff_t>(k) * ch;
          l = a[0];
          r = ch > 1 ? a[1] : a[0];
        } else {
          const double pos = v.cursor + k * step - static_cast<double>(first);
          const auto j = static_cast<std::ptrdiff_t>(pos);
          const float f = static_cast<float>(pos - static_cast<double>(j));
          a = scratch_.data() + j * ch;
          const float* b = a + ch;
          l = a[0] + (b[0] - a[0]) * f;
          r = ch > 1 ? a[1] + (b[1] - a[1]) * f : l;
        }
        dst[2 * k] += l * gain;
        dst[2 * k + 1] += r * gain;
      }
    }
    v.cursor += m * step;
    produced += m;
  }
  v.anchorFrames = produced;
  if (ended || (v.cursor >= length && !v.loop) || (scheduledStop && produced == limit)) {
    v.playing = v.paused = false;
    v.cursor = 0;
    v.endFrame.reset();
    v.anchorCursor = 0;
    v.anchorFrames = 0;
    v.anchorDevice = firstFrame + outFrames;
    return false;
  }
  return true;
}

void Mixer::Mix(std::span<float> out) {
  std::int64_t first = 0;
  jobs_.clear();
  {
    std::lock_guard lock(mutex_);
    first = framesMixed_;
    for (auto& [id, v] : voices_) {
      if (v.playing && !v.paused && v.clip) jobs_.push_back(Job{v, id, v.volume});
    }
    for (const Voice& o : oneShots_) {
      const Voice* owner = Find(o.owner);
      if (owner && owner->paused) continue;
      jobs_.push_back(Job{o, 0, owner && !owner->mute ? owner->volume * o.scale : 0.0f});
    }
  }
  // Reading and decoding, with the voices free for the main thread.
  std::fill(out.begin(), out.end(), 0.0f);
  for (Job& job : jobs_) job.alive = MixVoice(job.voice, job.gain, out, first);
  for (float& s : out) s = std::clamp(s, -1.0f, 1.0f);

  std::unique_lock lock(mutex_);
  for (Job& job : jobs_) {
    Voice* v = nullptr;
    auto shot = oneShots_.end();
    if (job.id != 0) {
      v = Find(job.id);
    } else {
      shot = std::find_if(oneShots_.begin(), oneShots_.end(),
                          [&](const Voice& o) { return o.serial == job.voice.serial; });
      if (shot != oneShots_.end()) v = &*shot;
    }
    if (!v || v->generation != job.voice.generation) continue;
    if (job.id == 0 && !job.alive) {
      oneShots_.erase(shot);
      continue;
    }
    v->cursor = job.voice.cursor;
    v->playing = job.voice.playing;
    v->paused = job.voice.paused;
    v->endFrame = job.voice.endFrame;
    v->anchorDevice = job.voice.anchorDevice;
    v->anchorCursor = job.voice.anchorCursor;
    v->anchorFrames = job.voice.anchorFrames;
    v->reader = std::move(job.voice.reader);
    v->readerData = job.voice.readerData;
  }
  const int frames = static_cast<int>(out.size() / kChannels);
  framesMixed_ += frames;
  lock.unlock();
  // The tap has a mutex of its own: its copy never holds up the voices.
  std::lock_guard tapLock(tapMutex_);
  for (int k = 0; k < frames; ++k) {
    const std::size_t slot = static_cast<std::size_t>((tapWritten_ + k) % tapFrames_) * kChannels;
    tap_[slot] = out[2 * k];
    tap_[slot + 1] = out[2 * k + 1];
  }
  tapWritten_ += frames;
}

std::int64_t Mixer::framesMixed() const {
  std::lock_guard lock(mutex_);
  return framesMixed_;
}

std::int64_t Mixer::ReadTap(std::span<float> out, int channel) const {
  std::lock_guard lock(tapMutex_);
  const auto n = static_cast<std::int64_t>(out.size());
  const std::int64_t start = tapWritten_ - n;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t frame = start + i;
    if (frame < 0 || frame < tapWritten_ - tapFrames_) {
      out[i] = 0.0f;
      continue;
    }
    const std::size_t slot = static_cast<std::size_t>(frame % tapFrames_) * kChannels;
    out[i] = channel == 0 ? tap_[slot] : channel == 1 ? tap_[slot + 1] : 0.5f * (tap_[slot] + tap_[slot + 1]);
  }
  return tapWritten_;
}

}  // namespace engine::detail
