// SPDX-License-Identifier: MIT
// The home scene in wall time: its start with the built-in catalogue (LoadScene to the first
// drawn frame, offline: no backend, as after a failed sign-in), one search over a catalogue of
// 10,000 songs, and a frame of the all-songs list while it scrolls (step plus drawing at
// 720 x 1280). Headless frames are drawn by the software renderer; with DISPLAY set (Xvfb) the
// scroll is also measured in a window.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/host/host.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/ui/kit.h"
#include "player/user_local_data.h"
#include "scenes/ads_resources.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_home.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"
#include "songs/home_main_controller.h"
#include "songs/list_song_controller.h"
#include "songs/songs_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kelvora::bench::BuildDir;
using kelvora::bench::DisplayAvailable;

// The game's host with the home scene and its resources; no backend, no ads.
struct HomeHost {
  std::unique_ptr<engine::Host> host;
  std::string dataDir;

  // `renderer`: empty for headless, else the window's ("software" or "opengl").
  static std::unique_ptr<HomeHost> Make(const std::string& renderer, std::string* error,
                                        std::optional<double> quitAfter = std::nullopt) {
    const bool window = !renderer.empty();
    auto h = std::make_unique<HomeHost>();
    h->dataDir = kelvora::bench::FreshFolder("kelvora-home-bench");
    if (h->dataDir.empty()) {
      *error = "no temp folder";
      return nullptr;
    }
    engine::HostOptions options;
    options.headless = !window;
    options.dataDir = h->dataDir;
    options.contentDir = (BuildDir() / "content").string();
    // The Vietnamese default table holds all 47 built-in songs.
    options.language = "Vietnamese";
    options.deviceId = "home-bench";
    // Unpaced: the figure is the frame's own cost, not the display's refresh.
    options.window.vsync = false;
    if (window) options.window.renderer = renderer;
    options.quitAfter = quitAfter;
    if (window) setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto host = engine::Host::Create(options);
    if (!host) {
      *error = host.error().message;
      return nullptr;
    }
    h->host = std::move(*host);
    if (!window) h->host->renderer().SetHeadlessSize(720, 1280);
    auto sdk = kelvora::sdk::SdkOptionsFromFlags("never", "", std::nullopt);
    if (!sdk) {
      *error = sdk.error().message;
      return nullptr;
    }
    kelvora::sdk::SdkServices::Install(h->host->runtime(), std::move(*sdk));
    kelvora::RegisterUiResources(h->host->resources());
    kelvora::RegisterAdsResources(h->host->resources());
    kelvora::RegisterLoadingOverlays(h->host->resources());
    kelvora::RegisterSceneHome(h->host->runtime().scenes());
    // As after an offline boot: the first song unlocked locally.
    kelvora::SongsService::Instance()->CheckAndUnlockFirstSongLocal();
    return h;
  }
  ~HomeHost() {
    host.reset();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
  }

  // Loads the home scene and runs frames until its controller has started.
  kelvora::HomeMainController* OpenHome() {
    host->runtime().scenes().LoadScene(kelvora::kSceneHomeName);
    for (int i = 0; i < 10; ++i) {
      host->RunFrame();
      kelvora::HomeMainController* home = kelvora::HomeMainController::Instance.get();
      if (home && home->currentView >= 0) return home;
    }
    return nullptr;
  }
  // Draws the current state (headless: the software renderer); a window draws in RunFrame.
  void Draw() {
    if (!host->renderer().hasWindow()) benchmark::DoNotOptimize(host->renderer().CaptureFrame());
  }
};

// From LoadScene to the first drawn frame of the home scene. Arg 1: the all-songs view (a fresh
// install's, with the jump to the unlock frontier); arg 0: the home view.
void BM_HomeSceneStart(benchmark::State& state) {
  std::string error;
  auto h = HomeHost::Make("", &error);
  if (!h) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int view = static_cast<int>(state.range(0));
  // One warm-up start, reported on its own: the first one in a process also loads fonts and
  // makes the scene's pictures, which later visits reuse.
  kelvora::UserLocalData::Instance()->setCurrentTabView(view);
  const auto coldStart = Clock::now();
  if (!h->OpenHome()) {
    state.SkipWithError("the home scene did not start");
    return;
  }
  h->Draw();
  state.counters["first_start_ms"] = std::chrono::duration<double>(Clock::now() - coldStart).count() * 1000;
  for (auto _ : state) {
    kelvora::UserLocalData::Instance()->setCurrentTabView(view);
    const auto start = Clock::now();
    kelvora::HomeMainController* home = h->OpenHome();
    if (!home) {
      state.SkipWithError("the home scene did not start");
      return;
    }
    h->Draw();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["songs"] = static_cast<double>(kelvora::SongsService::Instance()->listSongsFromData()->size());
  state.SetLabel(view == 1 ? "all songs view, headless, offline" : "home view, headless, offline");
}
BENCHMARK(BM_HomeSceneStart)->Arg(1)->Arg(0)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The first home start of a process, as the boot scene leaves it: the catalogue read and the
// fonts loaded (the boot screen has drawn its texts), nothing of the home scene made yet.
void BM_HomeSceneFirstStartAfterBoot(benchmark::State& state) {
  // Where the time goes: the scene's frames up to the controller's start, and the first drawing.
  double buildMs = 0, drawMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    auto h = HomeHost::Make("", &error);
    if (!h) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(kelvora::SongsService::Instance()->listSongsFromData());
    engine::Canvas& canvas = engine::UiKit::CreateCanvas("BootLike");
    engine::UiKit::CreateLabel("Label", &canvas.transform(), "Kelvora 0123456789 Đang tải", 22);
    engine::UiKit::CreateLabel("Bold", &canvas.transform(), "Kelvora", 34, engine::UiPalette::textPrimary,
                               engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
    h->host->RunFrame();
    h->Draw();
    kelvora::UserLocalData::Instance()->setCurrentTabView(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    const auto start = Clock::now();
    if (!h->OpenHome()) {
      state.SkipWithError("the home scene did not start");
      return;
    }
    const auto built = Clock::now();
    h->Draw();
    const auto drawn = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
    buildMs += std::chrono::duration<double>(built - start).count() * 1000;
    drawMs += std::chrono::duration<double>(drawn - built).count() * 1000;
    state.PauseTiming();
    h.reset();
    state.ResumeTiming();
  }
  state.counters["frames_ms"] = benchmark::Counter(buildMs, benchmark::Counter::kAvgIterations);
  state.counters["draw_ms"] = benchmark::Counter(drawMs, benchmark::Counter::kAvgIterations);
  state.SetLabel(state.range(0) == 1 ? "all songs view, headless, offline" : "home view, headless, offline");
}
BENCHMARK(BM_HomeSceneFirstStartAfterBoot)->Arg(1)->Arg(0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// `count` songs with Vietnamese and English titles and singers, derived search fields included.
std::shared_ptr<const std::vector<std::shared_ptr<kelvora::Song>>> SyntheticCatalogue(int count) {
  static const char* kViWords[] = {"Mùa",  "Hạ",   "Chiều", "Sông",  "Nhớ",  "Em",   "Người", "Yêu",
                                   "Đêm",  "Trăng", "Phố",  "Xưa",   "Biển", "Gió",  "Mưa",   "Hồng",
                                   "Lặng", "Thương", "Đường", "Về",   "Quê",  "Hương", "Tình",  "Đầu"};
  static const char* kEnWords[] = {"Love",  "Night", "Summer", "River", "Dream", "Light", "Heart", "Rain",
                                   "Fire",  "Dance", "Moon",   "Road",  "Ocean", "Wild",  "Gold",  "Blue",
                                   "Storm", "Home",  "Stars",  "Echo",  "Neon",  "Shine", "Time",  "Wave"};
  static const char* kViSingers[] = {"Diệp Thảo", "Hoàng Yến", "Lê Quang", "Ngọc Ánh", "Trần Minh", "Phương Vy"};
  static const char* kEnSingers[] = {"Ashby Row", "Kite Vale", "Brightwater Club", "Nova Lane", "The Pines"};
  auto list = std::make_shared<std::vector<std::shared_ptr<kelvora::Song>>>();
  list->reserve(count);
  for (int i = 0; i < count; ++i) {
    const bool vi = i % 2 == 0;
    const char** words = vi ? kViWords : kEnWords;
    const int n = 24;
    std::string title = std::string(words[(i * 7) % n]) + " " + words[(i * 13 + 5) % n];
    if (i % 3 == 0) title += std::string(" ") + words[(i * 17 + 11) % n];
    const std::string singer = vi ? kViSingers[i % 6] : kEnSingers[i % 5];
    auto song = std::make_shared<kelvora::Song>("synthetic_" + std::to_string(i), "", title, singer, i < 10, false);
    list->push_back(std::move(song));
  }
  return list;
}

// The home scene's all-songs view over the synthetic catalogue.
struct SearchSetup {
  std::unique_ptr<HomeHost> h;
  kelvora::ListSongController* list = nullptr;

  bool Make(int songs, std::string* error) {
    h = HomeHost::Make("", error);
    if (!h) return false;
    kelvora::UserLocalData::Instance()->setCurrentTabView(1);
    kelvora::HomeMainController* home = h->OpenHome();
    if (!home || !home->listSongController) {
      *error = "the home scene did not start";
      return false;
    }
    list = home->listSongController.get();
    kelvora::SongsService::Instance()->_listSongsFromData = SyntheticCatalogue(songs);
    list->loadListSong(kelvora::ListSongController::ALL_SONGS, false);
    h->host->RunFrame();
    return true;
  }
  // One search as the search button runs it: the field's text, the search, the list's reload.
  void Search(const std::string& text) {
    list->searchInputField->SetText(text, false);
    list->searchSong();
  }
};

// The first search of a catalogue also makes its index; the figures are of the keystrokes after.

// Each search scans the whole catalogue: the key never contains the previous one. Arg: songs.
void BM_SearchKeystroke_WholeCatalogue(benchmark::State& state) {
  SearchSetup s;
  std::string error;
  if (!s.Make(static_cast<int>(state.range(0)), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string keys[] = {"mua", "love", "thuong", "night", "duong", "e"};
  const auto indexStart = Clock::now();
  s.Search("x");
  state.counters["first_search_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - indexStart).count();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    s.Search(keys[i++ % std::size(keys)]);
    found += s.list->listSongs.size();
  }
  state.counters["scanned"] = s.list->lastSearchScanned;
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SearchKeystroke_WholeCatalogue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The key that matches most of the catalogue ("e" is in nearly every English title and singer),
// searched again and again: the worst keystroke, where the result is nearly the whole
// catalogue. Arg: songs.
void BM_SearchKeystroke_KeyMatchingMost(benchmark::State& state) {
  SearchSetup s;
  std::string error;
  if (!s.Make(static_cast<int>(state.range(0)), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  s.Search("x");
  for (auto _ : state) {
    // A toggle forgets the last key, as a player's does, so each search scans the whole catalogue.
    s.list->onToggleSearchBySongName();
    s.Search("e");
  }
  state.counters["found"] = static_cast<double>(s.list->listSongs.size());
  state.counters["scanned"] = s.list->lastSearchScanned;
}
BENCHMARK(BM_SearchKeystroke_KeyMatchingMost)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Typing words letter by letter (accents typed as the player would): the first letter scans the
// catalogue, each further one refines the previous result. Arg: songs.
void BM_SearchKeystroke_Typing(benchmark::State& state) {
  SearchSetup s;
  std::string error;
  if (!s.Make(static_cast<int>(state.range(0)), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<std::string> words = {"Mùa hạ", "Summer", "Thương", "Diệp Thảo"};
  std::vector<std::string> strokes;
  for (const std::string& w : words) {
    std::string typed;
    for (std::size_t at = 0; at < w.size();) {
      const auto lead = static_cast<unsigned char>(w[at]);
      const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
      typed += w.substr(at, len);
      at += len;
      strokes.push_back(typed);
    }
  }
  std::size_t i = 0;
  for (auto _ : state) s.Search(strokes[i++ % strokes.size()]);
  state.counters["keystrokes"] = static_cast<double>(strokes.size());
}
BENCHMARK(BM_SearchKeystroke_Typing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The window's renderer for a benchmark argument: 0 headless, 1 software window, 2 OpenGL window.
std::string RendererOf(std::int64_t arg) { return arg == 1 ? "software" : arg == 2 ? "opengl" : ""; }

// One scrolling frame of the all-songs list: the list moves 40 canvas units (a brisk fling,
// 2,400 units a second at 60 fps), the frame is stepped and drawn. Arg 0: headless software
// renderer; arg 1: a window drawn by the software renderer, only what changed; arg 2: a window
// drawn by SDL's OpenGL renderer (both skipped without DISPLAY).
void BM_AllSongsScrollFrame(benchmark::State& state) {
  const bool window = state.range(0) != 0;
  if (window && !DisplayAvailable()) {
    state.SkipWithError("no DISPLAY for a window");
    return;
  }
  std::string error;
  auto h = HomeHost::Make(RendererOf(state.range(0)), &error);
  if (!h) {
    state.SkipWithError(error.c_str());
    return;
  }
  kelvora::UserLocalData::Instance()->setCurrentTabView(1);
  kelvora::HomeMainController* home = h->OpenHome();
  engine::RecyclingList* list = home && home->listSongController ? home->listSongController->scroller.get() : nullptr;
  if (!list) {
    state.SkipWithError("no song list");
    return;
  }
  // Past the jump to the frontier.
  for (int i = 0; i < 90; ++i) h->host->RunFrame();
  list->SetScrollPosition(0);
  h->host->RunFrame();
  h->Draw();
  float position = 0, direction = 1;
  std::vector<double> times;
  const std::uint64_t drawnBefore = h->host->renderer().framesDrawn();
  for (auto _ : state) {
    const auto start = Clock::now();
    position += 40 * direction;
    if (position >= list->scrollSize() || position <= 0) {
      direction = -direction;
      position = std::clamp(position, 0.0f, list->scrollSize());
    }
    list->SetScrollPosition(position);
    h->host->RunFrame();
    h->Draw();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p95_ms"] = times[times.size() * 95 / 100] * 1000;
    state.counters["worst_ms"] = times.back() * 1000;
  }
  // Every measured frame was really drawn, and what was drawn is not an empty surface.
  state.counters["frames_drawn"] =
      benchmark::Counter(static_cast<double>(h->host->renderer().framesDrawn() - drawnBefore),
                         benchmark::Counter::kAvgIterations);
  if (auto image = h->host->renderer().CaptureFrame()) {
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
      lit += (image->pixels[i] | image->pixels[i + 1] | image->pixels[i + 2]) != 0 ? 1 : 0;
    }
    state.counters["lit_pixels_pct"] = 100.0 * static_cast<double>(lit) / (image->pixels.size() / 4.0);
  }
  state.counters["rows"] = list->numberOfCells();
  state.SetLabel(window ? "window, " + h->host->renderer().windowRendererName() + " renderer"
                        : "headless software renderer");
}
BENCHMARK(BM_AllSongsScrollFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The home screen at rest in a window, run by the host's own loop with its frame pacing: the
// share of one core the whole process uses over four seconds once the screen has settled.
// Arg 1: software window; arg 2: OpenGL window.
void BM_HomeIdleCpu(benchmark::State& state) {
  if (!DisplayAvailable()) {
    state.SkipWithError("no DISPLAY for a window");
    return;
  }
  constexpr double kSettle = 4, kMeasured = 4;
  std::string error;
  auto h = HomeHost::Make(RendererOf(state.range(0)), &error, kSettle + kMeasured);
  if (!h || !h->OpenHome()) {
    state.SkipWithError(h ? "the home scene did not start" : error.c_str());
    return;
  }
  // Settle in real time, paced as the window would be, until the entrance animations are over.
  while (h->host->runtime().time().unscaledTime < kSettle) {
    h->host->RunFrame();
    usleep(16000);
  }
  const std::string label = "window, " + h->host->renderer().windowRendererName() + " renderer";
  double share = 0;
  for (auto _ : state) {
    const auto wallStart = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    h->host->Run();  // until the quit-after time: the measured seconds
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    share = wall > 0 ? (ProcessCpuSeconds() - cpuStart) / wall : 0;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_pct_of_one_core"] = share * 100;
  state.SetLabel(label);
}
BENCHMARK(BM_HomeIdleCpu)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
