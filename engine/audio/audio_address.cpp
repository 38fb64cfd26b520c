// SPDX-License-Identifier: MIT
#include "engine/audio/audio_address.h"

#include <filesystem>

namespace engine {
namespace {

bool HasParentStep(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string Normal(const std::string& p) {
  std::string s = std::filesystem::path(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Result<std::string> ResolveAudioAddress(std::string_view address, const std::string& dataPath) {
  constexpr std::string_view kFile = "file://";
  constexpr std::string_view kJar = "jar:file://";
  if (address.find('\0') != std::string_view::npos) return Fail("address with a NUL character");
  if (address.starts_with(kFile)) {
    std::string_view path = address.substr(kFile.size());
    if (!path.starts_with('/')) return Fail("a file address needs an absolute path");
    return std::string(path);
  }
  if (address.starts_with(kJar)) {
    std::string_view rest = address.substr(kJar.size());
    const std::size_t bang = rest.find("!/");
    if (bang == std::string_view::npos) return Fail("a packaged address needs \"!/\" after the package");
    const std::string package(rest.substr(0, bang));
    const std::string_view inner = rest.substr(bang + 2);
    if (dataPath.empty() || Normal(package) != Normal(dataPath)) {
      return Fail("the package " + package + " is not this application's");
    }
    if (!inner.starts_with("assets/") || HasParentStep(inner)) {
      return Fail("a packaged address names a file under assets/");
    }
    return package + "/" + std::string(inner);
  }
  return Fail("unsupported audio address " + std::string(address.substr(0, 16)));
}

}  // namespace engine
