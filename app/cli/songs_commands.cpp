// SPDX-License-Identifier: MIT
// kelvora-cli songs: synthesise the built-in songs and their content, or list the catalogue.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "synth/catalogue.h"
#include "synth/content_builder.h"

namespace kelvora::cli {

void AddSongsCommands(CLI::App& cli, CommandRegistry& commands) {
  CLI::App* songs = cli.add_subcommand("songs", "The built-in songs: synthesise them, list them.");
  songs->require_subcommand(1);

  struct SynthArgs {
    std::string outDir, only;
    int threads = 0;
  };
  auto args = std::make_shared<SynthArgs>();
  CLI::App* synth = songs->add_subcommand(
      "synth", "Write the generated content (audio, levels, SongData, tables, effects, pictures, server seed).");
  synth->add_option("OUTDIR", args->outDir, "Output folder")->required();
  synth->add_option("--only", args->only, "Only this song id (its level and audio, plus the tables)");
  synth->add_option("--threads", args->threads, "Worker threads (default: all cores)");
  commands.On(synth, [args] {
    content::BuildOptions options;
    options.outDir = args->outDir;
    options.only = args->only;
    options.threads = args->threads;
    content::BuildReport report;
    const auto start = std::chrono::steady_clock::now();
    const std::string error = content::BuildContent(options, &report);
    if (!error.empty()) {
      std::fprintf(stderr, "songs synth: %s\n", error.c_str());
      return 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d songs (%.0f s of audio), %zu files written to %s in %.1f s\n", report.songsRendered,
                report.audioSeconds, report.files.size(), options.outDir.c_str(), secs);
    return 0;
  });

  CLI::App* list = songs->add_subcommand("list", "Print the built-in catalogue: id, file id, title, singer.");
  commands.On(list, [] {
    for (const content::SongRecipe* s : content::BuiltInSongs())
      std::printf("%s\t%s\t%s\t%s\n", s->id.c_str(), s->fileId.c_str(), s->songName.c_str(),
                  s->singer.c_str());
    return 0;
  });
}

}  // namespace kelvora::cli
