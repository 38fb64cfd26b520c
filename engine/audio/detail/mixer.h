// SPDX-License-Identifier: MIT
// The mixer: voices (one per audio source, plus one-shots) summed into the stereo float output,
// clamped, with a tap of the most recent output. Three threads take part:
// - the main thread changes voices and reads their positions every frame;
// - a decoder (a thread of the mixer's own, or the null device's frame) reads each playing
//   voice's clip — decoding MP3, resampling — into the voice's stream, a ring of blocks of
//   output-rate frames, ahead of the device;
// - the device thread (Mix) only sums the streams' blocks: no decoding, no lock, no allocation.
// Each move of a voice (play, pause, seek) starts a new generation: the decoder refills from the
// new place and the device drops the older blocks. The device publishes where each voice stands
// after every buffer; the main thread reads that without a lock, so a position read never waits
// for decoding or mixing.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/detail/clip_data.h"
#include "engine/audio/detail/published_value.h"
#include "engine/audio/detail/spsc_ring.h"

namespace engine::detail {

using VoiceId = std::uint32_t;

class Mixer {
 public:
  static constexpr int kChannels = 2;
  // Output frames in one block of a stream, and blocks in a stream's ring (about 0.75 s at
  // 44.1 kHz: room for the decoder's lead and the blocks of a generation just left).
  static constexpr int kBlockFrames = 512;
  static constexpr std::size_t kStreamBlocks = 64;
  // Voices sounding at once (sources playing or paused, and one-shots).
  static constexpr int kMaxStreams = 64;
  // How far the decoder thread keeps each stream ahead of the device, at least.
  static constexpr std::int64_t kDecodeAheadFrames = 8192;

  Mixer(int sampleRate, int tapFrames);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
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
  // Lock-free: never waits for the decoder or the device.
  double Position(VoiceId id, double deviceNow) const;
  bool IsPlaying(VoiceId id) const;
  // Stops the voice when the device reaches `deviceFrame`; none clears it.
  void SetScheduledEnd(VoiceId id, std::optional<std::int64_t> deviceFrame);
  void PlayOneShot(VoiceId owner, std::shared_ptr<AudioClip> clip, float volumeScale);
  // Settles what the device finished (ended voices, one-shots gone, streams to reuse) and logs
  // the first underrun; once a frame.
  void Collect();

  // --- decoding ---
  // Decodes, on the calling thread, until every playing stream holds at least `frames` frames
  // of its current generation (or its end): the null device calls it before each Mix, so
  // headless output is exact and the same on every run.
  void Decode(std::int64_t frames);
  // A thread of the mixer's own keeps the streams ahead of a real device instead.
  void StartDecoderThread();
  void StopDecoderThread();

  // --- device thread ---
  // Fills `out` (frames × 2, interleaved) with the next frames of the mix.
  void Mix(std::span<float> out);

  // --- any thread ---
  std::int64_t framesMixed() const { return framesMixed_.load(std::memory_order_acquire); }
  // Frames a playing voice went silent because its stream ran dry.
  std::int64_t underrunFrames() const { return underrunFrames_.load(std::memory_order_relaxed); }
  // Frames the decoder has put into streams.
  std::int64_t framesDecoded() const { return framesDecoded_.load(std::memory_order_relaxed); }
  // The newest out.size() frames of one channel (0 left, 1 right, -1 their
  // mean), oldest first; zeros where nothing was mixed yet. Returns the
  // device frame just after the last one copied.
  std::int64_t ReadTap(std::span<float> out, int channel) const;
  int tapFrames() const { return tapFrames_; }

 private:
  static constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();

  struct Block {
    std::uint64_t generation = 0;
    double cursor = 0;  // clip frame of the first frame
    double step = 1;    // clip frames per output frame
    int frames = 0;
    int endAt = -1;  // frames up to the clip's last one, if it ends (first) in this block
    float samples[kBlockFrames * kChannels];
  };
  // Where the device left a voice after its last buffer: the buffer's first device frame, the
  // clip frame there, and how many frames the voice played in it (positions between buffers
  // are interpolated from these), or that the voice ended.
  struct Anchor {
    std::uint64_t generation = 0;
    std::int64_t device = 0;
    double cursor = 0;
    std::int64_t frames = 0;
    bool ended = false;
  };
  // A voice's output path: the ring, the device's controls, what the device publishes, and the
  // decoder's reading state. Owned by one voice at a time; reused once both threads are past it.
  struct Stream {
    Stream() : ring(kStreamBlocks) {}
    SpscRing<Block> ring;
    // Set by the main thread, read by the device.
    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> generation{0};
    std::atomic<float> gain{1};
    std::atomic<bool> loop{false};
    std::atomic<std::int64_t> endFrame{kNoEnd};
    // Written by the device, read by the main thread.
    PublishedValue<Anchor> anchor;
    // Frames the device took out of the ring (played or dropped as stale); read by the decoder.
    std::atomic<std::int64_t> consumed{0};
    // The device's own.
    int offset = 0;  // frames already taken from the front block
    std::uint64_t endedGeneration = 0;
    std::uint64_t flowingGeneration = 0;
    double nextCursor = 0;
    // The decoder's own.
    std::uint64_t decodedGeneration = 0;
    std::int64_t pushed = 0;
    std::int64_t generationStart = 0;  // `pushed` when the generation began
    double cursor = 0;
    bool done = false;
    const ClipData* readerData = nullptr;  // what `reader` was opened on
    std::shared_ptr<ClipReader> reader;
    std::vector<float> scratch;
  };

  struct Voice {
    std::shared_ptr<AudioClip> clip;
    double cursor = 0;  // clip frames, where the voice starts or stands still
    bool playing = false;
    bool paused = false;
    bool loop = false;
    bool mute = false;
    float volume = 1;
    std::optional<std::int64_t> endFrame;
    // The device position when the main thread last moved the voice.
    std::int64_t movedAt = 0;
    std::uint64_t generation = 0;
    int stream = -1;
    // One-shots play once at their owner's volume times `scale`, then go.
    VoiceId owner = 0;
    float scale = 1;
  };
  // A stream to refill, copied out for the decoder.
  struct DecodeJob {
    Stream* stream;
    std::uint64_t generation;
    double cursor;
    bool loop;
    std::shared_ptr<AudioClip> clip;
  };
  // One thread's passes over the streams: odd while inside one.
  struct Pass {
    std::atomic<std::uint64_t> serial{0};
    void Enter() { serial.fetch_add(1, std::memory_order_seq_cst); }
    void Exit() { serial.fetch_add(1, std::memory_order_release); }
    bool PastSince(std::uint64_t seen) const {
      return (seen & 1u) == 0 || serial.load(std::memory_order_acquire) > seen;
    }
  };
  struct Retirement {
    int stream;
    std::uint64_t device;
    std::uint64_t decoder;
  };

  Voice* Find(VoiceId id);
  const Voice* Find(VoiceId id) const;
  // A change on the main thread that moves the cursor: a new generation.
  void Moved(Voice& v);
  // The device's account of the voice's current generation, if it has one.
  std::optional<Anchor> Published(const Voice& v) const;
  bool Ended(const Voice& v) const;
  // Takes the device's end of the voice into the main thread's state.
  void Settle(Voice& v);
  double Step(const Voice& v) const;
  double InterpolatedPosition(const Voice& v, double deviceNow) const;
  float Gain(const Voice& v) const;
  bool Running(const Voice& v) const;
  // Gives the voice a stream and sets its controls; false when every stream is taken.
  bool Attach(Voice& v);
  void Detach(Voice& v);
  void UpdateControls(Voice& v);
  void UpdateOneShotControls(VoiceId owner);
  void FreeRetired();
  // Returns true when it stopped at its share of the pass with more to decode.
  bool DecodeInto(const DecodeJob& job, std::int64_t frames);
  struct PassResult {
    std::size_t playing;  // streams decoded for
    bool more;            // one of them wants another pass at once
  };
  PassResult DecodePass(std::int64_t frames);
  void DecoderLoop();
  void MixStream(Stream& s, std::span<float> out, std::int64_t firstFrame);

  const int sampleRate_;
  const int tapFrames_;
  // Guards the voices and the streams' assignment between the main thread and the decoder.
  mutable std::mutex mutex_;
  std::unordered_map<VoiceId, Voice> voices_;
  std::vector<Voice> oneShots_;
  VoiceId nextId_ = 1;
  std::uint64_t nextGeneration_ = 1;
  std::array<std::unique_ptr<Stream>, kMaxStreams> streams_;  // made on first use
  std::array<std::atomic<Stream*>, kMaxStreams> live_{};       // the same, for the device
  enum class Use { Free, Attached, Retired };
  std::array<Use, kMaxStreams> use_{};
  std::vector<Retirement> retired_;
  bool warnedFull_ = false;
  bool warnedUnderrun_ = false;
  std::atomic<std::int64_t> framesMixed_{0};
  std::atomic<std::int64_t> underrunFrames_{0};
  std::atomic<std::int64_t> framesDecoded_{0};
  std::atomic<int> largestMix_{0};
  Pass devicePass_;
  Pass decoderPass_;
  // Serialises decoding passes (the decoder thread's, or Decode's).
  std::mutex decodeMutex_;
  std::vector<DecodeJob> jobs_;
  // The decoder thread.
  std::thread decoder_;
  std::condition_variable wake_;
  bool stopDecoder_ = false;
  bool wakeDecoder_ = false;
  // The tap: a ring of the newest output, written by the device, read by anyone; odd `tapSeq_`
  // while the device writes.
  std::unique_ptr<std::atomic<float>[]> tap_;  // tapFrames × 2
  std::atomic<std::uint64_t> tapSeq_{0};
  std::atomic<std::int64_t> tapWritten_{0};
};

}  // namespace engine::detail
