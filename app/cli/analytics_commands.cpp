// SPDX-License-Identifier: MIT
// kelvora-cli analytics: read the analytics events the game has written.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "sdk/analytics/analytics.h"

namespace kelvora::cli {

void AddAnalyticsCommands(CLI::App& cli, CommandRegistry& commands) {
  struct Args {
    std::string dataDir;
    std::size_t count = 10;
  };
  auto args = std::make_shared<Args>();
  CLI::App* analytics = cli.add_subcommand("analytics", "Read the analytics events written by the game");
  analytics->require_subcommand(1);
  CLI::App* tail = analytics->add_subcommand("tail", "Print the last events, one JSON line each, oldest first");
  analytics->add_option("--data-dir", args->dataDir, "The game's data folder (default: XDG data folder)");
  tail->fallthrough();  // --data-dir also after the command
  tail->add_option("-n,--lines", args->count, "How many events (default 10)")
      ->check(CLI::Range(std::size_t{1}, sdk::kMaxTailLines));
  commands.On(tail, [args] {
    const auto dataDir = ExistingDataDir(args->dataDir);
    if (!dataDir) return 1;
    const std::string path = *dataDir + "/" + sdk::kAnalyticsFile;
    auto lines = sdk::ReadLastLines(path, args->count);
    if (!lines) {
      std::fprintf(stderr, "kelvora-cli: cannot read %s: %s\n", path.c_str(), lines.error().message.c_str());
      return 1;
    }
    for (const auto& line : *lines) std::printf("%s\n", line.c_str());
    return 0;
  });
}

}  // namespace kelvora::cli
