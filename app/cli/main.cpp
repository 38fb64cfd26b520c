// SPDX-License-Identifier: MIT
// kelvora-cli: the developers' and authors' tool. Each subcommand lives in a
// file of its own in this folder and registers itself here.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"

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
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "kelvora-cli: %s\nRun 'kelvora-cli --help' for the commands.\n", e.what());
    return 2;
  }
  return commands.Run();
}
