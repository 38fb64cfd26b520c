// SPDX-License-Identifier: MIT
// kelvora-cli: the developers' and authors' tool. Each subcommand lives in a
// file of its own in this folder and registers itself here.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cli/commands.h"

namespace kelvora::cli {

std::string UnknownCommand(CLI::App& cli, int argc, char** argv) {
  CLI::App* level = &cli;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() > 1 && arg[0] == '-') {
      // An option's value is not a command: skip it when the option takes one.
      if (arg.find('=') != std::string::npos) continue;
      for (CLI::App* at = level; at; at = at->get_parent()) {
        if (const CLI::Option* opt = at->get_option_no_throw(arg)) {
          if (opt->get_expected_min() > 0) ++i;
          break;
        }
      }
      continue;
    }
    if (level->get_subcommands({}).empty()) return "";  // a command's own argument
    CLI::App* next = nullptr;
    for (CLI::App* sub : level->get_subcommands({}))
      if (sub->check_name(arg)) next = sub;
    if (!next) {
      std::string known;
      for (const CLI::App* sub : level->get_subcommands({})) known += (known.empty() ? "" : ", ") + sub->get_name();
      return "unknown command '" + path + arg + "' (the commands" + (path.empty() ? "" : " of '" + path.substr(0, path.size() - 1) + "'") +
             " are: " + known + ")";
    }
    path += arg + " ";
    level = next;
  }
  if (level->get_subcommands({}).empty()) return "";
  std::string known;
  for (const CLI::App* sub : level->get_subcommands({})) known += (known.empty() ? "" : ", ") + sub->get_name();
  return (path.empty() ? std::string("a command is needed") : "'" + path.substr(0, path.size() - 1) + "' needs a command") +
         ": " + known;
}

}  // namespace kelvora::cli

int main(int argc, char** argv) {
  CLI::App cli{"kelvora-cli: inspect and write Kelvora's stored data and content."};
  cli.require_subcommand(1);
  kelvora::cli::CommandRegistry commands;
  kelvora::cli::AddPrefsCommands(cli, commands);
  kelvora::cli::AddStoreCommands(cli, commands);
  kelvora::cli::AddAnalyticsCommands(cli, commands);
  kelvora::cli::AddSongsCommands(cli, commands);
  kelvora::cli::AddLevelCommands(cli, commands);
  kelvora::cli::AddBeatsCommands(cli, commands);
  kelvora::cli::AddAudioCommands(cli, commands);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    const std::string unknown = kelvora::cli::UnknownCommand(cli, argc, argv);
    std::fprintf(stderr, "kelvora-cli: %s\nRun 'kelvora-cli --help' for the commands.\n",
                 unknown.empty() ? e.what() : unknown.c_str());
    return 2;
  }
  return commands.Run();
}
