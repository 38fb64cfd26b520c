// SPDX-License-Identifier: MIT
// Shared helpers of the audio tests: a headless host, clips whose samples
// name their own frame index, and WAV bytes written by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/core/game_object.h"
#include "support/test_host.h"

namespace kelvora::audio_test {

// A mono clip whose frame i holds (i % 1000) / 1000 + 0.0005: any frame of
// the mix tells which clip frame it came from.
inline std::shared_ptr<engine::AudioClip> IndexClip(std::int64_t frames, int frequency = 44100) {
  std::vector<float> s(static_cast<std::size_t>(frames));
  for (std::int64_t i = 0; i < frames; ++i) s[i] = static_cast<float>(i % 1000) / 1000.0f + 0.0005f;
  return engine::AudioClip::Create("index", s, 1, frequency).value_or(nullptr);
}

inline int IndexOf(float sample) { return static_cast<int>(sample * 1000.0f); }

inline std::shared_ptr<engine::AudioClip> ConstantClip(float value, std::int64_t frames, int channels = 1) {
  std::vector<float> s(static_cast<std::size_t>(frames * channels), value);
  return engine::AudioClip::Create("constant", s, channels, 44100).value_or(nullptr);
}

// A 16-bit PCM WAV file.
inline std::vector<std::uint8_t> WavBytes(const std::vector<std::int16_t>& samples, int channels, int rate) {
  std::vector<std::uint8_t> b;
  auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto put16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  tag("RIFF");
  put32(36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  put32(16);
  put16(1);
  put16(static_cast<std::uint16_t>(channels));
  put32(static_cast<std::uint32_t>(rate));
  put32(static_cast<std::uint32_t>(rate * channels * 2));
  put16(static_cast<std::uint16_t>(channels * 2));
  put16(16);
  tag("data");
  put32(dataBytes);
  for (std::int16_t s : samples) put16(static_cast<std::uint16_t>(s));
  return b;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline engine::AudioSource& MakeSource(std::shared_ptr<engine::AudioClip> clip) {
  auto& go = engine::GameObject::Create("speaker");
  auto& src = go.AddComponent<engine::AudioSource>();
  src.SetClip(std::move(clip));
  return src;
}

// The newest `frames` frames of the mix (left channel).
inline std::vector<float> LastOutput(kelvora::testing::TestHost& h, int frames) {
  std::vector<float> out(static_cast<std::size_t>(frames));
  h.host().audio().GetOutputData(out, 0);
  return out;
}

}  // namespace kelvora::audio_test
