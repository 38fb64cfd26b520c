// SPDX-License-Identifier: MIT
#include "engine/host/host.h"

#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/net/web_service.h"
#include "engine/render/window_input.h"

namespace engine {
namespace {
std::atomic<bool> stop_signalled{false};
std::atomic<int> stop_signal_number{0};
sem_t stop_wake;  // posted by the handler (sem_post is async-signal-safe) and at the loop's end
extern "C" void OnStopSignal(int number) {
  stop_signal_number = number;
  stop_signalled = true;
  sem_post(&stop_wake);
}

// A quit signal ends the frame loop between frames; when one frame is busy for long, this
// thread keeps the promise to quit within a second: it waits for the saves already handed to
// the preference writer, then ends the process.
class StopWatchdog {
 public:
  explicit StopWatchdog(PrefsStore* prefs) : prefs_(prefs) {
    sem_init(&stop_wake, 0, 0);
    thread_ = std::thread([this] { Watch(); });
  }
  ~StopWatchdog() {
    {
      std::lock_guard lock(mutex_);
      loopEnded_ = true;
    }
    ended_.notify_all();
    sem_post(&stop_wake);
    thread_.join();
    sem_destroy(&stop_wake);
  }

 private:
  void Watch() {
    while (sem_wait(&stop_wake) != 0) {
    }
    std::unique_lock lock(mutex_);
    if (ended_.wait_for(lock, std::chrono::milliseconds(500), [&] { return loopEnded_; })) return;
    lock.unlock();
    const bool saved = prefs_ && prefs_->WaitWritten(std::chrono::milliseconds(400));
    const char note[] = "Quit signal: a frame is still busy; leaving without finishing it\n";
    [[maybe_unused]] auto n = ::write(2, note, sizeof note - 1);
    if (!saved) {
      const char lost[] = "Quit signal: the newest preferences may not be on disk\n";
      n = ::write(2, lost, sizeof lost - 1);
    }
    std::_Exit(128 + stop_signal_number.load());
  }

  PrefsStore* prefs_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool loopEnded_ = false;
  std::thread thread_;
};

std::string WindowPlaceFile(const std::string& dataDir) { return dataDir + "/window.json"; }

// A missing or unreadable file leaves the window as asked: it only remembers a convenience.
void RestoreWindowPlace(const std::string& dataDir, WindowOptions& window) {
  auto text = ReadFile(WindowPlaceFile(dataDir));
  if (!text) return;
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  auto number = [&](const char* key) -> std::optional<int> {
    if (!j.is_object() || !j.contains(key) || !j[key].is_number_integer()) return std::nullopt;
    return j[key].get<int>();
  };
  const auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
  if (!x || !y || !w || !h || *w < 64 || *h < 64 || *w > 8192 || *h > 8192) {
    Debug::LogWarning("Ignoring the remembered window place in " + WindowPlaceFile(dataDir));
    return;
  }
  window.x = *x;
  window.y = *y;
  window.width = *w;
  window.height = *h;
  window.fullscreen = j.contains("fullscreen") && j["fullscreen"].is_boolean() && j["fullscreen"].get<bool>();
}

void SaveWindowPlace(const std::string& dataDir, const WindowGeometry& place) {
  nlohmann::json j;
  // A fullscreen window keeps the place and size it had before, to return to.
  if (place.fullscreen) {
    if (auto text = ReadFile(WindowPlaceFile(dataDir))) {
      const nlohmann::json before = nlohmann::json::parse(*text, nullptr, false);
      if (before.is_object()) j = before;
    }
  } else {
    j = {{"x", place.x}, {"y", place.y}, {"width", place.width}, {"height", place.height}};
  }
  j["fullscreen"] = place.fullscreen;
  if (auto written = WriteFileAtomically(WindowPlaceFile(dataDir), j.dump()); !written) {
    Debug::LogWarning("Cannot remember the window place: " + written.error().message);
  }
}

double RealSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Result<std::unique_ptr<Host>> Host::Create(const HostOptions& options) {
  if (!(options.fps >= 1 && options.fps <= 1000)) return Fail("the frame rate must be between 1 and 1000");
  std::string dataDir = options.dataDir.empty() ? DefaultDataFolder() : options.dataDir;
  if (auto made = MakeDirectories(dataDir); !made) {
    return Fail("cannot create the data folder " + dataDir + ": " + made.error().message);
  }
  // Made absolute once here: file addresses, the embedded backend and anything that changes
  // the working folder later all need a path that means the same thing everywhere.
  {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(dataDir, ec);
    if (ec) return Fail("cannot resolve the data folder " + dataDir + ": " + ec.message());
    dataDir = absolute.lexically_normal().string();
    while (dataDir.size() > 1 && dataDir.back() == '/') dataDir.pop_back();
  }
  if (const int removed = RemoveStaleTemporaryFiles(dataDir); removed > 0) {
    Debug::Log("Removed " + std::to_string(removed) + " temporary files left by interrupted writes");
  }
  std::vector<ScriptedAction> actions;
  if (!options.inputScript.empty()) {
    auto parsed = ParseInputScript(options.inputScript);
    if (!parsed) return Fail("input script, " + parsed.error().message);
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
    WindowOptions window = options.window;
    if (options.restoreWindow) RestoreWindowPlace(dataDir, window);
    if (auto opened = host->renderer_->OpenWindow(window); !opened)
      return Fail("cannot open the window: " + opened.error().message);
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
  int status = 0;
  {
    StopWatchdog watchdog(prefs_);
    auto previousInt = std::signal(SIGINT, OnStopSignal);
    auto previousTerm = std::signal(SIGTERM, OnStopSignal);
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
        // A few frames in a row that changed nothing on screen: the game is at rest, so it waits
        // for input, ticking only often enough for timers and downloads to be seen soon.
        idleFrames_ = renderer_->lastRedrawnPixels() == 0 ? idleFrames_ + 1 : 0;
        const bool resting = idleFrames_ >= kFramesBeforeRest;
        const double rest = (resting ? kRestTick : 1.0 / fps) - (RealSeconds() - frameStart);
        if (resting) {
          renderer_->WaitForEvents(rest);
        } else if (rest > 0) {
          std::this_thread::sleep_for(std::chrono::duration<double>(rest));
        }
      }
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
  }
  renderer_->CapturePendingScreenshot();
  if (renderer_->screenshotError()) status = 2;
  if (auto place = renderer_->windowGeometry()) SaveWindowPlace(app_->info.persistentDataPath, *place);
  runtime_->Shutdown();
  Debug::FlushAll();
  return status;
}

}  // namespace engine
