// SPDX-License-Identifier: MIT
// kelvora-cli beats: the level generator's beat detector run offline over an MP3 (beat list to
// the list store format and/or a level file), and a picture of what it heard.
#include <cstdio>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include "cli/commands.h"
#include "engine/analysis/beat_tracker.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/file_util.h"
#include "engine/render/image.h"
#include "engine/serial/nrbf.h"
#include "game/tmv_level_data.h"

namespace kelvora::cli {

namespace {

struct BeatsArgs {
  std::string song;
  std::string out;   // level file
  std::string dat;   // list store file
  std::string name;  // songName of the level
  std::string png;
  std::string level;      // a level file to compare with
  std::string reference;  // a beat file to compare with
};

// A bar redrawn with carriage returns is for a person watching; in a pipe or a
// file it is only noise, so there it is left out.
bool ProgressShown() {
  static const bool terminal = isatty(fileno(stderr)) == 1;
  return terminal;
}

void EndProgress() {
  if (ProgressShown()) std::fprintf(stderr, "\n");
}

void ShowProgress(double fraction) {
  if (!ProgressShown()) return;
  constexpr int kWidth = 40;
  const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kWidth);
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
               static_cast<int>(fraction * 100));
  std::fflush(stderr);
}

std::optional<engine::BeatAnalysis> Analyse(const std::string& path, bool progress) {
  std::string error;
  auto clip = engine::AudioClip::LoadFile(path, &error);
  if (!clip) {
    std::fprintf(stderr, "kelvora-cli: cannot read the audio %s: %s\n", path.c_str(), error.c_str());
    return std::nullopt;
  }
  const auto started = std::chrono::steady_clock::now();
  auto analysis = engine::AnalyseClipBeats(*clip, [&](double f) {
    if (progress) ShowProgress(f);
    return true;
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (progress) EndProgress();
  std::fprintf(stderr, "%zu beats in %.1f s of audio (%.0f x real time)\n", analysis.beats.size(), analysis.seconds,
               seconds > 0 ? analysis.seconds / seconds : 0.0);
  return analysis;
}

int Detect(const BeatsArgs& a) {
  auto analysis = Analyse(a.song, true);
  if (!analysis) return 1;
  std::vector<float> times(analysis->beats.begin(), analysis->beats.end());
  if (!a.dat.empty()) {
    const auto bytes = engine::serial::EncodeSingleArrayList(times);
    const std::string error =
        engine::WriteFileAtomically(a.dat, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!error.empty()) {
      std::fprintf(stderr, "kelvora-cli: cannot write %s: %s\n", a.dat.c_str(), error.c_str());
      return 1;
    }
  }
  if (!a.out.empty()) {
    nlohmann::ordered_json level;
    level["songName"] = a.name.empty() ? std::filesystem::path(a.song).stem().string() : a.name;
    level["start_time"] = 0;
    level["end_time"] = 0;
    auto notes = nlohmann::ordered_json::array();
    // Tenths of a millisecond: the precision level files are written with.
    for (double t : analysis->beats) notes.push_back(std::round(t * 1e4) / 1e4);
    level["notes"] = std::move(notes);
    const std::string error = engine::WriteFileAtomically(a.out, level.dump(2) + "\n");
    if (!error.empty()) {
      std::fprintf(stderr, "kelvora-cli: cannot write %s: %s\n", a.out.c_str(), error.c_str());
      return 1;
    }
  }
  if (a.out.empty() && a.dat.empty())
    for (double t : analysis->beats) std::printf("%.4f\n", t);
  return 0;
}

// Beat times from a list store file, or from text with one time per line.
std::optional<std::vector<double>> ReadBeatFile(const std::string& path) {
  auto text = engine::ReadFile(path, 16u << 20);
  if (!text) return std::nullopt;
  const auto decoded = engine::serial::Decode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  if (const auto* floats = std::get_if<engine::serial::SingleArrayList>(&decoded))
    return std::vector<double>(floats->items.begin(), floats->items.end());
  std::vector<double> out;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    const std::string line = text->substr(at, end - at);
    at = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto value = TMVLevelData::ReadNumber(line.substr(0, line.find_last_not_of(" \t\r") + 1));
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

struct Canvas {
  engine::Image image;
  void Fill(int x0, int y0, int x1, int y1, engine::Color c) {
    x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(image.width, x1), y1 = std::min(image.height, y1);
    const auto r = static_cast<std::uint8_t>(c.r * 255), g = static_cast<std::uint8_t>(c.g * 255),
               b = static_cast<std::uint8_t>(c.b * 255);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
        p[0] = static_cast<std::uint8_t>(p[0] + (r - p[0]) * c.a);
        p[1] = static_cast<std::uint8_t>(p[1] + (g - p[1]) * c.a);
        p[2] = static_cast<std::uint8_t>(p[2] + (b - p[2]) * c.a);
        p[3] = 255;
      }
  }
};

bool Near(const std::vector<double>& sorted, double t, double window) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), t - window);
  return it != sorted.end() && *it <= t + window;
}

int Plot(const BeatsArgs& a) {
  std::string error;
  auto clip = engine::AudioClip::LoadFile(a.song, &error);
  if (!clip) {
    std::fprintf(stderr, "kelvora-cli: cannot read the audio %s: %s\n", a.song.c_str(), error.c_str());
    return 1;
  }
  std::optional<std::vector<double>> levelNotes, reference;
  if (!a.level.empty()) {
    auto text = engine::ReadFile(a.level, TMVLevelData::kMaxLevelFileBytes);
    auto level = text ? TMVLevelData::FromText(*text, &error) : std::nullopt;
    if (!level) {
      std::fprintf(stderr, "kelvora-cli: cannot read the level %s: %s\n", a.level.c_str(),
                   text ? error.c_str() : "unreadable");
      return 1;
    }
    levelNotes.emplace();
    for (const auto& n : level->listNotesData) levelNotes->push_back(n.timePlay);
    std::sort(levelNotes->begin(), levelNotes->end());
  }
  if (!a.reference.empty()) {
    reference = ReadBeatFile(a.reference);
    if (!reference) {
      std::fprintf(stderr, "kelvora-cli: cannot read the beats %s (a list store file or one time per line)\n",
                   a.reference.c_str());
      return 1;
    }
    std::sort(reference->begin(), reference->end());
  }
  const auto analysis = engine::AnalyseClipBeats(*clip, [](double f) {
    ShowProgress(f);
    return true;
  });
  EndProgress();

  // Rows of ten seconds, 200 pixels a second: a 70 ms error is 14 pixels, easy to see.
  constexpr int kPxPerSecond = 200, kRowSeconds = 10, kRowHeight = 150, kGap = 12;
  const double length = clip->length();
  const int rows = std::max(1, static_cast<int>(std::ceil(length / kRowSeconds)));
  Canvas c;
  c.image.width = kPxPerSecond * kRowSeconds;
  c.image.height = rows * (kRowHeight + kGap) + kGap;
  c.image.pixels.assign(static_cast<std::size_t>(c.image.width) * c.image.height * 4, 0);
  c.Fill(0, 0, c.image.width, c.image.height, engine::Color::FromRGBA8(0x07, 0x0A, 0x1A));
  const engine::Color waveColor = engine::Color::FromRGBA8(0x26, 0x30, 0x5E), fluxColor = engine::Color::FromRGBA8(0xFF, 0x8A, 0x3D),
                      beatColor = engine::Color::FromRGBA8(0xF4, 0xF6, 0xFF), wrongColor = engine::Color::FromRGBA8(0xFF, 0x40, 0x50),
                      levelColor = engine::Color::FromRGBA8(0x40, 0xE0, 0x80), refColor = engine::Color::FromRGBA8(0x40, 0xC0, 0xFF),
                      gridColor = engine::Color(1, 1, 1, 0.08f);
  auto rowTop = [&](int row) { return kGap + row * (kRowHeight + kGap); };
  auto place = [&](double t, int* x, int* top) {
    const int row = static_cast<int>(t / kRowSeconds);
    if (t < 0 || row >= rows) return false;
    *x = static_cast<int>((t - row * kRowSeconds) * kPxPerSecond);
    *top = rowTop(row);
    return true;
  };
  for (int row = 0; row < rows; ++row) {
    c.Fill(0, rowTop(row), c.image.width, rowTop(row) + kRowHeight, engine::Color::FromRGBA8(0x10, 0x16, 0x33));
    for (int s = 0; s < kRowSeconds; ++s)
      c.Fill(s * kPxPerSecond, rowTop(row), s * kPxPerSecond + 1, rowTop(row) + kRowHeight, gridColor);
  }
  // Waveform: the peak of each pixel's samples, mirrored around the row's middle.
  const int channels = clip->channels();
  const double samplesPerPx = static_cast<double>(clip->frequency()) / kPxPerSecond;
  std::vector<float> chunk;
  for (std::int64_t px = 0; px * samplesPerPx < clip->samples(); ++px) {
    const auto from = static_cast<std::int64_t>(px * samplesPerPx);
    const auto count = static_cast<std::int64_t>((px + 1) * samplesPerPx) - from;
    chunk.assign(static_cast<std::size_t>(count * channels), 0.0f);
    clip->GetData(chunk, from);
    float peak = 0;
    for (float v : chunk) peak = std::max(peak, std::abs(v));
    int x, top;
    if (!place(static_cast<double>(from) / clip->frequency(), &x, &top)) break;
    const int mid = top + kRowHeight / 2, half = static_cast<int>(peak * kRowHeight * 0.45f);
    c.Fill(x, mid - half, x + 1, mid + half + 1, waveColor);
  }
  // Spectral flux, scaled to the loudest onset, from the row's bottom.
  float maxFlux = 1e-6f;
  for (float f : analysis.onsets) maxFlux = std::max(maxFlux, f);
  for (std::size_t i = 0; i < analysis.onsets.size(); ++i) {
    int x, top;
    if (!place(analysis.onsetTimeOffset + i * analysis.hopSeconds, &x, &top)) continue;
    const int h = static_cast<int>(analysis.onsets[i] / maxFlux * (kRowHeight - 10));
    c.Fill(x, top + kRowHeight - h, x + 2, top + kRowHeight, fluxColor);
  }
  // Detected beats across the upper two thirds: white, or red where no given beat is near.
  const std::vector<double>* truth = reference ? &*reference : levelNotes ? &*levelNotes : nullptr;
  int wrong = 0;
  for (double t : analysis.beats) {
    int x, top;
    if (!place(t, &x, &top)) continue;
    const bool ok = !truth || Near(*truth, t, 0.07);
    wrong += ok ? 0 : 1;
    c.Fill(x - 1, top, x + 2, top + kRowHeight * 2 / 3, ok ? beatColor : wrongColor);
  }
  // The level's notes and the reference beats as ticks along the bottom.
  auto ticks = [&](const std::vector<double>& times, int fromY, int toY, engine::Color color) {
    int missed = 0;
    for (double t : times) {
      int x, top;
      if (!place(t, &x, &top)) continue;
      const bool found = Near(analysis.beats, t, 0.07);
      missed += found ? 0 : 1;
      c.Fill(x - 2, top + fromY, x + 3, top + toY, found ? color : wrongColor);
    }
    return missed;
  };
  int missedLevel = 0, missedRef = 0;
  if (levelNotes) missedLevel = ticks(*levelNotes, kRowHeight * 2 / 3, kRowHeight * 5 / 6, levelColor);
  if (reference) missedRef = ticks(*reference, kRowHeight * 5 / 6, kRowHeight, refColor);
  if (!engine::SavePng(c.image, a.png, &error)) {
    std::fprintf(stderr, "kelvora-cli: cannot write %s: %s\n", a.png.c_str(), error.c_str());
    return 1;
  }
  std::printf("%zu detected beats", analysis.beats.size());
  if (truth) std::printf(", %d with no given beat within 70 ms", wrong);
  if (levelNotes) std::printf("; level notes without a detected beat: %d", missedLevel);
  if (reference) {
    const auto score = engine::ScoreBeats(*reference, analysis.beats);
    std::printf("; reference beats missed: %d; F-measure %.3f", missedRef, score.fMeasure);
  }
  std::printf("\nwrote %s\n", a.png.c_str());
  return 0;
}

}  // namespace

void AddBeatsCommands(CLI::App& cli, CommandRegistry& commands) {
  CLI::App* beats = cli.add_subcommand("beats", "Detect the beats of a song and picture them.");
  beats->require_subcommand(1);
  auto args = std::make_shared<BeatsArgs>();
  CLI::App* detect = beats->add_subcommand("detect", "Detect the beats of an MP3 as the level generator does.");
  detect->add_option("SONG", args->song, "The song's MP3 (or WAV)")->required()->check(CLI::ExistingFile);
  detect->add_option("--out", args->out, "Write a level file (long member names) with a note on every beat");
  detect->add_option("--dat", args->dat, "Write the beat times as the list store file the generator saves");
  detect->add_option("--name", args->name, "songName of the level (default: the file's stem)");
  commands.On(detect, [args] { return Detect(*args); });
  CLI::App* plot = beats->add_subcommand("plot", "Picture the waveform, spectral flux and detected beats.");
  plot->add_option("SONG", args->song, "The song's MP3 (or WAV)")->required()->check(CLI::ExistingFile);
  plot->add_option("--png", args->png, "The picture to write")->required();
  plot->add_option("--level", args->level, "A level file whose notes are drawn too")->check(CLI::ExistingFile);
  plot->add_option("--reference", args->reference, "Reference beats: a list store file, or one time per line")
      ->check(CLI::ExistingFile);
  commands.On(plot, [args] { return Plot(*args); });
}

}  // namespace kelvora::cli
