// SPDX-License-Identifier: MIT
#include "engine/app/host.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/net/web_service.h"
#include "engine/render/window_input.h"

namespace engine {
namespace {
std::atomic<bool> stop_signalled{false};
extern "C" void OnStopSignal(int) { stop_signalled = true; }

double RealSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

std::unique_ptr<Host> Host::Create(const HostOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Host> {
    if (error) *error = why;
    return nullptr;
  };
  if (!(options.fps >= 1 && options.fps <= 1000)) return fail("the frame rate must be between 1 and 1000");
  std::string dataDir = options.dataDir.empty() ? DefaultDataFolder() : options.dataDir;
  std::string why;
  if (!MakeDirectories(dataDir, &why)) return fail("cannot create the data folder " + dataDir + ": " + why);
  // Made absolute once here: file addresses, the embedded backend and anything that changes
  // the working folder later all need a path that means the same thing everywhere.
  {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(dataDir, ec);
    if (ec) return fail("cannot resolve the data folder " + dataDir + ": " + ec.message());
    dataDir = absolute.lexically_normal().string();
    while (dataDir.size() > 1 && dataDir.back() == '/') dataDir.pop_back();
  }
  std::vector<ScriptedAction> actions;
  if (!options.inputScript.empty()) {
    auto parsed = ParseInputScript(options.inputScript, &why);
    if (!parsed) return fail("input script, " + why);
    actions = std::move(*parsed);
  }

  std::unique_ptr<Host> host(new Host());
  host->options_ = options;
  RuntimeOptions ro;
  ro.headless = options.headless;
  ro.frameStep = 1.0 / options.fps;
  host->runtime_ = std::make_unique<Runtime>(ro);
  Runtime& rt = *host->runtime_;

  ApplicationInfo info;
  info.persistentDataPath = dataDir;
  info.dataPath = options.contentDir;
  info.headless = options.headless;
  info.systemLanguage =
      options.language.empty() ? LanguageFromEnvironment() : LanguageNameFromLocale(options.language);
  info.deviceUniqueIdentifier = options.deviceId.empty() ? LoadOrCreateDeviceId(dataDir) : options.deviceId;
  host->app_ = &rt.AddService<ApplicationState>(info);
  host->prefs_ = &rt.AddService<PrefsStore>(dataDir + "/prefs.json");
  host->resources_ = &rt.AddService<ResourceStore>(options.contentDir);
  host->input_ = &rt.AddService<InputState>();
  host->script_ = static_cast<ScriptedInput*>(
      &host->input_->AddSource(std::make_unique<ScriptedInput>(std::move(actions))));
  // Present from the start, so a request made inside another service's hook never has to add it.
  rt.AddService<WebService>();
  host->renderer_ = &rt.AddService<Renderer>();
  if (!options.headless) {
    if (!host->renderer_->OpenWindow(options.window, &why)) return fail("cannot open the window: " + why);
    host->input_->AddSource(CreateWindowInputSource(*host->renderer_));
  }
  // Headless runs play on the null device; a window without a sound card
  // falls back to it as well.
  AudioOptions audio;
  audio.headless = options.headless;
  host->audio_ = &rt.AddService<AudioSystem>(audio);
  if (!options.screenshotPath.empty()) {
    std::optional<double> at = options.screenshotAt;
    if (!at && options.headless && !options.quitAfter) at = 0.0;
    host->renderer_->RequestScreenshot(options.screenshotPath, at);
  }
  return host;
}

Host::~Host() = default;

void Host::RunFrame() {
  if (options_.headless) {
    runtime_->Step(runtime_->options().frameStep);
    return;
  }
  const double now = RealSeconds();
  const double delta = lastFrameRealTime_ < 0 ? runtime_->options().frameStep : now - lastFrameRealTime_;
  lastFrameRealTime_ = now;
  // A stall (a debugger, a slow disk) must not turn into one huge step.
  runtime_->Step(std::min(delta, 0.25));
}

int Host::Run() {
  stop_signalled = false;
  auto previousInt = std::signal(SIGINT, OnStopSignal);
  auto previousTerm = std::signal(SIGTERM, OnStopSignal);
  int status = 0;
  // A headless run that only exists to take a screenshot ends once it is written.
  const bool quitAfterShot = options_.headless && !options_.quitAfter && !options_.screenshotPath.empty();
  while (!app_->quitRequested && !stop_signalled) {
    if (options_.quitAfter && runtime_->time().unscaledTime + 1e-9 >= *options_.quitAfter) break;
    const double frameStart = RealSeconds();
    RunFrame();
    if (renderer_->screenshotError()) break;
    if (quitAfterShot && renderer_->screenshotWritten()) break;
    if (!options_.headless) {
      const int fps = app_->targetFrameRate > 0 ? app_->targetFrameRate : 60;
      const double rest = 1.0 / fps - (RealSeconds() - frameStart);
      if (rest > 0) std::this_thread::sleep_for(std::chrono::duration<double>(rest));
    }
  }
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  renderer_->CapturePendingScreenshot();
  if (renderer_->screenshotError()) status = 2;
  runtime_->Shutdown();
  Debug::FlushAll();
  return status;
}

}  // namespace engine
