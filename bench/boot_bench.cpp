// SPDX-License-Identifier: MIT
// Start-up and scene-change latency in wall time: the kelvora process, spawned with the embedded
// backend, from fork until the boot lets the home scene in (first start on a fresh data folder,
// and a later start on a used one), and ChangeScene from the request to the next scene started.
// With DISPLAY set the figures are for a window (as under Xvfb); without, headless.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/scene_controller_base.h"
#include "core/scene_loading.h"
#include "engine/host/host.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "game/tmv_game_data_transaction.h"
#include "game/tmv_run_tools.h"
#include "scenes/ads_resources.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_home.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kelvora::bench::BuildDir;
using kelvora::bench::DisplayAvailable;
using kelvora::bench::FreshFolder;

// ---- Boot of the real process ----

struct BootRun {
  double seconds = 0;  // fork to the home scene's activation line
  double frames = 0;
  double gameSeconds = 0;
};

// Spawns kelvora on `dataDir`, reads its log until the boot reports the home scene active, then
// stops it with SIGTERM (a clean quit that saves its data). Empty with `error` on failure.
std::optional<BootRun> BootOnce(const std::string& dataDir, std::string* error) {
  const std::string exe = (BuildDir() / "app/kelvora").string();
  const std::string content = (BuildDir() / "content").string();
  std::vector<std::string> args = {exe, "--verbose", "--data-dir", dataDir, "--content", content,
                                   "--device-id", "boot-bench-device"};
  if (!DisplayAvailable()) args.push_back("--headless");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  if (!std::getenv("SDL_AUDIODRIVER")) env.emplace_back("SDL_AUDIODRIVER=dummy");  // no sound card here
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (access(exe.c_str(), X_OK) != 0) {
    *error = exe + " is missing: build the kelvora target";
    return std::nullopt;
  }

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return std::nullopt;
  }
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (devNull >= 0) close(devNull);
    *error = "fork failed";
    return std::nullopt;
  }
  if (pid == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  if (devNull >= 0) close(devNull);

  static const std::regex kActive(R"(Boot: SceneHome active after (\d+) frames, ([0-9.]+) s of game time)");
  std::optional<BootRun> run;
  std::string pending, tail;
  const auto deadline = start + std::chrono::seconds(60);
  char buffer[4096];
  while (!run && Clock::now() < deadline) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the process ended
    const auto now = Clock::now();
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t eol; !run && (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
      const std::string line = pending.substr(0, eol);
      std::smatch m;
      if (std::regex_search(line, m, kActive)) {
        run = BootRun{std::chrono::duration<double>(now - start).count(), std::stod(m[1]), std::stod(m[2])};
      } else {
        tail = line;
      }
    }
  }
  kill(pid, SIGTERM);
  // Keep draining so a chatty shutdown never blocks on a full pipe.
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(pipeFds[0], buffer, sizeof buffer) <= 0) std::this_thread::yield();
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(pipeFds[0]);
  if (!run) *error = "the home scene never became active; last log line: " + tail;
  return run;
}

void ReportBoot(benchmark::State& state, const std::vector<BootRun>& runs) {
  double frames = 0, game = 0;
  for (const auto& r : runs) {
    frames += r.frames;
    game += r.gameSeconds;
  }
  const double n = runs.empty() ? 1 : static_cast<double>(runs.size());
  state.counters["frames"] = frames / n;
  state.counters["game_s"] = game / n;
  state.SetLabel(DisplayAvailable() ? "window" : "headless");
}

// First start: the embedded backend seeds its database and key pair, the device registers and
// the whole song list is imported.
void BM_BootToHome_FirstStart(benchmark::State& state) {
  std::vector<BootRun> runs;
  for (auto _ : state) {
    const std::string dir = FreshFolder("kelvora-boot-bench");
    std::string error;
    auto run = BootOnce(dir, &error);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!run) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(run->seconds);
    runs.push_back(*run);
  }
  ReportBoot(state, runs);
}

// A later start: the database, the account and the song list are there already.
void BM_BootToHome_SecondStart(benchmark::State& state) {
  const std::string dir = FreshFolder("kelvora-boot-bench");
  std::string error;
  if (!BootOnce(dir, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<BootRun> runs;
  for (auto _ : state) {
    auto run = BootOnce(dir, &error);
    if (!run) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(run->seconds);
    runs.push_back(*run);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  ReportBoot(state, runs);
}

BENCHMARK(BM_BootToHome_FirstStart)->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootToHome_SecondStart)->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);

// ---- Scene changes in-process ----

// The game's host with its scenes, no backend (the changes themselves never wait for it).
struct SceneHost {
  std::unique_ptr<engine::Host> host;
  std::string dataDir;
  bool window = false;

  static std::unique_ptr<SceneHost> Make(std::string* error) {
    auto h = std::make_unique<SceneHost>();
    h->dataDir = FreshFolder("kelvora-scene-bench");
    h->window = DisplayAvailable();
    engine::HostOptions options;
    options.headless = !h->window;
    options.dataDir = h->dataDir;
    options.contentDir = (BuildDir() / "content").string();
    if (h->window) setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto host = engine::Host::Create(options);
    if (!host) {
      *error = host.error().message;
      return nullptr;
    }
    h->host = std::move(*host);
    // No ads: an interstitial or a house-ad popup is not part of a scene change.
    auto sdk = kelvora::sdk::SdkOptionsFromFlags("never", "", std::nullopt);
    if (!sdk) {
      *error = sdk.error().message;
      return nullptr;
    }
    kelvora::sdk::SdkServices::Install(h->host->runtime(), std::move(*sdk));
    auto& scenes = h->host->runtime().scenes();
    kelvora::RegisterUiResources(h->host->resources());
    kelvora::RegisterAdsResources(h->host->resources());
    kelvora::RegisterLoadingOverlays(h->host->resources());
    kelvora::RegisterTamvoloGameScene(scenes);
    kelvora::RegisterSceneHome(scenes);
    return h;
  }
  ~SceneHost() {
    host.reset();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }

  // One frame as the host's own loop runs it: in a window, paced to the target frame rate.
  void Frame() {
    const auto start = Clock::now();
    host->RunFrame();
    if (window) std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
  }
  bool Active(const std::string& name) {
    kelvora::SceneLoading* overlay = kelvora::SceneLoading::Instance();
    // The new scene's controller has started once it ended the overlay.
    return host->runtime().scenes().GetActiveScene().name() == name && overlay && overlay->loadStatus == 100;
  }
  // Frames until `name` is active and started; the frame count, or -1 after 10 s.
  int FramesUntil(const std::string& name) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    int frames = 0;
    while (!Active(name)) {
      if (Clock::now() > end) return -1;
      Frame();
      ++frames;
    }
    return frames;
  }
};

kelvora::SceneControllerBase* ActiveController() {
  for (auto* c : engine::FindObjectsOfType<kelvora::SceneControllerBase>()) {
    if (&c->gameObject().scene() == &engine::Runtime::Get().scenes().GetActiveScene()) return c;
  }
  return nullptr;
}

// Home → game and game → home, each timed from the ChangeScene call until the new scene's
// controller has started (the overlay's end).
void BM_ChangeScene(benchmark::State& state, const char* from, const char* to) {
  std::string error;
  auto h = SceneHost::Make(&error);
  if (!h) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (auto handedOver = kelvora::HandOverSong(kelvora::TMVGameDataTransaction::kDefaultSongID); !handedOver) {
    state.SkipWithError(handedOver.error().message.c_str());
    return;
  }
  auto& scenes = h->host->runtime().scenes();
  double frames = 0;
  for (auto _ : state) {
    scenes.LoadScene(from);
    if (h->FramesUntil(from) < 0) {
      state.SkipWithError("the first scene never started");
      return;
    }
    // A few settled frames, as a player would see before tapping.
    for (int i = 0; i < 5; ++i) h->Frame();
    kelvora::SceneControllerBase* controller = ActiveController();
    if (!controller) {
      state.SkipWithError("no scene controller");
      return;
    }
    const auto start = Clock::now();
    controller->ChangeScene(to, true);
    const int n = h->FramesUntil(to);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (n < 0) {
      state.SkipWithError("the next scene never started");
      return;
    }
    state.SetIterationTime(seconds);
    frames += n;
  }
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.SetLabel(h->window ? "window" : "headless");
}

BENCHMARK_CAPTURE(BM_ChangeScene, HomeToGame, kelvora::kSceneHomeName, kelvora::kTamvoloGameSceneName)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChangeScene, GameToHome, kelvora::kTamvoloGameSceneName, kelvora::kSceneHomeName)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
