// SPDX-License-Identifier: MIT
// kelvora-cli beats: the level generator's beat detector run offline over an MP3 (beat list to
// the list store format and/or a level file), and a picture of what it heard.
#include <cstdio>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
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
  std::vector<std::string> songs;  // detect: files or folders
  std::string song;                // plot
  std::string outDir;
  int jobs = 0;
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

std::string LevelText(const std::string& songName, const engine::BeatAnalysis& analysis) {
  nlohmann::ordered_json level;
  level["songName"] = songName;
  level["start_time"] = 0;
  level["end_time"] = 0;
  auto notes = nlohmann::ordered_json::array();
  // Tenths of a millisecond: the precision level files are written with.
  for (double t : analysis.beats) notes.push_back(std::round(t * 1e4) / 1e4);
  level["notes"] = std::move(notes);
  return level.dump(2) + "\n";
}

// Below this share of beats on a clear onset a level is worth checking by ear.
constexpr double kCheckByEar = 0.6;

std::string Verdict(const engine::BeatAnalysis& a) {
  return fmt::format("{} beats, {:.1f} BPM, confidence {:.2f}{}", a.beats.size(), a.tempo, a.confidence,
                     a.confidence < kCheckByEar ? " (check by ear)" : "");
}

int DetectOne(const BeatsArgs& a) {
  auto loaded = engine::AudioClip::LoadFile(a.songs.front());
  if (!loaded) {
    std::fprintf(stderr, "kelvora-cli: cannot read the audio %s: %s\n", a.songs.front().c_str(),
                 loaded.error().message.c_str());
    return 1;
  }
  const std::shared_ptr<engine::AudioClip> clip = *loaded;
  const auto started = std::chrono::steady_clock::now();
  const auto analysis = engine::AnalyseClipBeats(*clip, [](double f) {
    ShowProgress(f);
    return true;
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EndProgress();
  std::fprintf(stderr, "%zu beats in %.1f s of audio (%.0f x real time): %.1f BPM, confidence %.2f%s\n",
               analysis.beats.size(), analysis.seconds, seconds > 0 ? analysis.seconds / seconds : 0.0, analysis.tempo,
               analysis.confidence, analysis.confidence < kCheckByEar ? " (check by ear)" : "");
  std::vector<float> times(analysis.beats.begin(), analysis.beats.end());
  if (!a.dat.empty()) {
    const auto bytes = engine::serial::EncodeSingleArrayList(times);
    const engine::Status written =
        engine::WriteFileAtomically(a.dat, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
      std::fprintf(stderr, "kelvora-cli: cannot write %s: %s\n", a.dat.c_str(), written.error().message.c_str());
      return 1;
    }
  }
  if (!a.out.empty()) {
    const engine::Status written = engine::WriteFileAtomically(
        a.out, LevelText(a.name.empty() ? std::filesystem::path(a.songs.front()).stem().string() : a.name, analysis));
    if (!written) {
      std::fprintf(stderr, "kelvora-cli: cannot write %s: %s\n", a.out.c_str(), written.error().message.c_str());
      return 1;
    }
  }
  if (a.out.empty() && a.dat.empty())
    for (double t : analysis.beats) std::printf("%.4f\n", t);
  return 0;
}

bool IsAudioFile(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".mp3" || ext == ".wav";
}

// The songs named on the command line, folders read for their MP3 and WAV files (not below).
std::optional<std::vector<std::filesystem::path>> CollectSongs(const std::vector<std::string>& args) {
  std::vector<std::filesystem::path> songs;
  for (const auto& arg : args) {
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> inFolder;
      for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
        if (entry.is_regular_file(ec) && IsAudioFile(entry.path())) inFolder.push_back(entry.path());
      if (ec) {
        std::fprintf(stderr, "kelvora-cli: cannot list %s: %s\n", arg.c_str(), ec.message().c_str());
        return std::nullopt;
      }
      std::sort(inFolder.begin(), inFolder.end());
      songs.insert(songs.end(), inFolder.begin(), inFolder.end());
    } else if (std::filesystem::is_regular_file(arg, ec)) {
      songs.emplace_back(arg);
    } else {
      std::fprintf(stderr, "kelvora-cli: no such song or folder: %s\n", arg.c_str());
      return std::nullopt;
    }
  }
  return songs;
}

// Every song to a level file of its own in the output folder, as many songs at a time as there
// are cores; one progress bar for the whole batch, a line per song as it is done, and a table of
// them all (beats-summary.tsv) at the end. A song that cannot be read is reported and skipped.
int DetectMany(const BeatsArgs& a) {
  if (!a.out.empty() || !a.dat.empty() || !a.name.empty()) {
    std::fprintf(stderr, "kelvora-cli: --out, --dat and --name are for one song; with --out-dir each song gets "
                         "OUTDIR/<its name>.json\n");
    return 2;
  }
  const auto songs = CollectSongs(a.songs);
  if (!songs) return 1;
  if (songs->empty()) {
    std::fprintf(stderr, "kelvora-cli: no MP3 or WAV files to detect\n");
    return 1;
  }
  std::map<std::string, std::filesystem::path> byLevel;
  for (const auto& song : *songs) {
    const std::string level = song.stem().string() + ".json";
    if (const auto it = byLevel.find(level); it != byLevel.end()) {
      std::fprintf(stderr, "kelvora-cli: %s and %s would both write %s\n", it->second.c_str(), song.c_str(),
                   level.c_str());
      return 1;
    }
    byLevel.emplace(level, song);
  }
  std::error_code ec;
  std::filesystem::create_directories(a.outDir, ec);
  if (ec) {
    std::fprintf(stderr, "kelvora-cli: cannot make the folder %s: %s\n", a.outDir.c_str(), ec.message().c_str());
    return 1;
  }

  struct Result {
    bool done = false;
    std::string error;
    engine::BeatAnalysis analysis;
  };
  std::vector<Result> results(songs->size());
  std::vector<double> fractions(songs->size(), 0.0);
  std::mutex mutex;  // guards results, fractions and the terminal
  std::condition_variable changed;
  std::size_t finished = 0, next = 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers = std::min<unsigned>(a.jobs > 0 ? a.jobs : cores, static_cast<unsigned>(songs->size()));
  const auto started = std::chrono::steady_clock::now();
  auto drawBar = [&] {  // with the lock held
    double sum = 0;
    for (double f : fractions) sum += f;
    ShowProgress(sum / fractions.size());
  };
  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(mutex);
        if (next >= songs->size()) return;
        i = next++;
      }
      const auto& song = (*songs)[i];
      Result r;
      auto clip = engine::AudioClip::LoadFile(song.string());
      if (clip) {
        r.analysis = engine::AnalyseClipBeats(**clip, [&](double f) {
          std::lock_guard lock(mutex);
          fractions[i] = f;
          return true;
        });
        const auto level = std::filesystem::path(a.outDir) / (song.stem().string() + ".json");
        if (auto written = engine::WriteFileAtomically(level.string(), LevelText(song.stem().string(), r.analysis));
            !written) {
          r.error = "cannot write " + level.string() + ": " + written.error().message;
        }
      } else {
        r.error = "cannot read the audio: " + clip.error().message;
      }
      r.done = r.error.empty();
      std::lock_guard lock(mutex);
      fractions[i] = 1;
      if (ProgressShown()) std::fprintf(stderr, "\r\033[K");
      if (r.done)
        std::printf("%s: %s\n", song.filename().c_str(), Verdict(r.analysis).c_str());
      else
        std::fprintf(stderr, "kelvora-cli: %s: %s\n", song.c_str(), r.error.c_str());
      std::fflush(stdout);
      results[i] = std::move(r);
      ++finished;
      drawBar();
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
  {
    std::unique_lock lock(mutex);
    while (finished < songs->size()) {
      drawBar();
      changed.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  for (auto& t : threads) t.join();
  EndProgress();

  std::string table = "song\tlevel\tbeats\tbpm\tconfidence\n";
  int failed = 0, doubtful = 0;
  double audio = 0;
  for (std::size_t i = 0; i < songs->size(); ++i) {
    const Result& r = results[i];
    if (!r.done) {
      ++failed;
      continue;
    }
    doubtful += r.analysis.confidence < kCheckByEar ? 1 : 0;
    audio += r.analysis.seconds;
    table += fmt::format("{}\t{}.json\t{}\t{:.1f}\t{:.2f}\n", (*songs)[i].string(), (*songs)[i].stem().string(),
                         r.analysis.beats.size(), r.analysis.tempo, r.analysis.confidence);
  }
  const auto summary = std::filesystem::path(a.outDir) / "beats-summary.tsv";
  if (auto written = engine::WriteFileAtomically(summary.string(), table); !written) {
    std::fprintf(stderr, "kelvora-cli: cannot write %s: %s\n", summary.c_str(), written.error().message.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "%zu of %zu songs written to %s (%d to check by ear), %.0f s of audio in %.1f s on %u cores\n",
               songs->size() - failed, songs->size(), a.outDir.c_str(), doubtful, audio, seconds, workers);
  return failed > 0 ? 1 : 0;
}

int Detect(const BeatsArgs& a) {
  if (!a.outDir.empty()) return DetectMany(a);
  std::error_code ec;
  if (a.songs.size() > 1 || std::filesystem::is_directory(a.songs.front(), ec)) {
    std::fprintf(stderr, "kelvora-cli: several songs (or a folder of them) need --out-dir DIR\n");
    return 2;
  }
  return DetectOne(a);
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

// Labels are drawn with a small 5 x 7 pixel font of our own (lower case, digits and a few
// signs), so the picture needs no font file; capitals are drawn as lower case.
const std::map<char, std::array<std::uint8_t, 7>>& Glyphs() {
  static const std::map<char, std::array<std::uint8_t, 7>> glyphs = {
      {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
      {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
      {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
      {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
      {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
      {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
      {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
      {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
      {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
      {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
      {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
      {'b', {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E}},
      {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
      {'d', {0x01, 0x01, 0x0F, 0x11, 0x11, 0x11, 0x0F}},
      {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
      {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
      {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
      {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
      {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
      {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}},
      {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
      {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
      {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
      {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
      {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
      {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
      {'q', {0x00, 0x00, 0x0F, 0x11, 0x0F, 0x01, 0x01}},
      {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
      {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
      {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
      {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
      {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
      {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}},
      {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
      {'y', {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
      {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
      {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
      {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
      {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
      {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
      {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
      {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
      {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
      {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
      {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
      {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
      {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}};
  return glyphs;
}

struct Canvas {
  engine::Image image;
  static constexpr int kTextScale = 2;
  // Width in pixels of `text` drawn by Text.
  static int TextWidth(std::string_view text) { return static_cast<int>(text.size()) * 6 * kTextScale; }
  // Draws `text` with its top-left corner at (x, y); returns the x after it.
  int Text(int x, int y, std::string_view text, engine::Color c) {
    for (char ch : text) {
      const auto it = Glyphs().find(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
      if (it != Glyphs().end())
        for (int row = 0; row < 7; ++row)
          for (int col = 0; col < 5; ++col)
            if (it->second[row] & (0x10 >> col))
              Fill(x + col * kTextScale, y + row * kTextScale, x + (col + 1) * kTextScale, y + (row + 1) * kTextScale, c);
      x += 6 * kTextScale;
    }
    return x;
  }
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
  auto loaded = engine::AudioClip::LoadFile(a.song);
  if (!loaded) {
    std::fprintf(stderr, "kelvora-cli: cannot read the audio %s: %s\n", a.song.c_str(), loaded.error().message.c_str());
    return 1;
  }
  const std::shared_ptr<engine::AudioClip> clip = *loaded;
  std::string error;
  std::optional<std::vector<double>> levelNotes, reference;
  if (!a.level.empty()) {
    auto text = engine::ReadFile(a.level, TMVLevelData::kMaxLevelFileBytes);
    auto level = text ? TMVLevelData::FromText(*text) : engine::Fail("unreadable");
    if (!level) {
      std::fprintf(stderr, "kelvora-cli: cannot read the level %s: %s\n", a.level.c_str(),
                   level.error().message.c_str());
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

  // Rows of ten seconds, 200 pixels a second: a 70 ms error is 14 pixels, easy to see. A legend
  // on top; under each row, its seconds.
  constexpr int kPxPerSecond = 200, kRowSeconds = 10, kRowHeight = 150, kAxis = 22, kGap = 10, kMargin = 70;
  constexpr int kHeader = 92;
  const double length = clip->length();
  const int rows = std::max(1, static_cast<int>(std::ceil(length / kRowSeconds)));
  Canvas c;
  c.image.width = kMargin + kPxPerSecond * kRowSeconds + 20;
  c.image.height = kHeader + rows * (kRowHeight + kAxis + kGap) + kGap;
  c.image.pixels.assign(static_cast<std::size_t>(c.image.width) * c.image.height * 4, 0);
  c.Fill(0, 0, c.image.width, c.image.height, engine::Color::FromRGBA8(0x07, 0x0A, 0x1A));
  const engine::Color waveColor = engine::Color::FromRGBA8(0x26, 0x30, 0x5E), fluxColor = engine::Color::FromRGBA8(0xFF, 0x8A, 0x3D),
                      beatColor = engine::Color::FromRGBA8(0xF4, 0xF6, 0xFF), wrongColor = engine::Color::FromRGBA8(0xFF, 0x40, 0x50),
                      levelColor = engine::Color::FromRGBA8(0x40, 0xE0, 0x80), refColor = engine::Color::FromRGBA8(0x40, 0xC0, 0xFF),
                      gridColor = engine::Color(1, 1, 1, 0.08f);
  const engine::Color textColor = engine::Color::FromRGBA8(0xC8, 0xCE, 0xE8), dimColor = engine::Color::FromRGBA8(0x80, 0x88, 0xA8);
  auto rowTop = [&](int row) { return kHeader + row * (kRowHeight + kAxis + kGap); };
  auto place = [&](double t, int* x, int* top) {
    const int row = static_cast<int>(t / kRowSeconds);
    if (t < 0 || row >= rows) return false;
    *x = kMargin + static_cast<int>((t - row * kRowSeconds) * kPxPerSecond);
    *top = rowTop(row);
    return true;
  };
  for (int row = 0; row < rows; ++row) {
    const int top = rowTop(row);
    c.Fill(kMargin, top, kMargin + kRowSeconds * kPxPerSecond, top + kRowHeight, engine::Color::FromRGBA8(0x10, 0x16, 0x33));
    // The time axis: a tick and its second under every grid line, tenths as small ticks.
    c.Fill(kMargin, top + kRowHeight, kMargin + kRowSeconds * kPxPerSecond, top + kRowHeight + 1, dimColor);
    for (int tenth = 0; tenth <= kRowSeconds * 10; ++tenth) {
      const int x = kMargin + tenth * kPxPerSecond / 10;
      c.Fill(x, top + kRowHeight, x + 1, top + kRowHeight + (tenth % 10 == 0 ? 6 : 3), dimColor);
    }
    for (int s = 0; s <= kRowSeconds; ++s) {
      const int x = kMargin + s * kPxPerSecond;
      if (s < kRowSeconds) c.Fill(x, top, x + 1, top + kRowHeight, gridColor);
      const std::string label = std::to_string(row * kRowSeconds + s);
      if (row * kRowSeconds + s <= length + kRowSeconds)
        c.Text(x - Canvas::TextWidth(label) / 2, top + kRowHeight + 7, label, dimColor);
    }
    c.Text(8, top + kRowHeight + 7, "s", dimColor);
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
  // The legend and the figures, above the rows.
  {
    int x = kMargin, y = 14;
    x = c.Text(x, y, std::filesystem::path(a.song).filename().string(), textColor) + 30;
    std::string figures = fmt::format("{} beats, {:.1f} bpm", analysis.beats.size(), analysis.tempo);
    if (analysis.confidence > 0) figures += fmt::format(", confidence {:.2f}", analysis.confidence);
    if (reference)
      figures += fmt::format(", f {:.3f} against the reference (first 5 s left out)",
                             engine::ScoreBeatsAfterLeadIn(*reference, analysis.beats).fMeasure);
    c.Text(x, y, figures, textColor);
    x = kMargin, y = 50;
    auto entry = [&](engine::Color color, int w, int h, const std::string& label) {
      c.Fill(x, y + 7 - h / 2, x + w, y + 7 + (h + 1) / 2, color);
      x = c.Text(x + w + 10, y, label, textColor) + 36;
    };
    entry(waveColor, 24, 12, "waveform");
    entry(fluxColor, 24, 12, "onset strength");
    entry(beatColor, 4, 16, "detected beat");
    if (levelNotes) entry(levelColor, 5, 16, "level note");
    if (reference) entry(refColor, 5, 16, "reference beat");
    if (truth) entry(wrongColor, 4, 16, "no match within 70 ms");
  }
  if (auto saved = engine::SavePng(c.image, a.png); !saved) {
    std::fprintf(stderr, "kelvora-cli: cannot write %s: %s\n", a.png.c_str(), saved.error().message.c_str());
    return 1;
  }
  std::printf("%zu detected beats", analysis.beats.size());
  if (truth) std::printf(", %d with no given beat within 70 ms", wrong);
  if (levelNotes) std::printf("; level notes without a detected beat: %d", missedLevel);
  if (reference) {
    const auto score = engine::ScoreBeatsAfterLeadIn(*reference, analysis.beats);
    std::printf("; reference beats missed: %d; F-measure %.3f (first 5 s left out)", missedRef, score.fMeasure);
  }
  std::printf("\nwrote %s\n", a.png.c_str());
  return 0;
}

}  // namespace

void AddBeatsCommands(CLI::App& cli, CommandRegistry& commands) {
  CLI::App* beats = cli.add_subcommand("beats", "Detect the beats of a song and picture them.");
  beats->require_subcommand(1);
  auto args = std::make_shared<BeatsArgs>();
  CLI::App* detect = beats->add_subcommand(
      "detect", "Detect the beats of songs with the whole song at hand, and write a level with a note on every beat.");
  detect->add_option("SONGS", args->songs, "MP3 (or WAV) files, or folders of them")->required();
  detect->add_option("--out-dir", args->outDir,
                     "Write OUTDIR/<song>.json for every song, and beats-summary.tsv (beats, tempo, confidence)");
  detect->add_option("-j,--jobs", args->jobs, "Songs detected at once (default: one per core)")->check(CLI::PositiveNumber);
  detect->add_option("--out", args->out, "One song: write a level file (long member names) with a note on every beat");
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
