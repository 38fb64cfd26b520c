// SPDX-License-Identifier: MIT
// A whole launch against a backend whose catalogue holds 100,000 songs: the game boots headless
// on a fresh data folder, signs in to the embedded backend on loopback, fetches and stores the
// song list and opens the home scene's all-songs view. Reported: the main thread's CPU time over
// the whole launch, the longest frame (wall time, from the start of one frame to the next) and
// the most main-thread CPU time one frame took, the frames over 50 ms, and the catalogue the home
// list shows.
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
    backend = kelvora::app::EmbeddedBackend::Start({.dataDir = folder, .contentDir = content}, error);
    if (!backend) return false;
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

void BM_SignInWith100kServerSongs(benchmark::State& state) {
  // KELVORA_BENCH_LOG=1 shows the game's log, to see why a launch went wrong.
  if (std::getenv("KELVORA_BENCH_LOG")) engine::Debug::AddSink(std::make_shared<engine::StderrSink>(true));
  std::string error;
  LargeBackend server;
  if (!server.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double cpu = 0, worstFrame = 0, worstFrameCpu = 0, framesOver50 = 0, frames = 0, rows = 0;
  for (auto _ : state) {
    const std::string dataDir = FreshFolder("kelvora-signin-game");
    // Gone however the launch ends.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removeDataDir(&dataDir, [](const std::string* d) {
      std::error_code ec;
      fs::remove_all(*d, ec);
    });
    engine::HostOptions options;
    options.headless = true;
    options.dataDir = dataDir;
    options.contentDir = (BuildDir() / "content").string();
    options.language = "English";
    options.deviceId = "signin-bench-" + std::to_string(static_cast<long long>(state.iterations()));
    auto host = engine::Host::Create(options, &error);
    if (!host) {
      state.SkipWithError(error.c_str());
      return;
    }
    auto sdk = kelvora::sdk::SdkOptionsFromFlags("never", "", std::nullopt, &error);
    if (!sdk) {
      state.SkipWithError(error.c_str());
      return;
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

    const double cpuStart = ThreadCpuSeconds();
    const auto wallStart = Clock::now();
    scenes.LoadScene(kelvora::kBootSceneName);
    auto last = Clock::now();
    double worst = 0, worstCpu = 0;
    int over50 = 0, count = 0;
    bool shown = false;
    const auto timedFrame = [&] {
      const double frameCpuStart = ThreadCpuSeconds();
      host->RunFrame();
      const auto now = Clock::now();
      const double ms = std::chrono::duration<double, std::milli>(now - last).count();
      last = now;
      worst = std::max(worst, ms);
      worstCpu = std::max(worstCpu, (ThreadCpuSeconds() - frameCpuStart) * 1000);
      over50 += ms > 50 ? 1 : 0;
    };
    // Up to 60 s of game time: the sign-in's own limit is 20.
    for (; count < 3600 && !shown; ++count) {
      timedFrame();
      kelvora::HomeMainController* home = kelvora::HomeMainController::Instance.get();
      kelvora::GSMService* service = kelvora::GSMService::Instance();
      shown = home && home->listSongController && service && service->IsLoginCompleted() &&
              home->listSongController->listSongs.size() >= static_cast<std::size_t>(kServerSongs);
    }
    // A few more frames: the list settles after its reload.
    for (int i = 0; i < 10; ++i, ++count) timedFrame();
    const double launchCpu = ThreadCpuSeconds() - cpuStart;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - wallStart).count());
    if (!shown) {
      kelvora::HomeMainController* home = kelvora::HomeMainController::Instance.get();
      kelvora::GSMService* service = kelvora::GSMService::Instance();
      const std::string why = "the home list never showed the server's catalogue (home scene " +
                              std::string(home ? "up" : "not up") + ", sign-in " +
                              (service && service->IsLoginCompleted() ? "complete" : "not complete") + ", " +
                              std::to_string(home && home->listSongController ? home->listSongController->listSongs.size() : 0) +
                              " rows)";
      state.SkipWithError(why.c_str());
      return;
    }
    rows = static_cast<double>(kelvora::HomeMainController::Instance->listSongController->listSongs.size());
    cpu += launchCpu;
    worstFrame = std::max(worstFrame, worst);
    worstFrameCpu = std::max(worstFrameCpu, worstCpu);
    framesOver50 += over50;
    frames += count;
    host.reset();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["main_thread_cpu_s"] = cpu / n;
  state.counters["worst_frame_ms"] = worstFrame;
  // The main thread's own work in that frame, without the time it waited or was not scheduled.
  state.counters["worst_frame_cpu_ms"] = worstFrameCpu;
  state.counters["frames_over_50ms"] = framesOver50 / n;
  state.counters["frames"] = frames / n;
  state.counters["list_rows"] = rows;
  state.SetLabel("boot, sign-in and home list, headless, embedded backend on SQLite");
}
BENCHMARK(BM_SignInWith100kServerSongs)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
