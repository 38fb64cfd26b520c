// SPDX-License-Identifier: MIT
// Sources on the null device in headless runs: exact positions over virtual
// frames, pause/resume continuity, sample-exact seeks, loops, ends,
// scheduled ends, one-shots and the mix of several sources.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/debug.h"
#include "unit/audio/audio_fixture.h"

namespace kelvora::audio_test {
namespace {

using kelvora::testing::TestHost;

TEST(AudioSourceTest, NullDevicePositionsFollowVirtualTimeExactly) {
  for (double fps : {60.0, 50.0, 30.0, 144.0}) {
    engine::HostOptions options;
    options.fps = fps;
    TestHost h(options);
    SCOPED_TRACE(::testing::Message() << fps << " fps");
    ASSERT_TRUE(h.host().audio().usingNullDevice());
    auto& src = MakeSource(IndexClip(44100 * 20));
    src.Play();
    for (int frames : {1, 7, 60, 300}) {
      h.Frames(frames);
      // Play came before the first frame, so the whole run has been heard.
      const double expected = h.runtime().time().unscaledTime;
      EXPECT_NEAR(src.time(), expected, 0.5 / 44100);
      EXPECT_EQ(src.timeSamples(), std::llround(expected * 44100));
    }
    EXPECT_NEAR(h.host().audio().dspTime(), h.runtime().time().unscaledTime, 0.5 / 44100);
  }
}

TEST(AudioSourceTest, PositionIsExactPerFrameAt60Fps) {
  TestHost h;
  auto& src = MakeSource(IndexClip(44100 * 10));
  src.Play();
  EXPECT_EQ(src.time(), 0.0);
  for (int n = 1; n <= 120; ++n) {
    h.Frames(1);
    ASSERT_EQ(src.timeSamples(), 735 * n);
  }
  EXPECT_DOUBLE_EQ(src.time(), 2.0);
  EXPECT_TRUE(src.isPlaying());
}

TEST(AudioSourceTest, PauseFreezesThePositionAndResumeContinuesFromIt) {
  TestHost h;
  auto& src = MakeSource(IndexClip(44100 * 10));
  src.Play();
  h.Frames(30);
  src.Pause();
  EXPECT_FALSE(src.isPlaying());
  EXPECT_DOUBLE_EQ(src.time(), 0.5);
  h.Frames(45);
  EXPECT_DOUBLE_EQ(src.time(), 0.5);
  // Silence while paused.
  for (float s : LastOutput(h, 735)) ASSERT_EQ(s, 0.0f);
  src.Play();  // Play after Pause resumes
  h.Frames(1);
  // The first frame after resuming is the clip frame where it paused.
  auto out = LastOutput(h, 735);
  EXPECT_EQ(IndexOf(out[0]), (22050) % 1000);
  h.Frames(29);
  EXPECT_DOUBLE_EQ(src.time(), 1.0);
  src.Pause();
  src.UnPause();
  h.Frames(60);
  EXPECT_DOUBLE_EQ(src.time(), 2.0);
}

TEST(AudioSourceTest, SeekingIsExactToTheSample) {
  TestHost h;
  auto& src = MakeSource(IndexClip(44100 * 10));
  struct Case {
    std::int64_t frame;
    bool whilePlaying;
  };
  for (const Case c : {Case{12345, false}, Case{44099, true}, Case{1, true}, Case{300007, false}}) {
    SCOPED_TRACE(c.frame);
    if (c.whilePlaying) {
      src.Play();
      h.Frames(3);
    } else {
      src.Stop();
    }
    src.SetTimeSamples(c.frame);
    EXPECT_EQ(src.timeSamples(), c.frame);  // reads back at once, before any mixing
    src.Play();
    h.Frames(1);
    auto out = LastOutput(h, 735);
    for (int k = 0; k < 735; ++k) ASSERT_EQ(IndexOf(out[k]), (c.frame + k) % 1000) << k;
    EXPECT_EQ(src.timeSamples(), c.frame + 735);
  }
  // Seconds land on the same frames.
  src.SetTime(1.5);
  EXPECT_EQ(src.timeSamples(), 66150);
  src.SetTime(0.1);
  EXPECT_EQ(src.timeSamples(), 4410);
  src.SetTime(99.0);  // beyond the clip: clamped to its end
  EXPECT_DOUBLE_EQ(src.time(), 10.0);
  src.SetTime(-3.0);
  EXPECT_EQ(src.time(), 0.0);
}

TEST(AudioSourceTest, LoopWrapsSampleExactlyAndUnloopedClipsStopAndRewind) {
  TestHost h;
  auto& looped = MakeSource(IndexClip(1000));
  looped.SetLoop(true);
  looped.Play();
  h.Frames(3);  // 2205 frames through a 1000-frame clip
  EXPECT_EQ(looped.timeSamples(), 205);
  EXPECT_TRUE(looped.isPlaying());
  auto out = LastOutput(h, 735);
  for (int k = 0; k < 735; ++k) ASSERT_EQ(IndexOf(out[k]), (1470 + k) % 1000) << k;

  looped.SetLoop(false);
  h.Frames(1);  // clip frames 205..939
  EXPECT_TRUE(looped.isPlaying());
  EXPECT_EQ(looped.timeSamples(), 940);
  h.Frames(1);  // the last 60 frames of the clip, then silence
  EXPECT_FALSE(looped.isPlaying());
  EXPECT_EQ(looped.time(), 0.0);
  out = LastOutput(h, 735);
  EXPECT_EQ(IndexOf(out[0]), 940);
  EXPECT_EQ(IndexOf(out[59]), 999);
  for (int k = 60; k < 735; ++k) ASSERT_EQ(out[k], 0.0f) << k;
}

TEST(AudioSourceTest, ScheduledEndStopsAtTheDeviceSample) {
  TestHost h;
  auto& src = MakeSource(ConstantClip(0.5f, 44100 * 5));
  src.Play();
  h.Frames(10);
  const double end = h.host().audio().dspTime() + 1000.0 / 44100;  // 1000 frames ahead
  src.SetScheduledEndTime(end);
  h.Frames(1);
  EXPECT_TRUE(src.isPlaying());
  h.Frames(1);
  EXPECT_FALSE(src.isPlaying());
  auto out = LastOutput(h, 1470);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(out[k], 0.5f) << k;
  for (int k = 1000; k < 1470; ++k) ASSERT_EQ(out[k], 0.0f) << k;
  // A new Play is not cut by the old schedule.
  src.Play();
  h.Frames(2);
  EXPECT_TRUE(src.isPlaying());
}

TEST(AudioSourceTest, SourcesAreSummedWithTheirVolumesAndClamped) {
  struct Case {
    float a, volumeA, b, volumeB, expected;
  };
  const Case cases[] = {
      {0.4f, 1.0f, 0.5f, 0.5f, 0.65f},
      {0.8f, 1.0f, 0.7f, 1.0f, 1.0f},     // clamped
      {-0.8f, 1.0f, -0.7f, 1.0f, -1.0f},  // clamped below
      {0.5f, 0.0f, 0.25f, 1.0f, 0.25f},
      {0.5f, 2.0f, 0.0f, 1.0f, 0.5f},     // volumes are capped at 1
  };
  for (const Case& c : cases) {
    TestHost h;
    SCOPED_TRACE(::testing::Message() << c.a << "×" << c.volumeA << " + " << c.b << "×" << c.volumeB);
    auto& a = MakeSource(ConstantClip(c.a, 44100));
    auto& b = MakeSource(ConstantClip(c.b, 44100, 2));
    a.SetVolume(c.volumeA);
    b.SetVolume(c.volumeB);
    a.Play();
    b.Play();
    h.Frames(2);
    std::vector<float> left(700), right(700);
    h.host().audio().GetOutputData(left, 0);
    h.host().audio().GetOutputData(right, 1);
    for (int k = 0; k < 700; ++k) {
      ASSERT_NEAR(left[k], c.expected, 1e-6f) << k;
      ASSERT_NEAR(right[k], c.expected, 1e-6f) << k;
    }
  }
}

TEST(AudioSourceTest, MutedSourcesKeepTimeAndOneShotsPlayOnceOnTop) {
  TestHost h;
  auto& src = MakeSource(ConstantClip(0.25f, 44100));
  src.SetMute(true);
  src.Play();
  h.Frames(6);
  EXPECT_EQ(src.timeSamples(), 6 * 735);
  for (float s : LastOutput(h, 735)) ASSERT_EQ(s, 0.0f);
  src.SetMute(false);
  src.SetVolume(0.5f);
  src.PlayOneShot(ConstantClip(0.5f, 1000), 0.5f);
  h.Frames(1);
  auto out = LastOutput(h, 735);
  EXPECT_FLOAT_EQ(out[0], 0.125f + 0.125f);  // source 0.25×0.5, one-shot 0.5×0.5×0.5
  h.Frames(1);
  out = LastOutput(h, 735);
  EXPECT_FLOAT_EQ(out[264], 0.25f);   // frame 999 of the one-shot
  EXPECT_FLOAT_EQ(out[265], 0.125f);  // the one-shot has ended
  src.Stop();
  EXPECT_FALSE(src.isPlaying());
  auto& idle = MakeSource(nullptr);
  idle.PlayOneShot(ConstantClip(0.5f, 44100));
  EXPECT_TRUE(idle.isPlaying());  // a one-shot alone counts as playing
  idle.Stop();
  EXPECT_FALSE(idle.isPlaying());
}

TEST(AudioSourceTest, ClipsAtOtherRatesKeepTheirOwnTimeLine) {
  TestHost h;
  auto& src = MakeSource(IndexClip(22050 * 4, 22050));
  src.Play();
  h.Frames(60);
  EXPECT_DOUBLE_EQ(src.time(), 1.0);
  EXPECT_EQ(src.timeSamples(), 22050);
}

TEST(AudioSourceTest, SettingAClipStopsAndRewindsAndNoClipPlaysNothing) {
  TestHost h;
  auto& src = MakeSource(nullptr);
  engine::LogCapture logs;
  src.Play();
  EXPECT_TRUE(logs.Contains("has no clip to play"));
  EXPECT_FALSE(src.isPlaying());
  EXPECT_EQ(src.time(), 0.0);
  src.SetClip(IndexClip(44100));
  src.Play();
  h.Frames(10);
  src.SetClip(IndexClip(44100));
  EXPECT_FALSE(src.isPlaying());
  EXPECT_EQ(src.time(), 0.0);
}

TEST(AudioSourceTest, DestroyedAndDisabledSourcesFallSilent) {
  TestHost h;
  auto& a = MakeSource(ConstantClip(0.5f, 44100));
  auto& b = MakeSource(ConstantClip(0.25f, 44100));
  a.Play();
  b.Play();
  h.Frames(1);
  engine::Destroy(a.gameObject());
  b.gameObject().SetActive(false);
  h.Frames(2);
  for (float s : LastOutput(h, 735)) ASSERT_EQ(s, 0.0f);
}

TEST(AudioClipTest, CreateRejectsUnusableShapes) {
  struct Case {
    std::size_t samples;
    int channels, frequency;
    bool ok;
  };
  const Case cases[] = {
      {100, 1, 44100, true}, {100, 2, 48000, true}, {0, 1, 44100, false},  {101, 2, 44100, false},
      {100, 0, 44100, false}, {90, 9, 44100, false}, {100, 1, 999, false}, {100, 1, 400000, false},
  };
  for (const Case& c : cases) {
    std::vector<float> s(c.samples, 0.1f);
    auto clip = engine::AudioClip::Create("c", s, c.channels, c.frequency);
    EXPECT_EQ(clip.ok(), c.ok) << c.samples << " " << c.channels << " " << c.frequency;
    // A clip when it succeeds, a reason when it fails.
    EXPECT_TRUE(clip ? *clip != nullptr : !clip.error().message.empty());
  }
  std::vector<float> wild = {2.0f, -5.0f, NAN, 0.5f};
  auto clip = engine::AudioClip::Create("w", wild, 1, 8000).value_or(nullptr);
  ASSERT_NE(clip, nullptr);
  std::vector<float> back(4);
  ASSERT_TRUE(clip->GetData(back, 0));
  EXPECT_EQ(back, (std::vector<float>{1.0f, -1.0f, 0.0f, 0.5f}));
  EXPECT_DOUBLE_EQ(clip->length(), 4.0 / 8000);
}

}  // namespace
}  // namespace kelvora::audio_test
