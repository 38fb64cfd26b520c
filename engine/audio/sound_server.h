// SPDX-License-Identifier: MIT
// Hearing what the game plays through a real sound server: a private PulseAudio daemon with a
// null sink (for tools and benchmarks on machines without a sound card, and to stay off a
// desktop's own server), and a recorder of a sink's monitor that knows when each recorded frame
// reached the sink on the machine's steady clock.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/result.h"

namespace engine {

class PrivateSoundServer {
 public:
  // Starts `pulseaudio` with its own runtime folder and one null sink (the default sink) named
  // `sinkName`. Fails when the program is missing or the server does not answer within a few
  // seconds.
  static Result<std::unique_ptr<PrivateSoundServer>> Start(const std::string& sinkName = "kelvora_out");
  // Stops the daemon (by its process id) and removes its folder.
  ~PrivateSoundServer();

  // "unix:<socket>", the value of PULSE_SERVER for a client of this server.
  const std::string& address() const { return address_; }
  const std::string& sinkName() const { return sinkName_; }
  pid_t pid() const { return pid_; }
  // Points the clients of this process (SDL's sound device, the monitor) at this server.
  void UseInThisProcess() const;

 private:
  PrivateSoundServer() = default;
  std::string folder_;
  std::string address_;
  std::string sinkName_;
  pid_t pid_ = -1;
};

// What a PulseAudio server says about this process's own playback: how long a sample written
// now waits in the stream's buffer before the sink renders it, and the sink's own latency
// after that. One connection kept open; every query blocks for at most a few hundred ms.
class SoundServerLatency {
 public:
  struct Figures {
    double bufferSeconds = 0;
    double sinkSeconds = 0;
  };
  // Null when no PulseAudio server answers (another sound system, none at all).
  static std::unique_ptr<SoundServerLatency> Connect();
  ~SoundServerLatency();
  // This process's playback stream; none while it has none.
  std::optional<Figures> OwnPlayback();

 private:
  SoundServerLatency() = default;
  bool Wait(void* operation);
  void* loop_ = nullptr;     // pa_mainloop
  void* context_ = nullptr;  // pa_context
};

// The sink's latency just after it renders a block: the top of the saw-tooth its latency
// traces as the block plays out, from figures asked at random moments (the highest few set
// aside as strays). Zero without figures.
double SinkLatencyAfterRender(std::vector<double> sinkLatencies);

// Records a sink's monitor (mono, float) on a thread of its own.
class SinkMonitor {
 public:
  // `sink` empty: the server's default sink. Fails when no server answers.
  static Result<std::unique_ptr<SinkMonitor>> Start(const std::string& sink, int sampleRate);
  ~SinkMonitor();

  void Stop();
  int sampleRate() const { return sampleRate_; }
  // What was recorded so far.
  std::vector<float> samples() const;
  // Steady-clock seconds (the clock of engine::SteadyClock) at which the sink rendered recorded
  // frame `index`, as if it had rendered it last in its block, from the earliest arrivals of
  // the reads around it. The sink plays a block out after rendering it, so the frame is heard
  // SinkLatencyAfterRender later.
  double TimeOfFrame(double index) const;

 private:
  // The server delivers a fragment at a time; reads of a fraction of it date each part of a
  // fragment to within that fraction.
  static constexpr int kFragmentFrames = 256;
  static constexpr int kBlockFrames = 32;
  static constexpr double kWindowSeconds = 0.6;
  SinkMonitor() = default;
  void Loop();

  int sampleRate_ = 0;
  void* stream_ = nullptr;  // pa_simple
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<float> samples_;
  // Per read: its arrival time less the length of everything recorded up to it.
  std::vector<double> origins_;
};

}  // namespace engine
