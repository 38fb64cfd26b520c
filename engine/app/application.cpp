// SPDX-License-Identifier: MIT
#include "engine/app/application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/text.h"

// Gives static access to the running game's facts and settings, and works out the language, device
// id and data folder they start from. The Application and SystemInfo calls hold no data: each
// reads or writes the one ApplicationState registered with the current Runtime, so that service
// must be added first. Host::Create calls the free functions at the end to fill ApplicationInfo
// beforehand, and Host::Run polls the quit flag and frame rate kept there.
extern char** environ;

namespace engine {

// Aborts when the service is absent, since the accessors return references into it and have
// nothing to fall back on.
ApplicationState& Application::State() {
  auto* s = Runtime::Get().GetService<ApplicationState>();
  if (!s) {
    Debug::LogError("Application used without an application service");
    std::abort();
  }
  return *s;
}

const std::string& Application::persistentDataPath() { return State().info.persistentDataPath; }
const std::string& Application::dataPath() { return State().info.dataPath; }
const std::string& Application::identifier() { return State().info.identifier; }
const std::string& Application::productName() { return State().info.productName; }
const std::string& Application::version() { return State().info.version; }
bool Application::isHeadless() { return State().info.headless; }
int Application::targetFrameRate() { return State().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { State().targetFrameRate = fps; }
void Application::Quit() { State().quitRequested = true; }
bool Application::isQuitting() { return State().quitRequested; }

bool Application::OpenURL(const std::string& url) {
  const std::string lower = text::ToLower(url.substr(0, 8));
  // The explicit length 3 keeps the leading NUL in the set; without it the string would end there
  // and be empty, and line breaks would get through.
  if (!(lower.starts_with("http://") || lower.starts_with("https://")) ||
      url.find_first_of(std::string("\0\n\r", 3)) != std::string::npos) {
    Debug::LogWarning("OpenURL refused an address that is not http or https: " + url);
    return false;
  }
  auto& s = State();
  // Recorded before the headless check, so headless runs also keep the list.
  s.openedUrls.push_back(url);
  Debug::Log("OpenURL " + url);
  if (s.info.headless) return true;
  // No shell: the address is one argument of xdg-open, whatever it contains.
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  // posix_spawnp returns an error number rather than -1, so any nonzero value is a failure. The
  // result is still true, because false is kept for refused addresses.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    Debug::LogWarning("OpenURL: xdg-open is not available");
    return true;
  }
  // Reap it without blocking the frame.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

const std::string& SystemInfo::systemLanguage() { return Application::State().info.systemLanguage; }
const std::string& SystemInfo::deviceUniqueIdentifier() {
  return Application::State().info.deviceUniqueIdentifier;
}
// Compares exact names as LanguageNameFromLocale spells them; any other language, "Unknown"
// included, gets a comma.
std::string SystemInfo::numberGroupSeparator() {
  const auto& lang = systemLanguage();
  // Cultures that group digits with a dot.
  static const char* dotted[] = {"Vietnamese", "German", "Indonesian", "Italian", "Spanish",
                                 "Portuguese", "Dutch",  "Danish",     "Turkish", "Greek"};
  for (const char* d : dotted) {
    if (lang == d) return ".";
  }
  return ",";
}

std::string LanguageNameFromLocale(const std::string& locale) {
  static const std::pair<const char*, const char*> codes[] = {
      {"vi", "Vietnamese"}, {"en", "English"},  {"fr", "French"},     {"de", "German"},   {"es", "Spanish"},
      {"pt", "Portuguese"}, {"it", "Italian"},  {"ja", "Japanese"},   {"ko", "Korean"},   {"zh", "Chinese"},
      {"ru", "Russian"},    {"th", "Thai"},     {"id", "Indonesian"}, {"nl", "Dutch"},    {"tr", "Turkish"},
      {"da", "Danish"},     {"el", "Greek"},    {"ar", "Arabic"},     {"pl", "Polish"},   {"sv", "Swedish"}};
  const std::string lower = text::ToLower(locale);
  for (auto& [code, name] : codes) {
    if (lower == text::ToLower(name)) return name;
  }
  // "vi_VN.UTF-8" is cut at the underscore to "vi"; with no separator the whole text is the code.
  std::string code = lower.substr(0, lower.find_first_of("_.@-"));
  // "C.UTF-8" has been cut to "c" by now, so it counts as English.
  if (code == "c" || code == "posix") return "English";
  for (auto& [c, name] : codes) {
    if (code == c) return name;
  }
  return "Unknown";
}

std::string LanguageFromEnvironment() {
  // The first non-empty variable decides, even if its value maps to "Unknown"; later ones are then
  // not tried.
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::string first = v;
      first = first.substr(0, first.find(':'));  // LANGUAGE may list several
      return LanguageNameFromLocale(first);
    }
  }
  return "English";
}

std::string LoadOrCreateDeviceId(const std::string& dataDir) {
  const std::string path = dataDir + "/device_id";
  if (auto existing = ReadFile(path, 256)) {
    const std::string id = text::Trim(*existing);
    // A stored id of another length or with uppercase digits is rejected, and a new one replaces
    // it.
    if (id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) return id;
  }
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id.push_back(hex[rd() % 16]);
  // A failed write still returns the id, so this run has one, but the next start will draw
  // another.
  if (auto written = WriteFileAtomically(path, id + "\n"); !written) {
    Debug::LogWarning("Could not store the device id: " + written.error().message);
  }
  return id;
}

std::string DefaultDataFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/kelvora";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/kelvora";
  return "./kelvora-data";
}

}  // namespace engine
