// SPDX-License-Identifier: MIT
// Real MP3 files, encoded here by libmp3lame from known PCM, decoded through
// the engine (mpg123): exact length, no time shift, faithful samples, and
// seeks that land on the same samples as a straight decode.
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/mp3_encoder.h"
#include "engine/core/game_object.h"
#include "support/test_host.h"
#include "support/result_assertions.h"

namespace kelvora {
namespace {

constexpr int kRate = 44100;

// Two tones and a burst every 0.25 s: distinct, so a shift of even one
// sample shows in the correlation.
std::vector<float> TestSignal(int frames) {
  std::vector<float> s(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const bool burst = (i % (kRate / 4)) < 400;
    s[2 * i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                                  (burst ? 0.3 * std::sin(2 * std::numbers::pi * 3000 * t) : 0.0));
    s[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 660 * t));
  }
  return s;
}

// Straight libmp3lame, with the LAME tag written over the first frame.
std::vector<std::uint8_t> LameEncode(const std::vector<float>& interleaved) {
  lame_global_flags* gf = lame_init();
  lame_set_num_channels(gf, 2);
  lame_set_in_samplerate(gf, kRate);
  lame_set_brate(gf, 160);
  lame_set_bWriteVbrTag(gf, 1);
  EXPECT_GE(lame_init_params(gf), 0);
  const int frames = static_cast<int>(interleaved.size() / 2);
  std::vector<float> l(frames), r(frames);
  for (int i = 0; i < frames; ++i) l[i] = interleaved[2 * i], r[i] = interleaved[2 * i + 1];
  std::vector<unsigned char> buf(static_cast<std::size_t>(frames) * 5 / 4 + 7200);
  int n = lame_encode_buffer_ieee_float(gf, l.data(), r.data(), frames, buf.data(), static_cast<int>(buf.size()));
  std::vector<std::uint8_t> out(buf.begin(), buf.begin() + n);
  n = lame_encode_flush(gf, buf.data(), static_cast<int>(buf.size()));
  out.insert(out.end(), buf.begin(), buf.begin() + n);
  std::vector<unsigned char> tag(8192);
  const std::size_t t = lame_get_lametag_frame(gf, tag.data(), tag.size());
  std::copy_n(tag.begin(), t, out.begin());
  lame_close(gf);
  return out;
}

std::string WriteTemp(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::shared_ptr<engine::AudioClip> LoadThroughEngine(testing::TestHost& h, const std::string& path) {
  auto request = h.host().audio().LoadClipAsync("file://" + path);
  for (int i = 0; i < 600 && !request->isDone(); ++i) h.Frames(1);
  EXPECT_TRUE(request->isDone());
  EXPECT_TRUE(request->clip()) << request->error();
  return request->clip();
}

// Normalised correlation of channel 0 of `a` against `b` shifted by `lag`.
double Correlation(const std::vector<float>& a, const std::vector<float>& b, int lag, int from, int count) {
  double ab = 0, aa = 0, bb = 0;
  for (int i = from; i < from + count; ++i) {
    const double x = a[2 * i], y = b[2 * (i + lag)];
    ab += x * y, aa += x * x, bb += y * y;
  }
  return ab / std::sqrt(aa * bb);
}

class Mp3PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original = TestSignal(kFrames);
    path = WriteTemp(h.dataDir(), "tone.mp3", LameEncode(original));
    clip = LoadThroughEngine(h, path);
    ASSERT_TRUE(clip);
    decoded.resize(original.size());
    ASSERT_TRUE(clip->GetData(decoded, 0));
  }
  static constexpr int kFrames = kRate * 3 + 123;  // not a whole number of MP3 frames
  testing::TestHost h;
  std::vector<float> original, decoded;
  std::string path;
  std::shared_ptr<engine::AudioClip> clip;
};

TEST_F(Mp3PeerTest, DecodesToTheOriginalLengthWithoutAShift) {
  EXPECT_EQ(clip->samples(), kFrames);  // encoder delay and padding removed
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), kRate);
  EXPECT_DOUBLE_EQ(clip->length(), static_cast<double>(kFrames) / kRate);
  int best = 0;
  double bestScore = -2;
  for (int lag = -40; lag <= 40; ++lag) {
    const double c = Correlation(original, decoded, lag, 2000, kRate * 2);
    if (c > bestScore) bestScore = c, best = lag;
  }
  EXPECT_EQ(best, 0);
  EXPECT_GT(bestScore, 0.99);
  double noise = 0, signal = 0;
  for (std::size_t i = 4000; i < decoded.size() - 4000; ++i) {
    noise += (decoded[i] - original[i]) * (decoded[i] - original[i]);
    signal += original[i] * original[i];
  }
  EXPECT_GT(10 * std::log10(signal / noise), 20.0);
  // The compact form: the MP3 bytes, not decoded PCM.
  EXPECT_LT(clip->memoryBytes(), original.size() * sizeof(std::int16_t) / 4);
}

TEST_F(Mp3PeerTest, SeeksReadTheSameSamplesAsAStraightDecode) {
  for (std::int64_t at : {std::int64_t{1}, std::int64_t{1151}, std::int64_t{1152}, std::int64_t{2000},
                          std::int64_t{77777}, std::int64_t{kFrames - 300}}) {
    std::vector<float> part(600);
    ASSERT_TRUE(clip->GetData(part, at));
    float worst = 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
      const std::size_t j = static_cast<std::size_t>(at) * 2 + i;
      const float expected = j < decoded.size() ? decoded[j] : 0.0f;
      worst = std::max(worst, std::abs(part[i] - expected));
    }
    EXPECT_LT(worst, 1e-4f) << "at " << at;
  }
}

TEST_F(Mp3PeerTest, ASourceSeekedIntoTheSongPlaysFromThatSample) {
  auto& src = engine::GameObject::Create("music").AddComponent<engine::AudioSource>();
  src.SetClip(clip);
  src.SetTimeSamples(77777);
  src.Play();
  h.Frames(2);
  EXPECT_EQ(src.timeSamples(), 77777 + 2 * 735);
  std::vector<float> left(1470), right(1470);
  h.host().audio().GetOutputData(left, 0);
  h.host().audio().GetOutputData(right, 1);
  for (int k = 0; k < 1470; ++k) {
    ASSERT_NEAR(left[k], decoded[2 * (77777 + k)], 1e-4f) << k;
    ASSERT_NEAR(right[k], decoded[2 * (77777 + k) + 1], 1e-4f) << k;
  }
  // Pause and resume continue from the same sample.
  src.Pause();
  h.Frames(10);
  src.Play();
  h.Frames(1);
  h.host().audio().GetOutputData(left, 0);
  for (int k = 0; k < 735; ++k) ASSERT_NEAR(left[735 + k], decoded[2 * (77777 + 1470 + k)], 1e-4f) << k;
}

TEST_F(Mp3PeerTest, TheEnginesOwnEncoderRoundTripsThroughMpg123) {
  auto bytes = engine::EncodeMp3(original, 2, kRate, {});
  ASSERT_TRUE(Succeeded(bytes));
  auto decoded = engine::AudioClip::FromFileBytes("ours", ".mp3", *bytes);
  ASSERT_TRUE(Succeeded(decoded));
  const std::shared_ptr<engine::AudioClip> ours = *decoded;
  EXPECT_EQ(ours->samples(), kFrames);
  std::vector<float> back(original.size());
  ASSERT_TRUE(ours->GetData(back, 0));
  EXPECT_GT(Correlation(original, back, 0, 2000, kRate * 2), 0.99);
}

}  // namespace
}  // namespace kelvora
