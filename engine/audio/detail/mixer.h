// SPDX-License-Identifier: MIT
// The mixer: voices (one per audio source, plus one-shots) summed into the
// stereo float output, clamped, with a tap of the most recent output. The
// device thread calls Mix; the main thread changes voices and reads their
// positions every frame. One mutex guards the voices' state and is only ever
// held to copy or set it: Mix copies the playing voices out, reads and decodes
// their audio with the mutex free, and writes back what advanced — unless the
// main thread changed a voice meanwhile, whose change then wins.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/detail/clip_data.h"

namespace engine::detail {

using VoiceId = std::uint32_t;

class Mixer {
 public:
  static constexpr int kChannels = 2;

  Mixer(int sampleRate, int tapFrames);
  int sampleRate() const { return sampleRate_; }

  // --- main thread. `deviceNow` is the device position in frames (fractional). ---
  VoiceId CreateVoice();
  void DestroyVoice(VoiceId id);
  // Stops the voice and rewinds it.
  void SetClip(VoiceId id, std::shared_ptr<AudioClip> clip);
  // Starts or resumes at the current position; no change while playing.
  void Play(VoiceId id);
  // Freezes the position where the listener is now, so a resume continues
  // from exactly what was reported.
  void Pause(VoiceId id, double deviceNow);
  void Stop(VoiceId id);
  void SetVolume(VoiceId id, float volume);
  void SetLoop(VoiceId id, bool loop);
  void SetMute(VoiceId id, bool mute);
  // Clip frames, clamped to the clip.
  void SetPosition(VoiceId id, double clipFrame);
  double Position(VoiceId id, double deviceNow) const;
  bool IsPlaying(VoiceId id) const;
  // Stops the voice when the device reaches `deviceFrame`; none clears it.
  void SetScheduledEnd(VoiceId id, std::optional<std::int64_t> deviceFrame);
  void PlayOneShot(VoiceId owner, std::shared_ptr<AudioClip> clip, float volumeScale);

  // --- device thread ---
  // Fills `out` (frames × 2, interleaved) with the next frames of the mix.
  void Mix(std::span<float> out);

  // --- any thread ---
  std::int64_t framesMixed() const;
  // The newest out.size() frames of one channel (0 left, 1 right, -1 their
  // mean), oldest first; zeros where nothing was mixed yet. Returns the
  // device frame just after the last one copied.
  std::int64_t ReadTap(std::span<float> out, int channel) const;
  int tapFrames() const { return tapFrames_; }

 private:
  struct Voice {
    std::shared_ptr<AudioClip> clip;
    const ClipData* readerData = nullptr;  // what `reader` was opened on
    std::shared_ptr<ClipReader> reader;    // used by Mix only, outside the mutex
    double cursor = 0;  // clip frames
    bool playing = false;
    bool paused = false;
    bool loop = false;
    bool mute = false;
    float volume = 1;
    std::optional<std::int64_t> endFrame;
    // Where the last mixed buffer started, from which cursor, and how many
    // device frames the voice played in it: positions between buffers are
    // interpolated from these.
    std::int64_t anchorDevice = 0;
    double anchorCursor = 0;
    std::int64_t anchorFrames = 0;
    // One-shots play once at their owner's volume times `scale`, then go.
    VoiceId owner = 0;
    float scale = 1;
    std::uint64_t serial = 0;      // tells one-shots apart
    std::uint64_t generation = 0;  // counts the main thread's moves of the cursor
  };
  // A voice copied out for one Mix.
  struct Job {
    Voice voice;
    VoiceId id = 0;  // 0: a one-shot, found again by its serial
    float gain = 1;
    bool alive = true;
  };

  Voice* Find(VoiceId id);
  const Voice* Find(VoiceId id) const;
  void Rebase(Voice& v) const;
  // A change on the main thread that moves the cursor: a Mix in progress drops its result.
  void Moved(Voice& v) const;
  double Step(const Voice& v) const;
  double InterpolatedPosition(const Voice& v, double deviceNow) const;
  // Returns false when the voice finished inside this buffer.
  bool MixVoice(Voice& v, float gain, std::span<float> out, std::int64_t firstFrame);

  const int sampleRate_;
  const int tapFrames_;
  mutable std::mutex mutex_;
  std::unordered_map<VoiceId, Voice> voices_;
  std::vector<Voice> oneShots_;
  VoiceId nextId_ = 1;
  std::uint64_t nextSerial_ = 1;
  std::int64_t framesMixed_ = 0;
  // Mix's own: the device thread's (or the null device's frame's), never under the mutex.
  std::vector<float> scratch_;
  std::vector<Job> jobs_;
  mutable std::mutex tapMutex_;
  std::vector<float> tap_;  // tapFrames × 2, a ring
  std::int64_t tapWritten_ = 0;
};

}  // namespace engine::detail
