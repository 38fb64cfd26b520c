// SPDX-License-Identifier: MIT
// The host: builds a runtime with the engine's services for a data folder and
// a content folder, then runs frames — headless on a fixed virtual step as
// fast as the CPU allows, or in real time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/app/application.h"
#include "engine/audio/audio_system.h"
#include "engine/core/result.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/prefs/player_prefs.h"
#include "engine/render/renderer.h"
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
  WindowOptions window;            // used when not headless
  // The window opens where and as big as it was at the end of the last run in this data folder
  // (when that is known), instead of as `window` says.
  bool restoreWindow = true;
  // A PNG of the frame whose game time reaches screenshotAt; without a time,
  // of the last frame before quitting (headless without quitAfter: time 0,
  // and the run ends once it is written).
  std::string screenshotPath;
  std::optional<double> screenshotAt;
};

class Host {
 public:
  // Fails when the data folder cannot be made, the input script is malformed or the window
  // cannot be opened.
  static Result<std::unique_ptr<Host>> Create(const HostOptions& options);
  ~Host();

  Runtime& runtime() { return *runtime_; }
  InputState& input() { return *input_; }
  ScriptedInput& scriptedInput() { return *script_; }
  PrefsStore& prefs() { return *prefs_; }
  ResourceStore& resources() { return *resources_; }
  ApplicationState& application() { return *app_; }
  Renderer& renderer() { return *renderer_; }
  AudioSystem& audio() { return *audio_; }

  // Frames until Application::Quit(), the quit-after time, or a signal.
  // Returns the process exit status: 2 when a requested screenshot could not
  // be written.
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
  Renderer* renderer_ = nullptr;
  AudioSystem* audio_ = nullptr;
  double lastFrameRealTime_ = -1;
  // Window frames at rest: unchanged frames in a row, and the wait between frames once resting.
  static constexpr int kFramesBeforeRest = 3;
  static constexpr double kRestTick = 0.1;
  int idleFrames_ = 0;
};

}  // namespace engine
