// SPDX-License-Identifier: MIT
// The host: builds a runtime with the engine's services for a data folder and
// a content folder, then runs frames — headless on a fixed virtual step as
// fast as the CPU allows, or in real time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/app/application.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/prefs/player_prefs.h"
#include "engine/resources/resources.h"

namespace engine {

struct HostOptions {
  bool headless = true;
  double fps = 60;                 // headless: the virtual frame rate
  std::string dataDir;             // empty: DefaultDataFolder()
  std::string contentDir;          // the installed content
  std::optional<double> quitAfter;  // seconds of unscaled time
  std::string language;            // empty: from the environment
  std::string deviceId;            // empty: stored in the data folder
  std::string inputScript;         // text of a scripted-input file
};

class Host {
 public:
  // Null with `error` set when the data folder cannot be made or the input
  // script is malformed.
  static std::unique_ptr<Host> Create(const HostOptions& options, std::string* error);
  ~Host();

  Runtime& runtime() { return *runtime_; }
  InputState& input() { return *input_; }
  ScriptedInput& scriptedInput() { return *script_; }
  PrefsStore& prefs() { return *prefs_; }
  ResourceStore& resources() { return *resources_; }
  ApplicationState& application() { return *app_; }

  // Frames until Application::Quit(), the quit-after time, or a signal.
  // Returns the process exit status.
  int Run();
  // One frame of the configured step (headless) or of measured time.
  void RunFrame();

 private:
  Host() = default;
  HostOptions options_;
  std::unique_ptr<Runtime> runtime_;
  ApplicationState* app_ = nullptr;
  InputState* input_ = nullptr;
  ScriptedInput* script_ = nullptr;
  PrefsStore* prefs_ = nullptr;
  ResourceStore* resources_ = nullptr;
  double lastFrameRealTime_ = -1;
};

}  // namespace engine
