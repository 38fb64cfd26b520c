// SPDX-License-Identifier: MIT
// The null device and the SDL sound device.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/audio_clock.h"
#include "engine/audio/sound_server.h"
#include "engine/audio/detail/audio_device.h"

namespace engine::detail {
namespace {

class NullAudioDevice final : public AudioDevice {
 public:
  NullAudioDevice(Mixer& mixer, double startTime) : mixer_(mixer), startTime_(startTime) {}
  bool isNull() const override { return true; }
  double framePosition() const override { return static_cast<double>(mixer_.framesMixed()); }
  void OnFrame(double unscaledTime) override {
    // Frames are counted from the total virtual time, not summed per frame,
    // so rounding never accumulates.
    const auto target = static_cast<std::int64_t>(std::llround((unscaledTime - startTime_) * mixer_.sampleRate()));
    std::int64_t left = target - mixer_.framesMixed();
    while (left > 0) {
      const auto n = static_cast<int>(std::min<std::int64_t>(left, kChunk));
      buffer_.resize(static_cast<std::size_t>(n) * Mixer::kChannels);
      mixer_.Decode(n);
      mixer_.Mix(buffer_);
      left -= n;
    }
  }

 private:
  static constexpr std::int64_t kChunk = 4096;
  Mixer& mixer_;
  double startTime_;
  std::vector<float> buffer_;
};

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice(Mixer& mixer) : mixer_(mixer), clock_(steady_, mixer.sampleRate()) {}
  ~SdlAudioDevice() override {
    {
      std::lock_guard lock(delayMutex_);
      stopSampling_ = true;
    }
    wake_.notify_all();
    if (sampler_.joinable()) sampler_.join();
    if (device_) SDL_CloseAudioDevice(device_);  // waits for a callback in progress
    mixer_.StopDecoderThread();
    if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  Status Open(int bufferFrames) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      return Fail(std::string("cannot start the audio system: ") + SDL_GetError());
    ownsSubsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = mixer_.sampleRate();
    want.format = AUDIO_F32SYS;
    want.channels = Mixer::kChannels;
    want.samples = static_cast<Uint16>(bufferFrames);
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No format changes allowed: SDL converts, so the mixer's rate is the clock's.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return Fail(std::string("cannot open the sound device: ") + SDL_GetError());
    bufferFrames_ = have.samples;
    mixer_.StartDecoderThread();
    SDL_PauseAudioDevice(device_, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && std::strcmp(driver, "pulseaudio") == 0) sampler_ = std::thread([this] { SampleServerLatency(); });
    return OkStatus();
  }

  bool isNull() const override { return false; }
  double framePosition() const override { return clock_.framePosition(); }
  std::optional<double> outputDelay() const override {
    std::lock_guard lock(delayMutex_);
    return delay_;
  }

 private:
  static void SDLCALL Callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlAudioDevice*>(userdata);
    auto* out = reinterpret_cast<float*>(stream);
    const auto count = static_cast<std::size_t>(len) / sizeof(float);
    const std::int64_t first = self->mixer_.framesMixed();
    self->mixer_.Mix(std::span<float>(out, count));
    self->clock_.OnBuffer(first, static_cast<int>(count / Mixer::kChannels));
  }

  // The sound server's own account of this stream's delay, asked ten times a second; the median
  // of the last seconds, as its figures move with the stream buffer's fill.
  void SampleServerLatency() {
    auto server = SoundServerLatency::Connect();
    if (!server) return;
    std::deque<double> recent;
    std::unique_lock lock(delayMutex_);
    while (!stopSampling_) {
      lock.unlock();
      const auto figures = server->OwnPlayback();
      lock.lock();
      // A sink just woken from idle reports the second or two it had buffered while idle,
      // draining away over that long; no real output waits that long.
      if (figures && figures->bufferSeconds + figures->sinkSeconds < kImplausibleDelay) {
        recent.push_back(figures->bufferSeconds + figures->sinkSeconds);
        if (recent.size() > kDelaySamples) recent.pop_front();
        if (recent.size() >= kDelaySamplesBeforeUse) {
          std::vector<double> sorted(recent.begin(), recent.end());
          std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
          delay_ = sorted[sorted.size() / 2];
        }
      }
      wake_.wait_for(lock, std::chrono::milliseconds(97), [this] { return stopSampling_; });
    }
  }

  static constexpr std::size_t kDelaySamples = 64;
  static constexpr std::size_t kDelaySamplesBeforeUse = 5;
  static constexpr double kImplausibleDelay = 0.5;
  Mixer& mixer_;
  mutable std::mutex delayMutex_;
  std::condition_variable wake_;
  bool stopSampling_ = false;
  std::optional<double> delay_;
  std::thread sampler_;
  SteadyClock steady_;
  AudioDeviceClock clock_;
  SDL_AudioDeviceID device_ = 0;
  int bufferFrames_ = 0;
  bool ownsSubsystem_ = false;
};

}  // namespace

std::unique_ptr<AudioDevice> CreateNullAudioDevice(Mixer& mixer, double startTime) {
  return std::make_unique<NullAudioDevice>(mixer, startTime);
}

Result<std::unique_ptr<AudioDevice>> OpenSdlAudioDevice(Mixer& mixer, int bufferFrames) {
  auto device = std::make_unique<SdlAudioDevice>(mixer);
  if (auto opened = device->Open(bufferFrames); !opened) return opened.error();
  return std::unique_ptr<AudioDevice>(std::move(device));
}

}  // namespace engine::detail
