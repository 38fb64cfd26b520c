// SPDX-License-Identifier: MIT
// The subcommands of kelvora-cli. Each Add... function declares its options on
// the parser and records what to run when that subcommand is chosen.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>

namespace kelvora::cli {

class CommandRegistry {
 public:
  // `action` returns the exit status.
  void On(CLI::App* sub, std::function<int()> action) {
    sub->callback([this, action] { chosen_ = action; });
  }
  int Run() const { return chosen_ ? chosen_() : 2; }

 private:
  std::function<int()> chosen_;
};

// prefs dump | get KEY | set KEY --int/--float/--string | delete KEY
void AddPrefsCommands(CLI::App& cli, CommandRegistry& commands);

// store read FILE | write FILE --strings a,b / --floats 0.5,1
void AddStoreCommands(CLI::App& cli, CommandRegistry& commands);

// analytics tail [--data-dir DIR] [-n N]
void AddAnalyticsCommands(CLI::App& cli, CommandRegistry& commands);

// songs synth OUTDIR [--only ID] | list
void AddSongsCommands(CLI::App& cli, CommandRegistry& commands);

// level check FILE | convert FILE --short/--long [-o OUT]
void AddLevelCommands(CLI::App& cli, CommandRegistry& commands);

// beats detect SONG.mp3 [--out LEVEL.json] [--dat FILE] | plot SONG.mp3 --png FILE [--level F] [--reference F]
void AddBeatsCommands(CLI::App& cli, CommandRegistry& commands);

// audio latency [--buffer N]... [--clicks N] [--private-server]
void AddAudioCommands(CLI::App& cli, CommandRegistry& commands);

// The data folder given with --data-dir, or the game's default one.
std::string ResolveDataDir(const std::string& flag);
// The same, when it exists; otherwise says so on stderr and returns nothing.
std::optional<std::string> ExistingDataDir(const std::string& flag);

// Names what in the command line is not a known command, or empty when nothing is.
std::string UnknownCommand(CLI::App& cli, int argc, char** argv);

}  // namespace kelvora::cli
