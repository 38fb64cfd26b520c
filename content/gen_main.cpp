// SPDX-License-Identifier: MIT
// kelvora-content-gen OUTDIR [THREADS]: the build step that writes the generated content; it
// ends with the stamp file ".generated" listing what it wrote, only when everything succeeded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/file_util.h"
#include "synth/content_builder.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kelvora-content-gen OUTDIR [THREADS]\n");
    return 2;
  }
  kelvora::content::BuildOptions options;
  options.outDir = argv[1];
  if (argc == 3) options.threads = std::atoi(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  kelvora::content::BuildReport report;
  const std::string error = kelvora::content::BuildContent(options, &report);
  if (!error.empty()) {
    std::fprintf(stderr, "kelvora-content-gen: %s\n", error.c_str());
    return 1;
  }
  std::string stamp;
  for (const auto& f : report.files) stamp += f + "\n";
  if (auto written = engine::WriteFileAtomically(options.outDir + "/.generated", stamp); !written) {
    std::fprintf(stderr, "kelvora-content-gen: %s\n", written.error().message.c_str());
    return 1;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("kelvora-content-gen: %d songs (%.0f s of audio), %zu files in %.1f s\n", report.songsRendered,
              report.audioSeconds, report.files.size(), secs);
  return 0;
}
