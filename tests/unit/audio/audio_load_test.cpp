// SPDX-License-Identifier: MIT
// Loading clips: addresses ("file://", the packaged "jar:file://…!/assets/…"),
// asynchronous completion on a later frame, failures at once, WAV decoding,
// built-in resources, and released audio data keeping the clip's length.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/audio/audio_address.h"
#include "unit/audio/audio_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::audio_test {
namespace {

using kelvora::testing::TestHost;
namespace fs = std::filesystem;

std::vector<std::int16_t> Ramp(int frames, int channels) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames * channels));
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) s[i * channels + c] = static_cast<std::int16_t>((i % 200) * 100 * (c ? -1 : 1));
  }
  return s;
}

TEST(AudioAddressTest, ResolvesFileAndPackagedAddresses) {
  struct Case {
    const char* address;
    const char* dataPath;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {"file:///data/kelvora/MusicData/12.mp3", "/opt/k/content", "/data/kelvora/MusicData/12.mp3"},
      {"jar:file:///opt/k/content!/assets/MusicData/12.mp3", "/opt/k/content", "/opt/k/content/assets/MusicData/12.mp3"},
      {"jar:file:///opt/k/content/!/assets/a.mp3", "/opt/k/content", "/opt/k/content//assets/a.mp3"},
      {"jar:file://content!/assets/MusicData/1.mp3", "content", "content/assets/MusicData/1.mp3"},
      {"jar:file:///other/app!/assets/MusicData/12.mp3", "/opt/k/content", nullptr},  // another package
      {"jar:file:///opt/k/content!/assets/../../etc/passwd", "/opt/k/content", nullptr},
      {"jar:file:///opt/k/content!/lib/x.so", "/opt/k/content", nullptr},
      {"jar:file:///opt/k/content/assets/a.mp3", "/opt/k/content", nullptr},  // no "!/"
      {"file://relative/a.mp3", "/opt/k/content", nullptr},
      {"http://example.com/a.mp3", "/opt/k/content", nullptr},
      {"/data/a.mp3", "/opt/k/content", nullptr},
      {"", "/opt/k/content", nullptr},
  };
  for (const Case& c : cases) {
    auto path = engine::ResolveAudioAddress(c.address, c.dataPath);
    SCOPED_TRACE(c.address);
    if (c.expected) {
      ASSERT_TRUE(Succeeded(path));
      EXPECT_EQ(fs::path(*path).lexically_normal(), fs::path(c.expected).lexically_normal());
    } else {
      ASSERT_FALSE(path.ok());
      EXPECT_FALSE(path.error().message.empty());
    }
  }
}

TEST(AudioLoadTest, FileLoadCompletesOnALaterFrameWithTheDecodedClip) {
  TestHost h;
  const std::string path = h.dataDir() + "/MusicData/song.wav";
  fs::create_directories(h.dataDir() + "/MusicData");
  WriteBytes(path, WavBytes(Ramp(22050, 2), 2, 22050));

  auto request = h.host().audio().LoadClipAsync("file://" + path);
  EXPECT_FALSE(request->isDone());  // never inside the call
  bool notified = false;
  request->OnCompleted([&] { notified = true; });
  int frames = 0;
  while (!request->isDone() && frames < 600) {
    h.Frames(1);
    ++frames;
  }
  ASSERT_TRUE(request->isDone());
  EXPECT_TRUE(notified);
  EXPECT_GE(frames, 1);
  ASSERT_TRUE(request->clip()) << request->error();
  EXPECT_TRUE(request->error().empty());
  const auto& clip = *request->clip();
  EXPECT_EQ(clip.name(), "song");
  EXPECT_EQ(clip.channels(), 2);
  EXPECT_EQ(clip.frequency(), 22050);
  EXPECT_EQ(clip.samples(), 22050);
  EXPECT_DOUBLE_EQ(clip.length(), 1.0);
  std::vector<float> data(2 * 4);
  ASSERT_TRUE(clip.GetData(data, 3));
  EXPECT_FLOAT_EQ(data[0], 300 / 32768.0f);
  EXPECT_FLOAT_EQ(data[1], -300 / 32768.0f);
  EXPECT_FLOAT_EQ(data[6], 600 / 32768.0f);
}

TEST(AudioLoadTest, LoadsThatCannotStartFailAtOnce) {
  TestHost h;
  const std::string bad = h.dataDir() + "/bad.mp3";
  WriteBytes(bad, std::vector<std::uint8_t>(5000, 0x41));
  struct Case {
    std::string address;
    bool atOnce;
  };
  const Case cases[] = {
      {"file://" + h.dataDir() + "/MusicData/missing.mp3", true},
      {"jar:file://" + std::string(KELVORA_TEST_CONTENT_DIR) + "!/assets/MusicData/missing.mp3", true},
      {"ftp://host/a.mp3", true},
      {"file://" + bad, false},  // exists, but is no audio: fails when read, on a later frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto request = h.host().audio().LoadClipAsync(c.address);
    EXPECT_EQ(request->isDone(), c.atOnce);
    h.Frames(30);
    ASSERT_TRUE(request->isDone());
    EXPECT_FALSE(request->clip());
    EXPECT_FALSE(request->error().empty());
  }
}

TEST(AudioLoadTest, PackagedAddressesReadTheAssetsFolderOfTheContent) {
  const std::string content = testing::MakeTempDir("kelvora-audio-content");
  fs::create_directories(content + "/assets/MusicData");
  WriteBytes(content + "/assets/MusicData/7.wav", WavBytes(Ramp(4410, 1), 1, 44100));
  engine::HostOptions options;
  options.contentDir = content;
  {
    TestHost h(options);
    ASSERT_EQ(engine::Application::dataPath(), content);
    auto request = h.host().audio().LoadClipAsync("jar:file://" + engine::Application::dataPath() +
                                                  "!/assets/MusicData/7.wav");
    for (int i = 0; i < 600 && !request->isDone(); ++i) h.Frames(1);
    ASSERT_TRUE(request->clip()) << request->error();
    EXPECT_DOUBLE_EQ(request->clip()->length(), 0.1);
  }
  fs::remove_all(content);
}

TEST(AudioLoadTest, ReleasingAudioDataKeepsTheClipItsLengthAndTheTimeLine) {
  TestHost h;
  const std::string path = h.dataDir() + "/fx.wav";
  WriteBytes(path, WavBytes(std::vector<std::int16_t>(44100 * 2, 8192), 1, 44100));
  auto loaded = engine::AudioClip::LoadFile(path);
  ASSERT_TRUE(Succeeded(loaded));
  const std::shared_ptr<engine::AudioClip> clip = *loaded;
  EXPECT_GT(clip->memoryBytes(), 0u);
  auto& src = MakeSource(clip);
  src.Play();
  h.Frames(6);
  EXPECT_FLOAT_EQ(LastOutput(h, 1)[0], 0.25f);

  clip->UnloadAudioData();
  EXPECT_EQ(clip->loadState(), engine::AudioDataLoadState::Unloaded);
  EXPECT_DOUBLE_EQ(clip->length(), 2.0);
  EXPECT_EQ(clip->samples(), 88200);
  EXPECT_EQ(clip->memoryBytes(), 0u);
  std::vector<float> data(4);
  EXPECT_FALSE(clip->GetData(data, 0));
  // A source holding it plays on in silence, so a clock that follows it still runs.
  h.Frames(6);
  EXPECT_EQ(src.timeSamples(), 12 * 735);
  EXPECT_TRUE(src.isPlaying());
  EXPECT_EQ(LastOutput(h, 1)[0], 0.0f);

  ASSERT_TRUE(clip->LoadAudioData());
  EXPECT_EQ(clip->loadState(), engine::AudioDataLoadState::Loaded);
  h.Frames(1);
  EXPECT_FLOAT_EQ(LastOutput(h, 1)[0], 0.25f);
  EXPECT_EQ(src.timeSamples(), 13 * 735);

  // Clips made in memory cannot be read back once released.
  auto made = ConstantClip(0.5f, 100);
  made->UnloadAudioData();
  EXPECT_FALSE(made->LoadAudioData());
  EXPECT_EQ(made->samples(), 100);
}

TEST(AudioLoadTest, WavFilesOfOtherSampleFormatsAndBrokenFiles) {
  // 8-bit unsigned mono: 128 is silence, 192 is +0.5.
  std::vector<std::uint8_t> wav8 = WavBytes({}, 1, 8000);
  wav8[34] = 8;                              // bits per sample
  wav8[32] = 1;                              // block align
  wav8[28] = 0x40, wav8[29] = 0x1F;          // byte rate 8000
  const std::uint8_t samples[] = {128, 192, 64};
  wav8.insert(wav8.end(), samples, samples + 3);
  wav8[40] = 3;  // data size
  wav8[4] = static_cast<std::uint8_t>(36 + 3);
  auto clip = engine::AudioClip::FromFileBytes("u8", ".wav", wav8);
  ASSERT_TRUE(Succeeded(clip));
  std::vector<float> data(3);
  ASSERT_TRUE((*clip)->GetData(data, 0));
  EXPECT_NEAR(data[0], 0.0f, 1e-4f);
  EXPECT_NEAR(data[1], 0.5f, 1e-2f);
  EXPECT_NEAR(data[2], -0.5f, 1e-2f);

  for (std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{30}}) {
    std::vector<std::uint8_t> broken(wav8.begin(), wav8.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto cutShort = engine::AudioClip::FromFileBytes("b", ".wav", broken);
    ASSERT_FALSE(cutShort.ok()) << cut;
    EXPECT_FALSE(cutShort.error().message.empty());
  }
  EXPECT_FALSE(engine::AudioClip::FromFileBytes("noise", ".mp3", std::vector<std::uint8_t>(4096, 0x55)).ok());
}

TEST(AudioLoadTest, BuiltInEffectsLoadFromTheContentFolderAndAreShared) {
  const std::string content = testing::MakeTempDir("kelvora-audio-content");
  fs::create_directories(content + "/Audio");
  WriteBytes(content + "/Audio/se_bt.wav", WavBytes(Ramp(441, 1), 1, 44100));
  engine::HostOptions options;
  options.contentDir = content;
  {
    TestHost h(options);
    auto clip = h.host().audio().LoadResourceClip("Audio/se_bt");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples(), 441);
    EXPECT_EQ(h.host().audio().LoadResourceClip("Audio/se_bt"), clip);
    EXPECT_FALSE(h.host().audio().LoadResourceClip("Audio/NewSongUnlock"));
    EXPECT_FALSE(h.host().audio().LoadResourceClip("../etc/passwd"));
  }
  fs::remove_all(content);
}

}  // namespace
}  // namespace kelvora::audio_test
