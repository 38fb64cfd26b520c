// SPDX-License-Identifier: MIT
// The mixer's decode-ahead path: what reaches the device is the clip's decoded samples bit for
// bit, through seeks, pause, loops and the clip's end, whether the null device decodes before
// each buffer or the mixer's decoder thread runs ahead of it; a stream that runs dry plays
// silence without moving the clock; and main-thread changes racing the device and the decoder
// leave every stream reusable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/detail/clip_data.h"
#include "engine/audio/detail/mixer.h"
#include "engine/audio/mp3_encoder.h"
#include "engine/core/debug.h"

namespace {

using engine::detail::Mixer;
constexpr int kRate = 44100;

// Three seconds of a stereo song-like signal, encoded as MP3 once.
std::shared_ptr<engine::AudioClip> Mp3Song() {
  static const std::shared_ptr<engine::AudioClip> clip = [] {
    const std::size_t frames = kRate * 3;
    std::vector<float> pcm(frames * 2);
    std::minstd_rand noise(7);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double kick = std::exp(-25.0 * std::fmod(t, 0.5)) * std::sin(2 * std::numbers::pi * 55 * t);
      const double hiss = (static_cast<double>(noise()) / noise.max() - 0.5) * 0.05;
      pcm[2 * i] = static_cast<float>(0.5 * kick + 0.3 * std::sin(2 * std::numbers::pi * (220 + 40 * t) * t) + hiss);
      pcm[2 * i + 1] = static_cast<float>(0.4 * kick + 0.3 * std::sin(2 * std::numbers::pi * 330 * t) - hiss);
    }
    auto bytes = engine::EncodeMp3(pcm, 2, kRate, {});
    return bytes ? engine::AudioClip::FromFileBytes("song", ".mp3", std::move(*bytes)).value_or(nullptr) : nullptr;
  }();
  return clip;
}

// What decoding in the device callback gave: the clip's reader, read where the voice plays, at
// unit volume, clamped like the mix.
class Reference {
 public:
  explicit Reference(const engine::AudioClip& clip) : reader_(clip.data()->OpenReader()), channels_(clip.channels()) {}
  void Append(std::int64_t from, std::int64_t frames) {
    std::vector<float> pcm(static_cast<std::size_t>(frames * channels_));
    reader_->Read(from, pcm);
    for (std::int64_t k = 0; k < frames; ++k) {
      const float l = pcm[k * channels_];
      const float r = channels_ > 1 ? pcm[k * channels_ + 1] : l;
      samples.push_back(std::clamp(l, -1.0f, 1.0f));
      samples.push_back(std::clamp(r, -1.0f, 1.0f));
    }
  }
  std::vector<float> samples;

 private:
  std::unique_ptr<engine::detail::ClipReader> reader_;
  int channels_;
};

// The device's side of one voice: mixes buffers of changing sizes, and keeps what the voice
// played in each — the frames by which its position moved, at the start of the buffer (a stream
// that has not begun or ran dry leaves the rest of the buffer silent).
class Device {
 public:
  Device(Mixer& mixer, engine::detail::VoiceId voice, std::int64_t length, bool threaded)
      : mixer_(mixer), voice_(voice), length_(length), threaded_(threaded) {}

  // Until `frames` frames were heard, or the voice ended (returns false then).
  bool Hear(std::int64_t frames) {
    std::int64_t heard = 0;
    for (int buffers = 0; heard < frames; ++buffers) {
      if (buffers > 200000) {
        ADD_FAILURE() << "the voice stopped moving";
        return false;
      }
      const int n = static_cast<int>(std::min<std::int64_t>(kSizes[next_++ % std::size(kSizes)], frames - heard));
      const auto before = std::llround(mixer_.Position(voice_, static_cast<double>(mixer_.framesMixed())));
      const std::vector<float>& out = MixBuffer(n);
      const bool playing = mixer_.IsPlaying(voice_);
      const auto after = std::llround(mixer_.Position(voice_, static_cast<double>(mixer_.framesMixed())));
      const std::int64_t played = !playing ? length_ - before : after >= before ? after - before : after + length_ - before;
      if (!threaded_ && playing) EXPECT_EQ(played, n) << "the null device's buffers are always full";
      heard_.insert(heard_.end(), out.begin(), out.begin() + played * 2);
      for (std::size_t i = static_cast<std::size_t>(played) * 2; i < out.size(); ++i) {
        if (out[i] != 0.0f) {
          ADD_FAILURE() << "sound after the voice's frames in a buffer";
          break;
        }
      }
      heard += played;
      if (!playing) return false;
      if (played == 0) std::this_thread::yield();  // the decoder is refilling
    }
    return true;
  }

  // Frames in which the voice must be silent and stand still.
  void Silence(int frames) {
    const double before = mixer_.Position(voice_, static_cast<double>(mixer_.framesMixed()));
    for (float s : MixBuffer(frames)) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(mixer_.Position(voice_, static_cast<double>(mixer_.framesMixed())), before);
  }

  const std::vector<float>& heard() const { return heard_; }

 private:
  const std::vector<float>& MixBuffer(int frames) {
    if (!threaded_) mixer_.Decode(frames);
    buffer_.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
    mixer_.Mix(buffer_);
    mixer_.Collect();
    return buffer_;
  }

  static constexpr int kSizes[] = {735, 1024, 333, 4096, 256, 1};
  Mixer& mixer_;
  engine::detail::VoiceId voice_;
  std::int64_t length_;
  bool threaded_;
  std::size_t next_ = 0;
  std::vector<float> buffer_;
  std::vector<float> heard_;
};

std::ptrdiff_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

TEST(MixerStreamTest, PlaysTheMp3sDecodedSamplesBitForBitThroughSeeksPauseLoopAndEnd) {
  auto clip = Mp3Song();
  ASSERT_NE(clip, nullptr);
  const std::int64_t length = clip->samples();
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "decoder thread" : "decoded before each buffer");
    Mixer mixer(kRate, 1 << 12);
    if (threaded) mixer.StartDecoderThread();
    const auto voice = mixer.CreateVoice();
    mixer.SetClip(voice, clip);
    Device device(mixer, voice, length, threaded);
    Reference expected(*clip);

    mixer.Play(voice);
    ASSERT_TRUE(device.Hear(50000));
    expected.Append(0, 50000);

    mixer.SetPosition(voice, 100000);  // forwards while playing
    ASSERT_TRUE(device.Hear(10000));
    expected.Append(100000, 10000);

    mixer.SetPosition(voice, 20001);  // backwards
    ASSERT_TRUE(device.Hear(5000));
    expected.Append(20001, 5000);

    mixer.Pause(voice, static_cast<double>(mixer.framesMixed()));
    device.Silence(3000);
    mixer.Play(voice);
    ASSERT_TRUE(device.Hear(5000));
    expected.Append(25001, 5000);

    mixer.SetLoop(voice, true);
    mixer.SetPosition(voice, static_cast<double>(length - 3000));
    ASSERT_TRUE(device.Hear(6000));  // round the loop
    expected.Append(length - 3000, 3000);
    expected.Append(0, 3000);

    mixer.SetLoop(voice, false);
    mixer.SetPosition(voice, static_cast<double>(length - 4000));
    EXPECT_FALSE(device.Hear(10000)) << "the clip ends";
    expected.Append(length - 4000, 4000);
    EXPECT_FALSE(mixer.IsPlaying(voice));
    EXPECT_EQ(mixer.Position(voice, static_cast<double>(mixer.framesMixed())), 0.0);
    device.Silence(2000);

    EXPECT_EQ(FirstDifference(device.heard(), expected.samples), -1);
    if (!threaded) EXPECT_EQ(mixer.underrunFrames(), 0);
  }
}

TEST(MixerStreamTest, AClipShorterThanABlockLoopsSampleExactlyAndEndsAtItsLastFrame) {
  const std::vector<float> tiny = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
  Mixer mixer(kRate, 1 << 14);
  const auto voice = mixer.CreateVoice();
  mixer.SetClip(voice, engine::AudioClip::Create("tiny", tiny, 1, kRate).value_or(nullptr));
  mixer.SetLoop(voice, true);
  mixer.Play(voice);
  std::vector<float> out(4096 * 2);
  mixer.Decode(4096);
  mixer.Mix(out);  // 585 rounds of the clip in one buffer
  for (int k = 0; k < 4096; ++k) ASSERT_EQ(out[2 * k], tiny[k % 7]) << k;
  EXPECT_EQ(mixer.Position(voice, static_cast<double>(mixer.framesMixed())), 4096 % 7);
  mixer.SetLoop(voice, false);
  mixer.Decode(1000);
  std::vector<float> rest(1000 * 2);
  mixer.Mix(rest);
  // 4096 = 585 × 7 + 1: the round in progress plays to its end, then silence.
  for (int k = 0; k < 6; ++k) ASSERT_EQ(rest[2 * k], tiny[k + 1]) << k;
  for (int k = 6; k < 1000; ++k) ASSERT_EQ(rest[2 * k], 0.0f) << k;
  EXPECT_FALSE(mixer.IsPlaying(voice));
  EXPECT_EQ(mixer.underrunFrames(), 0);
}

TEST(MixerStreamTest, ADryStreamPlaysSilenceHoldsItsPlaceAndIsLoggedOnce) {
  std::vector<float> ramp(20000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 32768.0f;
  auto clip = engine::AudioClip::Create("ramp", ramp, 1, kRate).value_or(nullptr);
  Mixer mixer(kRate, 1 << 14);
  const auto voice = mixer.CreateVoice();
  mixer.SetClip(voice, clip);
  engine::LogCapture logs;
  std::vector<float> out(2048);
  auto frameAt = [&](int k) { return static_cast<int>(std::lround(out[2 * k] * 32768.0f)); };

  // A stream that has not begun waits for its first blocks: silence, but no underrun.
  mixer.Play(voice);
  mixer.Mix(out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
  EXPECT_EQ(mixer.underrunFrames(), 0);
  EXPECT_EQ(mixer.Position(voice, static_cast<double>(mixer.framesMixed())), 0.0);

  mixer.Decode(1024);
  mixer.Mix(out);
  EXPECT_EQ(frameAt(0), 0);
  EXPECT_EQ(frameAt(1023), 1023);
  // Dry: the decoder was not asked for more.
  mixer.Mix(out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
  EXPECT_EQ(mixer.underrunFrames(), 1024);
  EXPECT_EQ(mixer.Position(voice, static_cast<double>(mixer.framesMixed())), 1024.0) << "the clock holds";
  mixer.Collect();
  EXPECT_TRUE(logs.Contains("Audio underrun"));
  // Decoding again continues where the sound stopped, not where the device got to.
  mixer.Decode(1024);
  mixer.Mix(out);
  EXPECT_EQ(frameAt(0), 1024);
  EXPECT_EQ(frameAt(1023), 2047);
  mixer.Mix(out);
  mixer.Collect();
  EXPECT_EQ(mixer.underrunFrames(), 2048);
  int lines = 0;
  for (const auto& e : logs.Entries()) lines += e.text.find("Audio underrun") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST(MixerStreamTest, ChangesRacingTheDeviceAndDecoderLeaveEveryStreamReusable) {
  std::vector<float> ramp(30000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 1000) / 1000.0f;
  const std::shared_ptr<engine::AudioClip> clips[] = {
      engine::AudioClip::Create("pcm", ramp, 1, kRate).value_or(nullptr),
      engine::AudioClip::Create("slow", ramp, 1, 22050).value_or(nullptr), Mp3Song()};
  Mixer mixer(kRate, 1 << 12);
  mixer.StartDecoderThread();
  std::atomic<bool> stop{false};
  std::thread deviceThread([&] {
    std::vector<float> out(512 * 2);
    while (!stop.load()) {
      mixer.Mix(out);
      std::this_thread::yield();
    }
  });
  std::minstd_rand random(17);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<engine::detail::VoiceId> voices;
  std::vector<std::shared_ptr<engine::AudioClip>> playing;
  for (int i = 0; i < 4; ++i) {
    voices.push_back(mixer.CreateVoice());
    playing.push_back(clips[i % 3]);
    mixer.SetClip(voices.back(), playing.back());
  }
  engine::LogCapture logs;
  int outOfClip = 0;
  for (int op = 0; op < 3000; ++op) {
    const int i = pick(static_cast<int>(voices.size()));
    const auto v = voices[i];
    switch (pick(10)) {
      case 0: mixer.Play(v); break;
      case 1: mixer.Pause(v, static_cast<double>(mixer.framesMixed())); break;
      case 2: mixer.Stop(v); break;
      case 3: mixer.SetPosition(v, pick(40000)); break;
      case 4: mixer.SetLoop(v, pick(2) == 0); break;
      case 5: mixer.SetVolume(v, static_cast<float>(pick(100)) / 100.0f); break;
      case 6: mixer.PlayOneShot(v, clips[pick(2)], 0.5f); break;
      case 7:
        mixer.DestroyVoice(v);
        voices[i] = mixer.CreateVoice();
        mixer.SetClip(voices[i], playing[i]);
        break;
      case 8:
        playing[i] = clips[pick(3)];
        mixer.SetClip(v, playing[i]);
        mixer.Play(v);
        break;
      default: mixer.Collect(); break;
    }
    const double p = mixer.Position(voices[i], static_cast<double>(mixer.framesMixed()));
    outOfClip += p < 0 || p > static_cast<double>(playing[i]->samples());
    mixer.IsPlaying(voices[i]);
  }
  stop = true;
  deviceThread.join();
  EXPECT_EQ(outOfClip, 0);
  for (auto v : voices) mixer.DestroyVoice(v);
  mixer.Collect();
  // Every stream came back: as many sounds as the mixer holds start again.
  std::vector<engine::detail::VoiceId> all;
  for (int i = 0; i < Mixer::kMaxStreams; ++i) {
    all.push_back(mixer.CreateVoice());
    mixer.SetClip(all.back(), clips[0]);
    mixer.Play(all.back());
    ASSERT_TRUE(mixer.IsPlaying(all.back())) << i;
  }
  EXPECT_FALSE(logs.Contains("Too many sounds"));
  const auto extra = mixer.CreateVoice();
  mixer.SetClip(extra, clips[0]);
  mixer.Play(extra);
  EXPECT_FALSE(mixer.IsPlaying(extra));
  EXPECT_TRUE(logs.Contains("Too many sounds"));
}

}  // namespace
