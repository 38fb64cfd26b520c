// SPDX-License-Identifier: MIT
// Small helpers shared by the benchmarks: where the build's own files are, whether a display is
// there for window figures, and throw-away folders.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvora::bench {

// The build folder: the benchmark executable lives in <build>/bench.
inline std::filesystem::path BuildDir() {
  std::error_code ec;
  return std::filesystem::canonical("/proc/self/exe", ec).parent_path().parent_path();
}

// True when a window can be opened (a real display or Xvfb).
inline bool DisplayAvailable() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// A new empty folder under the temp directory; empty when none could be made.
inline std::string FreshFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace kelvora::bench
