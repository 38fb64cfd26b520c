// SPDX-License-Identifier: MIT
// kelvora-cli prefs: read and change the player's preference store.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "engine/app/application.h"
#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"

namespace kelvora::cli {

std::string ResolveDataDir(const std::string& flag) { return flag.empty() ? engine::DefaultDataFolder() : flag; }

std::optional<std::string> ExistingDataDir(const std::string& flag) {
  const std::string dir = ResolveDataDir(flag);
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return dir;
  if (std::filesystem::exists(dir, ec)) {
    std::fprintf(stderr, "kelvora-cli: the data folder %s is not a folder\n", dir.c_str());
  } else {
    std::fprintf(stderr, "kelvora-cli: there is no data folder at %s (the game makes it when it first starts%s)\n",
                 dir.c_str(), flag.empty() ? "; give another one with --data-dir" : "");
  }
  return std::nullopt;
}

namespace {

struct PrefsArgs {
  std::string dataDir;
  std::string key;
  std::optional<int> intValue;
  std::optional<float> floatValue;
  std::optional<std::string> stringValue;
};

std::string ShortestFloat(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", f);
}

std::string Describe(const engine::PrefsStore::Value& v, bool withType) {
  if (const int* i = std::get_if<int>(&v)) return (withType ? "int " : "") + std::to_string(*i);
  if (const float* f = std::get_if<float>(&v)) return (withType ? "float " : "") + ShortestFloat(*f);
  return (withType ? "string " : "") + std::get<std::string>(v);
}

// The store file is read and written directly: no game runs here.
std::string StorePath(const PrefsArgs& a) { return ResolveDataDir(a.dataDir) + "/prefs.json"; }

std::optional<std::map<std::string, engine::PrefsStore::Value>> LoadValues(const PrefsArgs& a) {
  if (!ExistingDataDir(a.dataDir)) return std::nullopt;
  auto text = engine::ReadFile(StorePath(a));
  if (!text) return std::map<std::string, engine::PrefsStore::Value>{};
  auto values = engine::PrefsStore::Parse(*text);
  if (!values) {
    std::fprintf(stderr, "kelvora-cli: %s is unreadable: %s\n", StorePath(a).c_str(), values.error().message.c_str());
    return std::nullopt;
  }
  return std::move(*values);
}

int SaveValues(const PrefsArgs& a, const std::map<std::string, engine::PrefsStore::Value>& values) {
  const engine::Status written = engine::WriteFileAtomically(StorePath(a), engine::PrefsStore::Serialise(values));
  if (!written) {
    std::fprintf(stderr, "kelvora-cli: cannot save %s: %s\n", StorePath(a).c_str(), written.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void AddPrefsCommands(CLI::App& cli, CommandRegistry& commands) {
  auto args = std::make_shared<PrefsArgs>();
  CLI::App* prefs = cli.add_subcommand("prefs", "Read and change the player's stored preferences");
  prefs->require_subcommand(1);
  prefs->add_option("--data-dir", args->dataDir, "The game's data folder (default: XDG data folder)");

  CLI::App* dump = prefs->add_subcommand("dump", "Print every stored preference with its type");
  dump->fallthrough();  // --data-dir also after the command
  commands.On(dump, [args] {
    auto values = LoadValues(*args);
    if (!values) return 1;
    for (const auto& [k, v] : *values) std::printf("%s = %s\n", k.c_str(), Describe(v, true).c_str());
    return 0;
  });

  CLI::App* get = prefs->add_subcommand("get", "Print one preference");
  get->fallthrough();  // --data-dir also after the command
  get->add_option("KEY", args->key)->required();
  commands.On(get, [args] {
    auto values = LoadValues(*args);
    if (!values) return 1;
    auto it = values->find(args->key);
    if (it == values->end()) {
      std::fprintf(stderr, "kelvora-cli: no preference named '%s'\n", args->key.c_str());
      return 1;
    }
    std::printf("%s\n", Describe(it->second, true).c_str());
    return 0;
  });

  CLI::App* set = prefs->add_subcommand("set", "Store one preference");
  set->fallthrough();  // --data-dir also after the command
  set->add_option("KEY", args->key)->required();
  auto* i = set->add_option("--int", args->intValue, "An integer value");
  auto* f = set->add_option("--float", args->floatValue, "A single-precision value");
  auto* s = set->add_option("--string", args->stringValue, "A text value");
  i->excludes(f)->excludes(s);
  f->excludes(s);
  commands.On(set, [args] {
    if (!args->intValue && !args->floatValue && !args->stringValue) {
      std::fprintf(stderr, "kelvora-cli: give one of --int, --float or --string\n");
      return 2;
    }
    auto values = LoadValues(*args);
    if (!values) return 1;
    if (args->intValue) (*values)[args->key] = *args->intValue;
    if (args->floatValue) (*values)[args->key] = *args->floatValue;
    if (args->stringValue) (*values)[args->key] = *args->stringValue;
    return SaveValues(*args, *values);
  });

  CLI::App* del = prefs->add_subcommand("delete", "Remove one preference");
  del->fallthrough();  // --data-dir also after the command
  del->add_option("KEY", args->key)->required();
  commands.On(del, [args] {
    auto values = LoadValues(*args);
    if (!values) return 1;
    if (values->erase(args->key) == 0) {
      std::fprintf(stderr, "kelvora-cli: no preference named '%s'\n", args->key.c_str());
      return 1;
    }
    return SaveValues(*args, *values);
  });
}

}  // namespace kelvora::cli
