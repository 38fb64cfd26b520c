// SPDX-License-Identifier: MIT
#include "engine/audio/detail/mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/debug.h"

namespace engine::detail {

Mixer::Mixer(int sampleRate, int tapFrames)
    : sampleRate_(sampleRate),
      tapFrames_(std::max(1, tapFrames)),
      tap_(new std::atomic<float>[static_cast<std::size_t>(tapFrames_) * kChannels]) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(tapFrames_) * kChannels; ++i) {
    tap_[i].store(0.0f, std::memory_order_relaxed);
  }
}

Mixer::~Mixer() { StopDecoderThread(); }

Mixer::Voice* Mixer::Find(VoiceId id) {
  auto it = voices_.find(id);
  return it == voices_.end() ? nullptr : &it->second;
}

const Mixer::Voice* Mixer::Find(VoiceId id) const {
  auto it = voices_.find(id);
  return it == voices_.end() ? nullptr : &it->second;
}

double Mixer::Step(const Voice& v) const {
  return v.clip ? static_cast<double>(v.clip->frequency()) / sampleRate_ : 1.0;
}

bool Mixer::Running(const Voice& v) const {
  if (!v.playing || v.paused || !v.clip) return false;
  if (v.owner == 0) return true;
  const Voice* owner = Find(v.owner);
  return owner && !owner->paused;
}

float Mixer::Gain(const Voice& v) const {
  if (v.owner == 0) return v.mute ? 0.0f : v.volume;
  const Voice* owner = Find(v.owner);
  return owner && !owner->mute ? owner->volume * v.scale : 0.0f;
}

void Mixer::UpdateControls(Voice& v) {
  if (v.stream < 0) return;
  Stream& s = *streams_[v.stream];
  s.gain.store(Gain(v), std::memory_order_relaxed);
  s.loop.store(v.loop, std::memory_order_relaxed);
  s.endFrame.store(v.endFrame.value_or(kNoEnd), std::memory_order_relaxed);
  s.generation.store(v.generation, std::memory_order_release);
  s.running.store(Running(v), std::memory_order_seq_cst);
}

void Mixer::UpdateOneShotControls(VoiceId owner) {
  for (Voice& o : oneShots_) {
    if (o.owner == owner) UpdateControls(o);
  }
}

void Mixer::Moved(Voice& v) {
  v.generation = nextGeneration_++;
  v.movedAt = framesMixed();
  UpdateControls(v);
  wakeDecoder_ = true;
  wake_.notify_one();
}

std::optional<Mixer::Anchor> Mixer::Published(const Voice& v) const {
  if (v.stream < 0) return std::nullopt;
  const Anchor a = streams_[v.stream]->anchor.Read();
  if (a.generation != v.generation) return std::nullopt;
  return a;
}

bool Mixer::Ended(const Voice& v) const {
  if (!v.playing || v.paused) return false;
  const auto a = Published(v);
  return a && a->ended;
}

void Mixer::Settle(Voice& v) {
  if (!Ended(v)) return;
  v.playing = v.paused = false;
  v.cursor = 0;
  v.endFrame.reset();
  Detach(v);
  Moved(v);
}

bool Mixer::Attach(Voice& v) {
  if (v.stream >= 0) return true;
  FreeRetired();
  auto free = std::find(use_.begin(), use_.end(), Use::Free);
  // All taken but some let go: they come back as soon as the device finishes its buffer and
  // the decoder its pass (neither waits for this lock).
  while (free == use_.end() && !retired_.empty()) {
    std::this_thread::yield();
    FreeRetired();
    free = std::find(use_.begin(), use_.end(), Use::Free);
  }
  if (free == use_.end()) {
    if (!warnedFull_) {
      warnedFull_ = true;
      Debug::LogWarning("Too many sounds at once (" + std::to_string(kMaxStreams) + "); the newest stay silent");
    }
    return false;
  }
  const int index = static_cast<int>(free - use_.begin());
  if (!streams_[index]) {
    streams_[index] = std::make_unique<Stream>();
    live_[index].store(streams_[index].get(), std::memory_order_release);
  }
  // Neither the device nor the decoder is past this stream's last use: start it afresh.
  Stream& s = *streams_[index];
  s.ring.Reset();
  s.running.store(false, std::memory_order_relaxed);
  s.anchor.Publish(Anchor{});
  s.consumed.store(0, std::memory_order_relaxed);
  s.offset = 0;
  s.endedGeneration = s.flowingGeneration = 0;
  s.nextCursor = 0;
  s.decodedGeneration = 0;
  s.pushed = s.generationStart = 0;
  s.cursor = 0;
  s.done = false;
  use_[index] = Use::Attached;
  v.stream = index;
  return true;
}

void Mixer::Detach(Voice& v) {
  if (v.stream < 0) return;
  streams_[v.stream]->running.store(false, std::memory_order_seq_cst);
  // Reusable once each thread has left the pass it may be in now.
  retired_.push_back(Retirement{v.stream, devicePass_.serial.load(std::memory_order_seq_cst),
                                decoderPass_.serial.load(std::memory_order_seq_cst)});
  use_[v.stream] = Use::Retired;
  v.stream = -1;
}

void Mixer::FreeRetired() {
  std::erase_if(retired_, [&](const Retirement& r) {
    if (!devicePass_.PastSince(r.device) || !decoderPass_.PastSince(r.decoder)) return false;
    use_[r.stream] = Use::Free;
    return true;
  });
}

VoiceId Mixer::CreateVoice() {
  std::lock_guard lock(mutex_);
  const VoiceId id = nextId_++;
  voices_[id] = Voice{};
  return id;
}

void Mixer::DestroyVoice(VoiceId id) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Find(id)) Detach(*v);
  voices_.erase(id);
  std::erase_if(oneShots_, [&](Voice& o) {
    if (o.owner != id) return false;
    Detach(o);
    return true;
  });
}

void Mixer::SetClip(VoiceId id, std::shared_ptr<AudioClip> clip) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  Detach(*v);
  v->clip = std::move(clip);
  v->playing = v->paused = false;
  v->cursor = 0;
  v->endFrame.reset();
  Moved(*v);
}

void Mixer::Play(VoiceId id) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v || !v->clip) return;
  Settle(*v);
  if (v->playing && !v->paused) return;
  if (!Attach(*v)) return;
  v->playing = true;
  v->paused = false;
  Moved(*v);
  UpdateOneShotControls(id);
}

void Mixer::Pause(VoiceId id, double deviceNow) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  Settle(*v);
  if (!v->playing || v->paused) return;
  v->cursor = InterpolatedPosition(*v, deviceNow);
  v->paused = true;
  Moved(*v);
  UpdateOneShotControls(id);
}

void Mixer::Stop(VoiceId id) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  Detach(*v);
  v->playing = v->paused = false;
  v->cursor = 0;
  v->endFrame.reset();
  Moved(*v);
  std::erase_if(oneShots_, [&](Voice& o) {
    if (o.owner != id) return false;
    Detach(o);
    return true;
  });
}

void Mixer::SetVolume(VoiceId id, float volume) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  v->volume = volume;
  UpdateControls(*v);
  UpdateOneShotControls(id);
}

void Mixer::SetLoop(VoiceId id, bool loop) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  v->loop = loop;
  UpdateControls(*v);
  // A stream that stopped decoding at the clip's end goes on round.
  wakeDecoder_ = true;
  wake_.notify_one();
}

void Mixer::SetMute(VoiceId id, bool mute) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  v->mute = mute;
  UpdateControls(*v);
  UpdateOneShotControls(id);
}

void Mixer::SetPosition(VoiceId id, double clipFrame) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v || !v->clip) return;
  Settle(*v);
  // Seconds × rate lands a hair off whole frames (0.1 s × 44100); whole
  // frames keep the exact, uninterpolated path.
  if (std::abs(clipFrame - std::round(clipFrame)) < 1e-6) clipFrame = std::round(clipFrame);
  v->cursor = std::clamp(clipFrame, 0.0, static_cast<double>(v->clip->samples()));
  Moved(*v);
}

double Mixer::InterpolatedPosition(const Voice& v, double deviceNow) const {
  if (!v.playing || v.paused || !v.clip) return v.cursor;
  // Until the device has played the current generation, the voice stands where it was put.
  const auto a = Published(v);
  if (!a) return v.cursor;
  if (a->ended) return 0.0;
  const double elapsed = std::clamp(deviceNow - static_cast<double>(a->device), 0.0, static_cast<double>(a->frames));
  double p = a->cursor + elapsed * Step(v);
  const double length = static_cast<double>(v.clip->samples());
  if (p >= length) p = v.loop ? std::fmod(p, length) : length;
  return p;
}

// The main thread is the only one that changes the voices, so its own reads need no lock.
double Mixer::Position(VoiceId id, double deviceNow) const {
  const Voice* v = Find(id);
  return v ? InterpolatedPosition(*v, deviceNow) : 0.0;
}

bool Mixer::IsPlaying(VoiceId id) const {
  const Voice* v = Find(id);
  if (!v) return false;
  if (v->playing && !v->paused && !Ended(*v)) return true;
  return std::any_of(oneShots_.begin(), oneShots_.end(),
                     [&](const Voice& o) { return o.owner == id && !Ended(o); });
}

void Mixer::SetScheduledEnd(VoiceId id, std::optional<std::int64_t> deviceFrame) {
  std::lock_guard lock(mutex_);
  Voice* v = Find(id);
  if (!v) return;
  Settle(*v);
  v->endFrame = deviceFrame;
  UpdateControls(*v);
}

void Mixer::PlayOneShot(VoiceId owner, std::shared_ptr<AudioClip> clip, float volumeScale) {
  std::lock_guard lock(mutex_);
  if (!clip || !Find(owner)) return;
  std::erase_if(oneShots_, [&](Voice& o) {
    if (!Ended(o)) return false;
    Detach(o);
    return true;
  });
  Voice v;
  v.clip = std::move(clip);
  v.playing = true;
  v.owner = owner;
  v.scale = volumeScale;
  if (!Attach(v)) return;
  Moved(v);
  oneShots_.push_back(std::move(v));
}

void Mixer::Collect() {
  bool warn = false;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, v] : voices_) Settle(v);
    std::erase_if(oneShots_, [&](Voice& o) {
      if (!Ended(o)) return false;
      Detach(o);
      return true;
    });
    FreeRetired();
    if (!warnedUnderrun_ && underrunFrames() > 0) warn = warnedUnderrun_ = true;
  }
  if (warn) {
    Debug::LogWarning("Audio underrun: the decoder fell behind the sound device (" +
                      std::to_string(underrunFrames()) + " frames of silence so far)");
  }
}

// --- decoding ---

bool Mixer::DecodeInto(const DecodeJob& job, std::int64_t frames) {
  Stream& s = *job.stream;
  if (s.decodedGeneration != job.generation) {
    s.decodedGeneration = job.generation;
    s.cursor = job.cursor;
    s.done = false;
    s.generationStart = s.pushed;
  }
  if (s.done) {
    if (!job.loop) return false;
    s.done = false;  // looped since: go on round
  }
  // A clip released or reloaded while playing: follow its current data (silence when
  // released) from the same place.
  const AudioClip& clip = *job.clip;
  auto data = clip.data();
  if (!s.reader || s.readerData != data.get()) {
    s.reader = data ? data->OpenReader() : SilentClipData(clip.samples(), clip.channels(), clip.frequency()).OpenReader();
    s.readerData = data.get();
  }
  const double step = static_cast<double>(clip.frequency()) / sampleRate_;
  const double length = static_cast<double>(clip.samples());
  const int ch = clip.channels();
  // At most a ring a pass, so one stream that the device drains as fast as it is filled does
  // not keep the others waiting.
  for (std::size_t blocks = 0; blocks < kStreamBlocks; ++blocks) {
    // Moved since the job was taken: the device drops these blocks as fast as they come (and
    // counts them consumed), so going on would decode for nothing, for ever.
    if (s.generation.load(std::memory_order_acquire) != job.generation) return false;
    const std::int64_t fresh = s.pushed - std::max(s.consumed.load(std::memory_order_acquire), s.generationStart);
    if (fresh >= frames) return false;
    if (s.cursor >= length) {
      if (!job.loop) {
        s.done = true;
        return false;
      }
      s.cursor = std::fmod(s.cursor, length);
    }
    Block* b = s.ring.BeginPush();
    if (!b) return false;
    b->generation = job.generation;
    b->cursor = s.cursor;
    b->step = step;
    b->endAt = -1;
    // A looping clip goes on round inside the block (a clip shorter than a block, many times).
    int filled = 0;
    while (filled < kBlockFrames) {
      if (s.cursor >= length) {
        if (!job.loop) break;
        s.cursor = std::fmod(s.cursor, length);
      }
      const int m = std::max(
          1, static_cast<int>(std::min<double>(kBlockFrames - filled, std::ceil((length - s.cursor) / step))));
      const bool direct = step == 1.0 && s.cursor == std::floor(s.cursor);
      const auto first = static_cast<std::int64_t>(std::floor(s.cursor));
      const std::int64_t need =
          direct ? m : static_cast<std::int64_t>(std::floor(s.cursor + (m - 1) * step)) - first + 2;
      s.scratch.resize(static_cast<std::size_t>(need * ch));
      s.reader->Read(first, s.scratch);
      float* dst = b->samples + static_cast<std::ptrdiff_t>(filled) * kChannels;
      for (int k = 0; k < m; ++k) {
        float l, r;
        if (direct) {
          const float* a = s.scratch.data() + static_cast<std::ptrdiff_t>(k) * ch;
          l = a[0];
          r = ch > 1 ? a[1] : a[0];
        } else {
          const double pos = s.cursor + k * step - static_cast<double>(first);
          const auto j = static_cast<std::ptrdiff_t>(pos);
          const float f = static_cast<float>(pos - static_cast<double>(j));
          const float* a = s.scratch.data() + j * ch;
          const float* c = a + ch;
          l = a[0] + (c[0] - a[0]) * f;
          r = ch > 1 ? a[1] + (c[1] - a[1]) * f : l;
        }
        dst[2 * k] = l;
        dst[2 * k + 1] = r;
      }
      s.cursor += m * step;
      filled += m;
      if (s.cursor >= length && b->endAt < 0) b->endAt = filled;
    }
    b->frames = filled;
    const bool ends = b->endAt >= 0 && !job.loop;
    s.ring.CommitPush();
    s.pushed += filled;
    framesDecoded_.fetch_add(filled, std::memory_order_relaxed);
    if (ends) {
      s.done = true;
      return false;
    }
  }
  return true;  // a ring's worth this pass, and more wanted
}

Mixer::PassResult Mixer::DecodePass(std::int64_t frames) {
  std::lock_guard pass(decodeMutex_);
  {
    std::lock_guard lock(mutex_);
    // Entered under the voices' lock: a stream let go before this is not in the pass, one let
    // go after waits for its end (and whoever waits for that holds this lock, so never before).
    decoderPass_.Enter();
    auto add = [&](const Voice& v) {
      if (v.stream >= 0 && Running(v)) {
        jobs_.push_back(DecodeJob{streams_[v.stream].get(), v.generation, v.cursor, v.loop, v.clip});
      }
    };
    for (const auto& [id, v] : voices_) add(v);
    for (const Voice& o : oneShots_) add(o);
  }
  // Decoding with the voices free for the main thread.
  PassResult result{jobs_.size(), false};
  for (const DecodeJob& job : jobs_) result.more |= DecodeInto(job, frames);
  jobs_.clear();
  decoderPass_.Exit();
  return result;
}

void Mixer::Decode(std::int64_t frames) { DecodePass(frames); }

void Mixer::StartDecoderThread() {
  std::lock_guard lock(mutex_);
  if (decoder_.joinable()) return;
  stopDecoder_ = false;
  decoder_ = std::thread([this] { DecoderLoop(); });
}

void Mixer::StopDecoderThread() {
  {
    std::lock_guard lock(mutex_);
    stopDecoder_ = true;
  }
  wake_.notify_all();
  if (decoder_.joinable()) decoder_.join();
}

void Mixer::DecoderLoop() {
  for (;;) {
    // Three of the device's buffers ahead, at least kDecodeAheadFrames, within half the ring
    // (the other half takes a generation just left).
    const std::int64_t ahead =
        std::clamp<std::int64_t>(3 * static_cast<std::int64_t>(largestMix_.load(std::memory_order_relaxed)),
                                 kDecodeAheadFrames, static_cast<std::int64_t>(kStreamBlocks) * kBlockFrames / 2);
    const PassResult pass = DecodePass(ahead);
    std::unique_lock lock(mutex_);
    if (stopDecoder_) return;
    if (pass.more) continue;
    // Woken at once by a move; otherwise often enough to stay ahead of any device buffer.
    wake_.wait_for(lock, pass.playing ? std::chrono::milliseconds(4) : std::chrono::milliseconds(100),
                   [&] { return stopDecoder_ || wakeDecoder_; });
    wakeDecoder_ = false;
    if (stopDecoder_) return;
  }
}

// --- device thread ---

void Mixer::MixStream(Stream& s, std::span<float> out, std::int64_t firstFrame) {
  const std::uint64_t g = s.generation.load(std::memory_order_acquire);
  if (s.endedGeneration == g) return;
  const float gain = s.gain.load(std::memory_order_relaxed);
  const bool loop = s.loop.load(std::memory_order_relaxed);
  const std::int64_t endFrame = s.endFrame.load(std::memory_order_relaxed);
  const int outFrames = static_cast<int>(out.size() / kChannels);
  int limit = outFrames;
  bool scheduledStop = false;
  if (endFrame != kNoEnd) {
    const std::int64_t left = endFrame - firstFrame;
    if (left <= outFrames) {
      limit = static_cast<int>(std::max<std::int64_t>(0, left));
      scheduledStop = true;
    }
  }
  int produced = 0;
  std::int64_t consumed = 0;
  bool ended = false;
  bool anchored = false;
  bool moved = false;
  double anchorCursor = s.nextCursor;
  while (produced < limit) {
    Block* b = s.ring.Front();
    if (!b) break;
    if (b->generation != g) {
      if (b->generation > g) {  // moved since this buffer began: from the next one
        moved = true;
        break;
      }
      consumed += b->frames - s.offset;
      s.offset = 0;
      s.ring.Pop();
      continue;
    }
    if (!anchored) {
      anchorCursor = b->cursor + s.offset * b->step;
      anchored = true;
    }
    int n = std::min(limit - produced, b->frames - s.offset);
    // Unlooped, the voice ends with the clip's last frame, whatever was decoded after it.
    bool clipEnds = false;
    if (!loop && b->endAt >= 0 && s.offset < b->endAt && b->endAt - s.offset <= n) {
      n = b->endAt - s.offset;
      clipEnds = true;
    }
    if (gain != 0.0f) {
      const float* src = b->samples + static_cast<std::ptrdiff_t>(s.offset) * kChannels;
      float* dst = out.data() + static_cast<std::ptrdiff_t>(produced) * kChannels;
      for (int k = 0; k < n * kChannels; ++k) dst[k] += src[k] * gain;
    }
    produced += n;
    consumed += n;
    s.offset += n;
    s.nextCursor = b->cursor + s.offset * b->step;
    if (clipEnds) {
      ended = true;
      break;
    }
    if (s.offset == b->frames) {
      s.offset = 0;
      s.ring.Pop();
    }
  }
  s.consumed.fetch_add(consumed, std::memory_order_release);
  if (ended || (scheduledStop && produced == limit)) {
    s.endedGeneration = g;
    s.anchor.Publish(Anchor{g, firstFrame + outFrames, 0.0, 0, true});
    return;
  }
  // A stream that has not begun yet is waiting for its first blocks, not running dry.
  if (produced < limit && s.flowingGeneration == g && !moved) {
    underrunFrames_.fetch_add(limit - produced, std::memory_order_relaxed);
  }
  if (produced > 0) s.flowingGeneration = g;
  if (s.flowingGeneration == g) s.anchor.Publish(Anchor{g, firstFrame, anchorCursor, produced, false});
}

void Mixer::Mix(std::span<float> out) {
  devicePass_.Enter();
  const std::int64_t first = framesMixed_.load(std::memory_order_relaxed);
  const int frames = static_cast<int>(out.size() / kChannels);
  if (frames > largestMix_.load(std::memory_order_relaxed)) largestMix_.store(frames, std::memory_order_relaxed);
  std::fill(out.begin(), out.end(), 0.0f);
  for (auto& live : live_) {
    Stream* s = live.load(std::memory_order_acquire);
    if (s && s->running.load(std::memory_order_seq_cst)) MixStream(*s, out, first);
  }
  for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);

  tapSeq_.store(tapSeq_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const std::int64_t written = tapWritten_.load(std::memory_order_relaxed);
  for (int k = 0; k < frames; ++k) {
    const std::size_t slot = static_cast<std::size_t>((written + k) % tapFrames_) * kChannels;
    tap_[slot].store(out[2 * k], std::memory_order_relaxed);
    tap_[slot + 1].store(out[2 * k + 1], std::memory_order_relaxed);
  }
  tapWritten_.store(written + frames, std::memory_order_relaxed);
  tapSeq_.store(tapSeq_.load(std::memory_order_relaxed) + 1, std::memory_order_release);

  framesMixed_.store(first + frames, std::memory_order_release);
  devicePass_.Exit();
}

std::int64_t Mixer::ReadTap(std::span<float> out, int channel) const {
  const auto n = static_cast<std::int64_t>(out.size());
  for (;;) {
    const std::uint64_t before = tapSeq_.load(std::memory_order_acquire);
    if (before & 1u) {
      std::this_thread::yield();
      continue;
    }
    const std::int64_t written = tapWritten_.load(std::memory_order_relaxed);
    const std::int64_t start = written - n;
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t frame = start + i;
      if (frame < 0 || frame < written - tapFrames_) {
        out[i] = 0.0f;
        continue;
      }
      const std::size_t slot = static_cast<std::size_t>(frame % tapFrames_) * kChannels;
      const float l = tap_[slot].load(std::memory_order_relaxed);
      const float r = tap_[slot + 1].load(std::memory_order_relaxed);
      out[i] = channel == 0 ? l : channel == 1 ? r : 0.5f * (l + r);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (tapSeq_.load(std::memory_order_relaxed) == before) return written;
  }
}

}  // namespace engine::detail
