// SPDX-License-Identifier: MIT
#include "engine/audio/latency_probe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/audio/audio_clock.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/detail/mixer.h"
#include "engine/audio/sound_server.h"

namespace engine {

Result<OutputLatency> MeasureOutputLatency(const LatencyProbeOptions& options,
                                           const std::function<void(int, double)>& progress) {
  const int rate = options.sampleRate;
  const int clicks = std::max(2, options.clicks);
  auto started = SinkMonitor::Start(options.sink, rate);
  if (!started) return started.error();
  const std::unique_ptr<SinkMonitor> monitor = std::move(*started);
  AudioOptions audioOptions;
  audioOptions.headless = false;
  audioOptions.sampleRate = rate;
  audioOptions.bufferFrames = options.bufferFrames;
  AudioSystem audio(audioOptions);
  if (audio.usingNullDevice()) return Fail("no sound device opened, so there is nothing to measure");

  // Square clicks of 1 ms after a short lead: an onset no filter in the server can smear.
  const auto lead = static_cast<std::int64_t>(0.1 * rate);
  const auto step = static_cast<std::int64_t>(options.interval * rate);
  const std::int64_t length = lead + clicks * step + rate / 5;
  std::vector<float> pcm(static_cast<std::size_t>(length) * 2, 0.0f);
  std::vector<std::int64_t> at;
  for (int k = 0; k < clicks; ++k) {
    at.push_back(lead + k * step);
    for (std::int64_t i = 0; i < rate / 1000; ++i) pcm[2 * (at.back() + i)] = pcm[2 * (at.back() + i) + 1] = 0.9f;
  }
  auto made = AudioClip::Create("clicks", pcm, 2, rate);
  if (!made) return made.error();
  const std::shared_ptr<AudioClip> clip = *made;

  // The device clock closes on the device's reports within a second of opening; a sink woken
  // from idle settles its latency within two or three.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  detail::Mixer& mixer = audio.mixer();
  const detail::VoiceId voice = mixer.CreateVoice();
  mixer.SetClip(voice, clip);
  mixer.Play(voice);
  // The sink's own latency, from the server, while the clicks play: a sample rendered into the
  // sink (what its monitor records) is played out that much later.
  std::atomic<bool> stopAsking{false};
  std::vector<double> sinkLatencies;
  std::thread asker([&] {
    auto server = SoundServerLatency::Connect();
    while (server && !stopAsking) {
      if (auto figures = server->OwnPlayback()) sinkLatencies.push_back(figures->sinkSeconds);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  SteadyClock steady;
  struct Sample {
    double time;
    double position;
  };
  std::vector<Sample> clock;
  const double giveUp = steady.currentTime() + static_cast<double>(length) / rate + 3.0;
  while (mixer.IsPlaying(voice) && steady.currentTime() < giveUp) {
    const double now = steady.currentTime();
    clock.push_back({now, mixer.Position(voice, audio.deviceFramePosition())});
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The server needs a moment to pass the last click on to the monitor.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  monitor->Stop();
  stopAsking = true;
  asker.join();
  const double sinkLatency = SinkLatencyAfterRender(std::move(sinkLatencies));
  const std::optional<double> estimate = audio.outputDelay();
  mixer.DestroyVoice(voice);

  // When the engine's clock reached each click: interpolated between the polls around it.
  std::vector<double> said;
  for (std::int64_t frame : at) {
    const auto it = std::find_if(clock.begin(), clock.end(),
                                 [&](const Sample& s) { return s.position >= static_cast<double>(frame); });
    if (it == clock.end() || it == clock.begin()) break;
    const Sample& a = *(it - 1);
    const Sample& b = *it;
    const double f = b.position > a.position ? (static_cast<double>(frame) - a.position) / (b.position - a.position) : 1;
    said.push_back(a.time + f * (b.time - a.time));
  }
  // Where each click arrived in the recording: its first loud sample.
  const std::vector<float> heard = monitor->samples();
  std::vector<double> onsets;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (std::fabs(heard[i]) < 0.3f) continue;
    onsets.push_back(monitor->TimeOfFrame(static_cast<double>(i)));
    i += static_cast<std::size_t>(step / 2);
  }
  if (onsets.size() < said.size()) {
    return Fail("the monitor heard " + std::to_string(onsets.size()) + " of " + std::to_string(said.size()) +
                " clicks; is the device playing into this sound server's sink?");
  }
  // The recording starts before the clip plays: the k-th onset is the k-th click.
  OutputLatency result;
  result.bufferFrames = options.bufferFrames;
  std::vector<double> delays;
  for (std::size_t k = 0; k < said.size(); ++k) {
    const double ms = (onsets[k] + sinkLatency - said[k]) * 1000.0;
    delays.push_back(ms);
    if (progress) progress(static_cast<int>(k), ms);
  }
  if (delays.empty()) return Fail("the engine's clock never reached the clicks");
  double sum = 0, squares = 0;
  for (double d : delays) sum += d;
  result.meanMs = sum / static_cast<double>(delays.size());
  for (double d : delays) squares += (d - result.meanMs) * (d - result.meanMs);
  result.jitterMs = std::sqrt(squares / static_cast<double>(delays.size()));
  result.minMs = *std::min_element(delays.begin(), delays.end());
  result.maxMs = *std::max_element(delays.begin(), delays.end());
  result.clicksHeard = static_cast<int>(delays.size());
  result.sinkLatencyMs = sinkLatency * 1000.0;
  if (estimate) result.estimatedMs = *estimate * 1000.0;
  return result;
}

}  // namespace engine
