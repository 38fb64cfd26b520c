// SPDX-License-Identifier: MIT
// The synthesiser's output: reproducible, unclipped, kicks heard exactly on the planned beats,
// and files (MP3, WAV, PNG, the content tree) that decode to what went in.
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/file_util.h"
#include "synth/catalogue.h"
#include "synth/content_builder.h"
#include "synth/media.h"
#include "synth/song_plan.h"
#include "synth/synth.h"

namespace kelvora::content {
namespace {

SongRecipe ShortSong(Style style, double bpm, std::uint64_t seed, std::uint32_t flags = 0) {
  SongRecipe s;
  s.id = "test-artist_test-song";
  s.songName = "Test Song";
  s.singer = "Test Artist";
  s.style = style;
  s.bpm = bpm;
  s.seed = seed;
  s.flags = flags;
  s.swing = style == Style::Swing ? 2.0 / 3.0 : 0.5;
  return s;
}

TEST(SynthTest, SameSongRendersToTheSameSamplesAndBytes) {
  const SongRecipe recipe = ShortSong(Style::Pop, 170, 42);
  const SongPlan plan = PlanSong(recipe, 35);
  const RenderedSong a = RenderSong(plan), b = RenderSong(plan);
  ASSERT_GT(a.left.size(), 44100u * 20);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  const auto mp3a = EncodeMp3(a.left, a.right, a.sampleRate, {}, nullptr);
  const auto mp3b = EncodeMp3(b.left, b.right, b.sampleRate, {}, nullptr);
  ASSERT_TRUE(mp3a && mp3b);
  EXPECT_EQ(*mp3a, *mp3b);
  // A different seed is a different song.
  SongRecipe other = recipe;
  other.seed = 43;
  EXPECT_NE(RenderSong(PlanSong(other, 35)).left, a.left);
}

TEST(SynthTest, EveryStyleIsAudibleAndNeverClips) {
  for (Style style : {Style::Pop, Style::House, Style::Ballad, Style::Rock, Style::Swing, Style::DrumBass, Style::Lofi,
                      Style::Latin}) {
    SCOPED_TRACE(StyleName(style));
    const RenderedSong r = RenderSong(PlanSong(ShortSong(style, 172, 7, kSoftIntro), 35));
    float peak = 0;
    double sum = 0;
    for (std::size_t i = 0; i < r.left.size(); ++i) {
      peak = std::max({peak, std::fabs(r.left[i]), std::fabs(r.right[i])});
      sum += r.left[i] * r.left[i];
    }
    const double rms = std::sqrt(sum / r.left.size());
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
    EXPECT_GT(rms, 0.08);
    EXPECT_LT(rms, 0.3);
  }
}

// Energy onsets: a 1 ms frame with several times the energy of the 15 ms before it. The kick's
// click and the start of its sweep are the loudest attacks of the mix. Returns seconds.
std::vector<double> EnergyOnsets(const std::vector<float>& left, const std::vector<float>& right, int sr) {
  const std::size_t hop = static_cast<std::size_t>(sr / 1000);
  std::vector<double> energy(left.size() / hop, 0.0);
  for (std::size_t i = 0; i < energy.size() * hop; ++i) {
    const float x = 0.5f * (left[i] + right[i]);
    energy[i / hop] += x * x;
  }
  const double top = *std::max_element(energy.begin(), energy.end());
  std::vector<double> onsets;
  double last = -1;
  for (std::size_t f = 20; f < energy.size(); ++f) {
    double before = 0;
    for (std::size_t k = f - 17; k < f - 2; ++k) before += energy[k];
    before /= 15;
    const double t = static_cast<double>(f * hop) / sr;
    if (energy[f] > 0.05 * top && energy[f] > 4 * before && t - last > 0.02) {
      onsets.push_back(t);
      last = t;
    }
  }
  return onsets;
}

TEST(SynthTest, KickOnsetsInTheMixLandOnTheBeats) {
  // Four on the floor: every kick is a beat, so the beat grid is what the ear hears.
  const SongRecipe recipe = ShortSong(Style::House, 124, 11);
  const SongPlan plan = PlanSong(recipe, 40);
  const RenderedSong r = RenderSong(plan);
  const std::vector<double> beats = plan.BeatTimes();
  ASSERT_GT(r.kickTimes.size(), 40u);
  for (double k : r.kickTimes) {
    const bool onBeat = std::any_of(beats.begin(), beats.end(), [&](double b) { return std::fabs(b - k) < 1e-9; });
    ASSERT_TRUE(onBeat) << "kick at " << k;
  }
  const std::vector<double> onsets = EnergyOnsets(r.left, r.right, r.sampleRate);
  int matched = 0;
  double worst = 0;
  for (double k : r.kickTimes) {
    double best = 1e9;
    for (double o : onsets) best = std::min(best, std::fabs(o - k));
    if (best < 0.005) ++matched;
    worst = std::max(worst, best);
  }
  EXPECT_EQ(matched, static_cast<int>(r.kickTimes.size())) << "worst offset " << worst * 1000 << " ms";
}

TEST(SynthTest, Mp3DecodesBackAlignedWithTheInput) {
  const RenderedSong r = RenderSong(PlanSong(ShortSong(Style::Rock, 172, 5), 35));
  const auto mp3 = EncodeMp3(r.left, r.right, r.sampleRate, {}, nullptr);
  ASSERT_TRUE(mp3);
  ASSERT_GT(mp3->size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>((*mp3)[0]), 0xff) << "starts with a frame";
  EXPECT_EQ(static_cast<unsigned char>((*mp3)[1]) & 0xe0, 0xe0);
  EXPECT_NE(mp3->find("Info"), std::string::npos) << "gapless Info frame";
  // LAME's own decoder (it keeps the codec delay, so look for the lag first).
  hip_t hip = hip_decode_init();
  std::vector<short> pcmL, pcmR;
  std::vector<short> bl(1152 * 8), br(1152 * 8);
  for (std::size_t pos = 0; pos < mp3->size(); pos += 1024) {
    const std::size_t n = std::min<std::size_t>(1024, mp3->size() - pos);
    int got = hip_decode(hip, reinterpret_cast<unsigned char*>(const_cast<char*>(mp3->data() + pos)), n, bl.data(),
                         br.data());
    while (got > 0) {
      pcmL.insert(pcmL.end(), bl.begin(), bl.begin() + got);
      pcmR.insert(pcmR.end(), br.begin(), br.begin() + got);
      got = hip_decode(hip, nullptr, 0, bl.data(), br.data());
    }
  }
  hip_decode_exit(hip);
  ASSERT_GE(pcmL.size(), r.left.size());
  EXPECT_LE(pcmL.size(), r.left.size() + 4 * 1152);
  const std::size_t from = 44100 * 10, len = 44100;
  double bestCorr = -1;
  for (int lag = 0; lag < 3000; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i < from + len; i += 2) {
      const double x = r.left[i], y = pcmL[i + lag] / 32768.0;
      xy += x * y, xx += x * x, yy += y * y;
    }
    bestCorr = std::max(bestCorr, xy / std::sqrt(xx * yy + 1e-12));
  }
  EXPECT_GT(bestCorr, 0.9);
}

std::uint32_t Be32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<unsigned char>(s[at + 1]) << 16) | (static_cast<unsigned char>(s[at + 2]) << 8) |
         static_cast<unsigned char>(s[at + 3]);
}

TEST(MediaTest, PngChunksCheckAndInflateToThePixels) {
  const int size = 32;
  const auto pixels = RenderAvatar("luna-vale", size);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size * 4));
  EXPECT_NE(pixels, RenderAvatar("orrin-blake", size)) << "each singer has their own picture";
  EXPECT_EQ(pixels[3], 0) << "corners are transparent";
  EXPECT_EQ(pixels[(size / 2 * size + size / 4) * 4 + 3], 255);
  const std::string png = EncodePng(pixels, size, size);
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len = Be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), static_cast<uInt>(len + 4)));
    EXPECT_EQ(crc, Be32(png, at + 8 + len)) << type;
    if (type == "IHDR") {
      EXPECT_EQ(Be32(png, at + 8), static_cast<std::uint32_t>(size));
      EXPECT_EQ(Be32(png, at + 12), static_cast<std::uint32_t>(size));
    }
    if (type == "IDAT") idat += png.substr(at + 8, len);
    types.push_back(type);
    at += 12 + len;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  std::string raw(static_cast<std::size_t>(size * (size * 4 + 1)), '\0');
  uLongf rawLen = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen, reinterpret_cast<const Bytef*>(idat.data()),
                       static_cast<uLong>(idat.size())),
            Z_OK);
  ASSERT_EQ(rawLen, raw.size());
  for (int y = 0; y < size; ++y) {
    EXPECT_EQ(raw[y * (size * 4 + 1)], 0);
    EXPECT_EQ(0, std::memcmp(raw.data() + y * (size * 4 + 1) + 1, pixels.data() + y * size * 4, size * 4)) << y;
  }
}

TEST(MediaTest, EffectsExistAndWavHeaderDescribesThem) {
  for (const char* name : {"se_bt", "se_bt_ok", "se_bt_cancel", "NewSongUnlock"}) {
    const auto pcm = RenderEffect(name);
    ASSERT_FALSE(pcm.empty()) << name;
    const float peak = std::fabs(*std::max_element(pcm.begin(), pcm.end(), [](float a, float b) {
      return std::fabs(a) < std::fabs(b);
    }));
    EXPECT_GT(peak, 0.5f) << name;
    EXPECT_LT(peak, 1.0f) << name;
    const std::string wav = EncodeWav(pcm, 44100);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.size(), 44 + pcm.size() * 2);
  }
  EXPECT_TRUE(RenderEffect("no_such_effect").empty());
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ContentBuilderTest, OneSongBuildWritesItsFilesIdenticallyTwice) {
  // The shortest packaged built-in song keeps this quick.
  const SongRecipe* song = nullptr;
  for (const SongRecipe* s : BuiltInSongs())
    if (s->Has(kPackaged) && (!song || PlanSong(*s).length < PlanSong(*song).length)) song = s;
  ASSERT_NE(song, nullptr);
  const auto root = std::filesystem::temp_directory_path() / ("kelvora-content-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::string bytes[2];
  for (int run = 0; run < 2; ++run) {
    BuildOptions options;
    options.outDir = (root / std::to_string(run)).string();
    options.only = song->id;
    options.threads = 2;
    BuildReport report;
    ASSERT_EQ(BuildContent(options, &report), "");
    const std::vector<std::string> expected = {
        "Level/" + song->fileId + ".json",
        kSongDataFile,
        kSongListsFile,
        "assets/MusicData/" + song->fileId + ".mp3",
        std::string(kServerSeedDir) + "/audio/" + song->fileId + ".mp3",
        std::string(kServerSeedDir) + "/levels/" + song->id + ".json",
        std::string(kServerSeedDir) + "/lists.json",
        std::string(kServerSeedDir) + "/songs.json",
    };
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(report.files, sortedExpected);
    for (const auto& f : expected) bytes[run] += Slurp(std::filesystem::path(options.outDir) / f);
  }
  EXPECT_EQ(bytes[0], bytes[1]);
  const std::string packaged = Slurp(root / "0" / "assets/MusicData" / (song->fileId + ".mp3"));
  EXPECT_EQ(packaged, Slurp(root / "0" / kServerSeedDir / "audio" / (song->fileId + ".mp3")));
  EXPECT_GT(packaged.size(), 100000u);
  BuildOptions bad;
  bad.outDir = (root / "bad").string();
  bad.only = "nobody_nothing";
  EXPECT_NE(BuildContent(bad, nullptr), "");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kelvora::content
