// SPDX-License-Identifier: MIT
// Whole launches against a backend whose catalogue holds 100,000 songs: the game boots headless,
// signs in to the embedded backend on loopback and opens the home scene's all-songs view, on a
// fresh data folder (the song list fetched and stored) and on one that stored it before (the
// list unchanged, the catalogue made from what was stored). Reported: the main thread's CPU time
// over the whole launch (the host's start-up, which reads the stored preferences, also on its
// own), the longest frame (wall time, from the start of one frame to the next) and the most
// main-thread CPU time one frame took, the frames over 50 ms, and the catalogue the home list
// shows.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/host/host.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/runtime.h"
#include "engine/core/scene.h"
#include "kelvora/embedded_backend.h"
#include "online/gsm_service.h"
#include "player/user_local_data.h"
#include "scenes/ads_resources.h"
#include "scenes/boot.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_home.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "server/admin.h"
#include "songs/home_main_controller.h"
#include "songs/list_song_controller.h"
#include "songs/songs_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvora::bench::BuildDir;
using kelvora::bench::FreshFolder;

constexpr int kServerSongs = 100000;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Import folders (an import takes at most 10,000 songs) of `count` songs described as an
// operator's catalogue would describe them; the last one's lists put them after the built-in
// seed's songs, under a list version above the seed's.
bool WriteLargeImports(const fs::path& dir, int count, std::vector<fs::path>* folders, std::string* error) {
  const fs::path seed = BuildDir() / "content/server-seed";
  auto seedLists = nlohmann::json::parse(engine::ReadFile((seed / "lists.json").string()).value_or(""), nullptr, false);
  if (!seedLists.is_object()) {
    *error = "no server seed in the build's content";
    return false;
  }
  static const char* kTitles[] = {"Mùa Hạ", "Summer Rain", "Thương Nhớ", "Night Drive", "Đường Xa", "Golden Hour",
                                  "Phố Đêm", "Paper Boats", "Chiều Hạ Long", "Northern Lights", "Giấc Mơ", "Ember"};
  static const char* kSingers[] = {"Diệp Thảo", "Luna Vale", "Đoàn Phong", "Kite Theory", "Minh Khoa", "Juno Hale"};
  nlohmann::json all = seedLists.value("all", nlohmann::json::array());
  constexpr int kPerImport = 10000;
  for (int from = 0; from < count; from += kPerImport) {
    nlohmann::json songs = nlohmann::json::array();
    for (int i = from; i < std::min(count, from + kPerImport); ++i) {
      const std::string id = "catalogue-artist-" + std::to_string(i % 997) + "_song-" + std::to_string(i);
      const std::string singer = kSingers[i % std::size(kSingers)];
      songs.push_back({{"song_id", id},
                       {"song_name", std::string(kTitles[i % std::size(kTitles)]) + " " + std::to_string(i)},
                       {"singer_name", singer},
                       {"singer", singer},
                       {"has_song_data", true},
                       {"style", i % 2 ? "pop" : "ballad"},
                       {"bpm", 90 + i % 80}});
      all.push_back(id);
    }
    const fs::path folder = dir / std::to_string(from / kPerImport);
    fs::create_directories(folder);
    engine::Status written = engine::WriteFileAtomically((folder / "songs.json").string(), songs.dump());
    if (written && from + kPerImport >= count) {
      const nlohmann::json lists = {{"version", seedLists.value("version", 1) + 1000},
                                    {"all", all},
                                    {"new", seedLists.value("new", nlohmann::json::array())}};
      written = engine::WriteFileAtomically((folder / "lists.json").string(), lists.dump());
    }
    if (!written) {
      *error = written.error().message;
      return false;
    }
    folders->push_back(folder);
  }
  return true;
}

// The embedded backend with the large catalogue imported, shared by the iterations.
struct LargeBackend {
  std::string folder;
  std::unique_ptr<kelvora::app::EmbeddedBackend> backend;

  bool Start(std::string* error) {
    folder = FreshFolder("kelvora-signin-bench");
    if (folder.empty()) {
      *error = "no temp folder";
      return false;
    }
    const std::string content = (BuildDir() / "content").string();
    auto started = kelvora::app::EmbeddedBackend::Start({.dataDir = folder, .contentDir = content});
    if (!started) {
      *error = started.error().message;
      return false;
    }
    backend = std::move(*started);
    std::vector<fs::path> imports;
    if (!WriteLargeImports(fs::path(folder) / "import", kServerSongs, &imports, error)) return false;
    for (const fs::path& import : imports) {
      auto imported = kelvora::server::ImportSongs(backend->databaseUrl(), import.string(),
                                                   (fs::path(folder) / "backend/files").string(), {.markNew = false});
      if (!imported.ok()) {
        *error = imported.error().message;
        return false;
      }
    }
    return true;
  }
  ~LargeBackend() {
    backend.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// What one launch cost the main thread.
struct LaunchFigures {
  double startupCpu = 0;  // the host made, the stored preferences read, before the first frame
  double cpu = 0;         // everything, from before the host was made to the home list shown
  double wall = 0;
  double worstFrame = 0, worstFrameCpu = 0;
  int framesOver50 = 0, frames = 0;
  std::size_t rows = 0;
};

// One headless launch of the game on `dataDir` as device `deviceId`, up to the home scene's
// all-songs view showing the server's catalogue. False (with `error`) when it never did.
bool Launch(LargeBackend& server, const std::string& dataDir, const std::string& deviceId, LaunchFigures* out,
            std::string* error) {
  const double cpuStart = ThreadCpuSeconds();
  const auto wallStart = Clock::now();
  engine::HostOptions options;
  options.headless = true;
  options.dataDir = dataDir;
  options.contentDir = (BuildDir() / "content").string();
  options.language = "English";
  options.deviceId = deviceId;
  auto created = engine::Host::Create(options);
  if (!created) {
    *error = created.error().message;
    return false;
  }
  std::unique_ptr<engine::Host> host = std::move(*created);
  auto sdk = kelvora::sdk::SdkOptionsFromFlags("never", "", std::nullopt);
  if (!sdk) {
    *error = sdk.error().message;
    return false;
  }
  kelvora::sdk::SdkServices::Install(host->runtime(), std::move(*sdk));
  server.backend->ConfigureGame(host->runtime());
  kelvora::RegisterUiResources(host->resources());
  kelvora::RegisterAdsResources(host->resources());
  kelvora::RegisterLoadingOverlays(host->resources());
  auto& scenes = host->runtime().scenes();
  kelvora::RegisterBootScene(scenes);
  kelvora::RegisterSceneHome(scenes);
  kelvora::UserLocalData::Instance()->setCurrentTabView(1);

  LaunchFigures f;
  f.startupCpu = ThreadCpuSeconds() - cpuStart;
  scenes.LoadScene(kelvora::kBootSceneName);
  auto last = Clock::now();
  bool shown = false;
  const auto timedFrame = [&] {
    const double frameCpuStart = ThreadCpuSeconds();
    host->RunFrame();
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last).count();
    last = now;
    f.worstFrame = std::max(f.worstFrame, ms);
    f.worstFrameCpu = std::max(f.worstFrameCpu, (ThreadCpuSeconds() - frameCpuStart) * 1000);
    f.framesOver50 += ms > 50 ? 1 : 0;
  };
  // Up to 60 s of game time: the sign-in's own limit is 20.
  for (; f.frames < 3600 && !shown; ++f.frames) {
    timedFrame();
    kelvora::HomeMainController* home = kelvora::HomeMainController::Instance.get();
    kelvora::GSMService* service = kelvora::GSMService::Instance();
    shown = home && home->listSongController && service && service->IsLoginCompleted() &&
            home->listSongController->listSongs.size() >= static_cast<std::size_t>(kServerSongs);
  }
  // A few more frames: the list settles after its reload.
  for (int i = 0; i < 10; ++i, ++f.frames) timedFrame();
  f.cpu = ThreadCpuSeconds() - cpuStart;
  f.wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  kelvora::HomeMainController* home = kelvora::HomeMainController::Instance.get();
  if (!shown) {
    kelvora::GSMService* service = kelvora::GSMService::Instance();
    *error = "the home list never showed the server's catalogue (home scene " + std::string(home ? "up" : "not up") +
             ", sign-in " + (service && service->IsLoginCompleted() ? "complete" : "not complete") + ", " +
             std::to_string(home && home->listSongController ? home->listSongController->listSongs.size() : 0) +
             " rows)";
    return false;
  }
  f.rows = home->listSongController->listSongs.size();
  *out = f;
  return true;
}

// The figures of a benchmark's launches: main-thread CPU on average, frames at their worst.
void Report(benchmark::State& state, const std::vector<LaunchFigures>& launches) {
  LaunchFigures sum, worst;
  for (const LaunchFigures& f : launches) {
    sum.startupCpu += f.startupCpu;
    sum.cpu += f.cpu;
    sum.framesOver50 += f.framesOver50;
    sum.frames += f.frames;
    worst.worstFrame = std::max(worst.worstFrame, f.worstFrame);
    worst.worstFrameCpu = std::max(worst.worstFrameCpu, f.worstFrameCpu);
    worst.rows = f.rows;
  }
  const double n = std::max<double>(1, static_cast<double>(launches.size()));
  state.counters["main_thread_cpu_s"] = sum.cpu / n;
  state.counters["startup_cpu_s"] = sum.startupCpu / n;
  state.counters["worst_frame_ms"] = worst.worstFrame;
  // The main thread's own work in that frame, without the time it waited or was not scheduled.
  state.counters["worst_frame_cpu_ms"] = worst.worstFrameCpu;
  state.counters["frames_over_50ms"] = sum.framesOver50 / n;
  state.counters["frames"] = sum.frames / n;
  state.counters["list_rows"] = static_cast<double>(worst.rows);
}

// Removes a folder however the scope ends.
struct FolderGone {
  std::string path;
  ~FolderGone() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The backend started for a benchmark; false (the benchmark skipped with why) when it did not.
bool StartBackend(benchmark::State& state, LargeBackend& server) {
  // KELVORA_BENCH_LOG=1 shows the game's log, to see why a launch went wrong.
  if (std::getenv("KELVORA_BENCH_LOG")) engine::Debug::AddSink(std::make_shared<engine::StderrSink>(true));
  std::string error;
  if (server.Start(&error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// The first launch of a new device: the whole server list fetched and stored.
void BM_SignInWith100kServerSongs(benchmark::State& state) {
  LargeBackend server;
  if (!StartBackend(state, server)) return;
  std::string error;
  std::vector<LaunchFigures> launches;
  for (auto _ : state) {
    const FolderGone dataDir{FreshFolder("kelvora-signin-game")};
    LaunchFigures f;
    if (!Launch(server, dataDir.path, "signin-bench-" + std::to_string(static_cast<long long>(state.iterations())), &f,
                &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(f.wall);
    launches.push_back(f);
  }
  Report(state, launches);
  state.SetLabel("boot, sign-in and home list, headless, embedded backend on SQLite");
}
BENCHMARK(BM_SignInWith100kServerSongs)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

// A later launch of a device that stored the 100,000-song list before: the server's list has not
// changed, so nothing is fetched and the catalogue comes from what the device stored (the
// preferences, descriptions included, read at start-up).
void BM_LaterLaunchWith100kStoredSongs(benchmark::State& state) {
  LargeBackend server;
  if (!StartBackend(state, server)) return;
  std::string error;
  const FolderGone dataDir{FreshFolder("kelvora-later-launch-game")};
  const std::string device = "later-launch-bench";
  LaunchFigures first;
  if (!Launch(server, dataDir.path, device, &first, &error)) {
    state.SkipWithError(("the first launch: " + error).c_str());
    return;
  }
  std::vector<LaunchFigures> launches;
  for (auto _ : state) {
    LaunchFigures f;
    if (!Launch(server, dataDir.path, device, &f, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(f.wall);
    launches.push_back(f);
  }
  Report(state, launches);
  state.SetLabel("boot, sign-in with the list unchanged and home list, headless, embedded backend on SQLite");
}
BENCHMARK(BM_LaterLaunchWith100kStoredSongs)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
