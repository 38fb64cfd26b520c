// SPDX-License-Identifier: MIT
// DesktopShare: the capture kept under <data>/shared and that folder opened with xdg-open.
#include "platform/desktop_share.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/render/image.h"

extern char** environ;

namespace kelvora {

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// An executable file named `name` in one of the absolute folders of `path`.
std::string FindOnPath(const std::string& name, const std::string& path) {
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find(':', begin);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(begin, end - begin);
    // Empty and relative entries mean the working folder: never run what happens to lie there.
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + "/" + name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    begin = end + 1;
  }
  return {};
}

// "<stem>-YYYYMMDD-HHMMSS.png", with "-2", "-3"... when that name is taken.
std::string FreeName(const fs::path& folder, const std::string& stem) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = stem + "-" + stamp;
  std::error_code ec;
  for (int n = 1; n < 10000; ++n) {
    const std::string name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".png";
    if (!fs::exists(folder / name, ec)) return name;
  }
  return {};
}

}  // namespace

DesktopEnvironment DesktopEnvironment::Current() {
  DesktopEnvironment env;
  env.headless = engine::Application::isHeadless();
  env.display = Env("DISPLAY");
  env.waylandDisplay = Env("WAYLAND_DISPLAY");
  env.path = Env("PATH");
  return env;
}

DesktopShare::Launcher& DesktopShare::launcher() {
  static Launcher launcher = &DesktopShare::Spawn;
  return launcher;
}

bool DesktopShare::Spawn(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty() || argv.front().front() != '/') return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv.front().c_str(), nullptr, nullptr, args.data(), environ) != 0) return false;
  // Reaped off the main thread: the opener may stay until the file manager closes.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

std::vector<std::string> DesktopShare::OpenerCommand(const std::string& folder, const DesktopEnvironment& env) {
  if (env.headless || (env.display.empty() && env.waylandDisplay.empty()) || folder.empty()) return {};
  const std::string opener = FindOnPath(kOpener, env.path);
  if (opener.empty()) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return {};
  return {opener, absolute.lexically_normal().string()};
}

DesktopShareResult DesktopShare::Share(const std::string& text, const std::string& imagePath,
                                       const std::string& dataFolder, const DesktopEnvironment& env) {
  DesktopShareResult result;
  engine::Debug::Log(text);
  auto image = engine::LoadImageFile(imagePath);
  if (!image) {
    engine::Debug::LogWarning("Share: no capture to keep (" + imagePath + ": " + image.error().message + ")");
    return result;
  }
  std::error_code ec;
  const fs::path folder = fs::absolute(fs::path(dataFolder) / kFolder, ec).lexically_normal();
  const engine::Status made = ec ? engine::Fail(ec.message()) : engine::MakeDirectories(folder.string());
  if (!made) {
    engine::Debug::LogWarning("Share: cannot make the folder " + folder.string() + ": " + made.error().message);
    return result;
  }
  const std::string stem = fs::path(imagePath).stem().string();
  const std::string name = FreeName(folder, stem.empty() ? "share" : stem);
  if (name.empty()) {
    engine::Debug::LogWarning("Share: no free file name in " + folder.string());
    return result;
  }
  const std::string saved = (folder / name).string();
  if (auto kept = engine::SavePng(*image, saved); !kept) {
    engine::Debug::LogWarning("Share: cannot keep the capture: " + kept.error().message);
    return result;
  }
  result.savedPath = saved;
  const auto command = OpenerCommand(folder.string(), env);
  if (!command.empty() && launcher() && launcher()(command)) {
    result.opened = true;
    engine::Debug::Log("Share: saved " + saved + "; opened " + command.back());
  } else {
    engine::Debug::Log("Share: saved " + saved);
  }
  return result;
}

}  // namespace kelvora
