// SPDX-License-Identifier: MIT
// Application and device facts for the running game (data folders, package
// identifier, version, frame rate, quitting, opening web pages, language,
// device identifier), and the host that runs the frame loop headless or in
// real time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/runtime.h"

namespace engine {

struct ApplicationInfo {
  std::string persistentDataPath;  // the player's data folder
  std::string dataPath;            // the installed content folder
  std::string identifier = "com.kelvora.game";
  std::string productName = "Kelvora";
  std::string version = KELVORA_VERSION;
  std::string systemLanguage = "English";
  std::string deviceUniqueIdentifier;
  bool headless = true;
};

class ApplicationState final : public RuntimeService {
 public:
  explicit ApplicationState(ApplicationInfo info) : info(std::move(info)) {}
  ApplicationInfo info;
  int targetFrameRate = -1;
  bool quitRequested = false;
  // Pages asked for with OpenURL, newest last (headless runs open nothing).
  std::vector<std::string> openedUrls;
};

class Application {
 public:
  static const std::string& persistentDataPath();
  static const std::string& dataPath();
  static const std::string& identifier();
  static const std::string& productName();
  static const std::string& version();
  static bool isHeadless();
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);
  // Ends the frame loop after the current frame.
  static void Quit();
  static bool isQuitting();
  // Opens an http or https address in the user's browser; anything else is
  // refused with a warning. False when refused.
  static bool OpenURL(const std::string& url);
  static ApplicationState& State();
};

class SystemInfo {
 public:
  // A language name such as "Vietnamese" or "English".
  static const std::string& systemLanguage();
  // Stable for this installation.
  static const std::string& deviceUniqueIdentifier();
  // The digit-group separator of the device's culture ("." in Vietnamese).
  static std::string numberGroupSeparator();
};

// "vi", "vi_VN.UTF-8" or "Vietnamese" -> "Vietnamese"; "Unknown" when unrecognised.
std::string LanguageNameFromLocale(const std::string& locale);
// The language of the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
std::string LanguageFromEnvironment();
// The id stored in `dataDir`, made (random) and stored on first use.
std::string LoadOrCreateDeviceId(const std::string& dataDir);
// $XDG_DATA_HOME/kelvora, else ~/.local/share/kelvora.
std::string DefaultDataFolder();

}  // namespace engine
