// SPDX-License-Identifier: MIT
// kelvora-cli level: read a level file exactly as the game does, and convert level files between
// the long member names and the two-character keys.
#include <cstdio>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "engine/core/file_util.h"
#include "game/tmv_level_data.h"

namespace kelvora::cli {

namespace {

using Json = nlohmann::ordered_json;

struct LevelArgs {
  std::string file;
  bool toShort = false;
  bool toLong = false;
  std::string output;
};

std::optional<std::string> ReadLevelFile(const std::string& path) {
  auto text = engine::ReadFile(path, TMVLevelData::kMaxLevelFileBytes);
  if (!text) {
    std::fprintf(stderr, "kelvora-cli: cannot read %s (missing, unreadable or over %zu bytes)\n", path.c_str(),
                 TMVLevelData::kMaxLevelFileBytes);
  }
  return text;
}

int Check(const LevelArgs& a) {
  const auto text = ReadLevelFile(a.file);
  if (!text) return 1;
  std::vector<std::string> warnings;
  const auto level = TMVLevelData::FromText(*text, &warnings);
  if (!level) {
    std::fprintf(stderr, "%s is not a level: %s\n", a.file.c_str(), level.error().message.c_str());
    return 1;
  }
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  for (std::size_t i = 1; i < level->listNotesData.size(); ++i) {
    if (level->listNotesData[i].timePlay < level->listNotesData[i - 1].timePlay)
      std::fprintf(stderr, "warning: note %zu comes before note %zu; the game plays them in file order\n", i, i - 1);
  }
  std::printf("start_time: %s\n", fmt::format("{}", level->startTime).c_str());
  std::printf("end_time: %s\n", fmt::format("{}", level->endTime).c_str());
  std::printf("songName: %s\n", level->songName.c_str());
  std::printf("notes: %zu\n", level->listNotesData.size());
  for (const TMVNoteData& n : level->listNotesData) std::printf("%s\n", fmt::format("{}", n.timePlay).c_str());
  return 0;
}

// Renames member names at every depth; values are kept as they are.
Json Rename(const Json& value, bool toShort) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(Rename(item, toShort));
    return out;
  }
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (const auto& [name, member] : value.items()) {
    std::string renamed = name;
    for (const auto& [shortKey, longName] : TMVLevelData::kShortKeys) {
      if (name == (toShort ? longName : shortKey)) renamed = std::string(toShort ? shortKey : longName);
    }
    out[renamed] = Rename(member, toShort);
  }
  return out;
}

// The game rewrites short keys anywhere in the text, so a value holding one changes when loaded.
void WarnAboutRewrittenValues(const Json& value, const std::string& where) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) WarnAboutRewrittenValues(member, where + "." + name);
    return;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) WarnAboutRewrittenValues(value[i], where + "[" + std::to_string(i) + "]");
    return;
  }
  if (!value.is_string()) return;
  const std::string& text = value.get_ref<const std::string&>();
  for (const auto& [shortKey, longName] : TMVLevelData::kShortKeys) {
    if (text.find(shortKey) != std::string::npos) {
      std::fprintf(stderr, "warning: %s holds \"%.*s\"; the game reads it as \"%s\"\n", where.c_str(),
                   static_cast<int>(shortKey.size()), shortKey.data(), TMVLevelData::ExpandShortKeys(text).c_str());
      return;
    }
  }
}

// Numbers are written again in their plain form, so "1e1" (0 to the game, whose rewrite spoils
// it) becomes 10: say so when the game would play the two files differently.
bool SameLevel(const engine::Result<TMVLevelData>& a, const engine::Result<TMVLevelData>& b) {
  if (!a || !b) return a.ok() == b.ok();
  if (a->startTime != b->startTime || a->endTime != b->endTime || a->songName != b->songName ||
      a->listNotesData.size() != b->listNotesData.size())
    return false;
  for (std::size_t i = 0; i < a->listNotesData.size(); ++i)
    if (a->listNotesData[i].timePlay != b->listNotesData[i].timePlay) return false;
  return true;
}

int Convert(const LevelArgs& a) {
  if (a.toShort == a.toLong) {
    std::fprintf(stderr, "kelvora-cli: give one of --short or --long\n");
    return 2;
  }
  const auto text = ReadLevelFile(a.file);
  if (!text) return 1;
  const Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    std::fprintf(stderr, "%s is not a level: %s\n", a.file.c_str(),
                 parsed.is_discarded() ? "not valid JSON" : "a JSON value that is not an object");
    return 1;
  }
  const Json converted = Rename(parsed, a.toShort);
  WarnAboutRewrittenValues(converted, "$");
  const std::string out = converted.dump() + "\n";
  if (!SameLevel(TMVLevelData::FromText(*text), TMVLevelData::FromText(out)))
    std::fprintf(stderr, "warning: the game reads the converted level differently from the original\n");
  if (a.output.empty()) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  const engine::Status written = engine::WriteFileAtomically(a.output, out);
  if (!written) {
    std::fprintf(stderr, "kelvora-cli: cannot write %s: %s\n", a.output.c_str(), written.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void AddLevelCommands(CLI::App& cli, CommandRegistry& commands) {
  auto args = std::make_shared<LevelArgs>();
  CLI::App* level = cli.add_subcommand("level", "Check and convert level files.");
  level->require_subcommand(1);

  CLI::App* check = level->add_subcommand("check", "Load a level file as the game does and print its contents.");
  check->add_option("FILE", args->file, "the level file")->required();
  commands.On(check, [args] { return Check(*args); });

  CLI::App* convert =
      level->add_subcommand("convert", "Rewrite a level's member names in the short or the long form.");
  convert->add_option("FILE", args->file, "the level file")->required();
  convert->add_flag("--short", args->toShort, "two-character member names");
  convert->add_flag("--long", args->toLong, "long member names");
  convert->add_option("-o,--output", args->output, "write here (atomically) instead of to standard output");
  commands.On(convert, [args] { return Convert(*args); });
}

}  // namespace kelvora::cli
