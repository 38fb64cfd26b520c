// SPDX-License-Identifier: MIT
// The rhythm game's costs: one simulated frame (update, tweens, physics) with 20 balls in the
// air around the real ring and court, and the landing error against the designed time over a
// whole song played by the autoplay bot on the virtual clock; and the grade a ball earns by the
// ring's offset from its landing point, through the game scene's real ring and physics.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/host/host.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider.h"
#include "game/tmv_basket_ball_controller.h"
#include "game/tmv_basket_ball_ring.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_ring_grades.h"
#include "game/tmv_run_report.h"
#include "game/tmv_run_tools.h"
#include "scenes/tamvolo_game.h"
#include "scenes/ui_resources.h"
#include "sdk/sdk_services.h"

namespace {

using namespace engine;
using kelvora::TamvoloGameMetrics;

std::string ContentDir() {
  std::error_code ec;
  return (std::filesystem::canonical("/proc/self/exe", ec).parent_path() / "../content").string();
}

std::unique_ptr<Host> MakeHost(const char* folder, std::string* error) {
  HostOptions options;
  options.headless = true;
  options.contentDir = ContentDir();
  options.dataDir = (std::filesystem::temp_directory_path() / folder).string();
  auto host = Host::Create(options);
  if (!host) {
    *error = host.error().message;
    return nullptr;
  }
  return std::move(*host);
}

void BM_GameFrame20BallsInFlight(benchmark::State& state) {
  std::string error;
  auto host = MakeHost("kelvora-game-bench-frame", &error);
  if (!host) {
    state.SkipWithError(error.c_str());
    return;
  }
  Runtime& runtime = host->runtime();
  GameObject& floor = GameObject::Create("Plane");
  floor.tag = "Plane";
  floor.transform().localPosition = {0, -4.4f, 5};
  floor.AddComponent<BoxCollider>().size = {14, 1, 26};
  GameObject& miss = GameObject::Create("CheckGameOver");
  miss.transform().localPosition = {0, -3.45f, -1};
  auto& zone = miss.AddComponent<BoxCollider>();
  zone.isTrigger = true;
  zone.size = {14, 0.3f, 5};
  GameObject& holder = GameObject::Create("RingHolder");
  holder.transform().localPosition = {0, -2.5f, 0};
  GameObject& ringObject = GameObject::Create("Ring", &holder.transform());
  auto& ring = ringObject.AddComponent<kelvora::TMVBasketBallRing>();
  for (int i = 0; i < TamvoloGameMetrics::kRimPieces; ++i) {
    const float a = 2 * kPi * static_cast<float>(i) / TamvoloGameMetrics::kRimPieces;
    GameObject& piece = GameObject::Create("Rim", &ringObject.transform());
    piece.tag = "Ring";
    piece.transform().localPosition = {TamvoloGameMetrics::kRimRadius * std::cos(a), 0,
                                       TamvoloGameMetrics::kRimRadius * std::sin(a)};
    piece.AddComponent<SphereCollider>().radius = TamvoloGameMetrics::kRimThickness;
  }
  GameObject& point = GameObject::Create("RingPoint", &ringObject.transform());
  point.tag = "RingPoint";
  point.transform().localPosition = {0, -0.35f, 0};
  auto& trigger = point.AddComponent<BoxCollider>();
  trigger.isTrigger = true;
  trigger.size = {0.3f, 0.3f, 0.3f};

  GameObject& controllers = GameObject::Create("Controllers");
  auto& balls = controllers.AddComponent<kelvora::TMVBasketBallController>();
  auto& game = controllers.AddComponent<kelvora::TMVGameController>();
  balls.basketBallTemplate = kelvora::MakeTamvoloBall;
  balls.worldGame = &GameObject::Create("worldGame");
  balls.gameController = &game;
  balls.changeLaneConfig = kelvora::TMVBasketBallController::kFallbackRow;
  balls.SetRandomSeed(7);
  game.ballController = &balls;
  game.ballRingController = &ring;
  runtime.StepFrames(1);
  balls.changeLaneConfig = kelvora::TMVBasketBallController::kFallbackRow;
  // The run itself is not driven here: lost balls only recycle, so the air stays full.
  game.gameState = kelvora::TMVGameController::GAME_OVER;

  // One launch every 1.7 / 20 s keeps 20 balls in the air.
  const double frame = 1.0 / 60.0;
  double clock = 0, nextLaunch = 0;
  auto step = [&] {
    while (clock >= nextLaunch) {
      balls.GenerateBasketBall(static_cast<float>(nextLaunch));
      nextLaunch += 1.7 / 20;
    }
    runtime.Step(frame);
    clock += frame;
  };
  for (int i = 0; i < 240; ++i) step();
  for (auto _ : state) step();
  int flying = 0;
  for (auto* b : balls.BallsInUse()) flying += b->gameObject().activeSelf() ? 1 : 0;
  state.counters["balls_in_use"] = flying;
}
BENCHMARK(BM_GameFrame20BallsInFlight)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One frame of the real game scene, stepped and drawn, with 20 balls in the air over the night
// court, the HUD and a perfect streak's effects. Arg 0: headless, drawn by the software renderer;
// arg 1: a window drawn by the software renderer (only what changed); arg 2: a window drawn by
// SDL's OpenGL renderer (both skipped without DISPLAY).
void BM_GameSceneFrame20Balls(benchmark::State& state) {
  const bool window = state.range(0) != 0;
  if (window && !kelvora::bench::DisplayAvailable()) {
    state.SkipWithError("no DISPLAY for a window");
    return;
  }
  const std::string dataDir = kelvora::bench::FreshFolder("kelvora-game-window-bench");
  HostOptions options;
  options.headless = !window;
  options.contentDir = ContentDir();
  options.dataDir = dataDir;
  options.window.vsync = false;  // the frame's own cost, not the display's refresh
  options.window.renderer = state.range(0) == 2 ? "opengl" : "software";
  if (window) setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto created = Host::Create(options);
  if (!created) {
    state.SkipWithError(created.error().message.c_str());
    return;
  }
  std::unique_ptr<Host> host = std::move(*created);
  auto sdk = kelvora::sdk::SdkOptionsFromFlags("never", "", std::nullopt);
  if (!sdk) {
    state.SkipWithError(sdk.error().message.c_str());
    return;
  }
  kelvora::sdk::SdkServices::Install(host->runtime(), std::move(*sdk));
  kelvora::RegisterUiResources(host->resources());
  kelvora::RegisterTamvoloGameScene(host->runtime().scenes());
  if (auto handedOver = kelvora::HandOverSong("luna-vale_midnight-harbor"); !handedOver) {
    state.SkipWithError(handedOver.error().message.c_str());
    return;
  }
  Runtime& runtime = host->runtime();
  runtime.scenes().LoadScene(kelvora::kTamvoloGameSceneName);
  const double frame = 1.0 / 60.0;
  runtime.StepFrames(3);
  kelvora::TMVMainController* main = kelvora::TMVMainController::Instance();
  if (!main || !main->gameController || !main->gameController->ballController) {
    state.SkipWithError("the game scene did not start");
    return;
  }
  kelvora::TMVGameController& game = *main->gameController;
  kelvora::TMVBasketBallController& balls = *game.ballController;
  if (main->mainUI) main->mainUI->HideMainMenu();
  // Lost balls only recycle in a stopped run, so the air stays full; the HUD shows a streak.
  game.gameState = kelvora::TMVGameController::GAME_OVER;
  game.score = 1234;
  game.perfectCount = 12;
  if (game.gameUI) game.gameUI->UpdateScoreUI(game.score);
  double clock = 0, nextLaunch = 0;
  int beat = 0;
  auto step = [&] {
    while (clock >= nextLaunch) {
      balls.GenerateBasketBall(static_cast<float>(nextLaunch));
      nextLaunch += 1.7 / 20;
      // A grade every fourth launch keeps the grade text, ring flash and sparks going.
      if (++beat % 4 == 0 && game.gameUI) {
        game.tally.perfect += 1;
        game.gameUI->PlayScoreBonusTextEffect(0, " x12");
      }
    }
    runtime.Step(frame);
    if (!window) benchmark::DoNotOptimize(host->renderer().CaptureFrame());
    clock += frame;
  };
  for (int i = 0; i < 240; ++i) step();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p95_ms"] = times[times.size() * 95 / 100] * 1000;
    state.counters["worst_ms"] = times.back() * 1000;
  }
  int flying = 0;
  for (auto* b : balls.BallsInUse()) flying += b->gameObject().activeSelf() ? 1 : 0;
  state.counters["balls_in_use"] = flying;
  state.SetLabel(window ? "window, " + host->renderer().windowRendererName() + " renderer"
                        : "headless software renderer");
  host.reset();
  std::error_code ec;
  std::filesystem::remove_all(dataDir, ec);
}
BENCHMARK(BM_GameSceneFrame20Balls)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

// A whole built-in song with the bot: the p99 and worst landing error in ms (counters).
void BM_AutoplayLandingError(benchmark::State& state) {
  std::vector<double> errors;
  for (auto _ : state) {
    std::string error;
    auto host = MakeHost("kelvora-game-bench-song", &error);
    if (!host) {
      state.SkipWithError(error.c_str());
      return;
    }
    auto& scenes = host->runtime().scenes();
    kelvora::RegisterTamvoloGameScene(scenes);
    kelvora::InstallGameRunTools(scenes, {.autoplay = true, .record = true});
    if (auto handedOver = kelvora::HandOverSong("marlow-quinn_wild-lantern"); !handedOver) {
      state.SkipWithError(handedOver.error().message.c_str());
      return;
    }
    scenes.LoadScene(kelvora::kTamvoloGameSceneName);
    host->runtime().StepFrames(2);
    auto* game = FindObjectOfType<kelvora::TMVGameController>();
    for (int i = 0; i < 60 * 200 && game && game->gameState != kelvora::TMVGameController::GAME_OVER; ++i) {
      host->runtime().StepFrames(1);
    }
    host->runtime().StepSeconds(2);
    if (auto* report = FindObjectOfType<kelvora::TMVRunReport>()) {
      for (const auto& b : report->balls()) {
        if (b.arrival) errors.push_back(std::fabs((*b.arrival - (b.beat + 0.2)) * 1000.0));
      }
    }
  }
  std::sort(errors.begin(), errors.end());
  if (errors.empty()) {
    state.SkipWithError("no landings");
    return;
  }
  state.counters["landings"] = static_cast<double>(errors.size());
  state.counters["p99_error_ms"] = errors[static_cast<std::size_t>(0.99 * (errors.size() - 1))];
  state.counters["max_error_ms"] = errors.back();
}
BENCHMARK(BM_AutoplayLandingError)->Unit(benchmark::kMillisecond)->Iterations(1);

// One ball at a time through the game scene's ring, held at offsets from -1 to 1 of the landing
// point across the lane (101 balls): the time of the whole scan, and the table of grades by
// offset (printed once).
// Counters: the offset right of the landing point where each grade's band ends (the last offset
// that still gave it, scanning outwards), and "mixed", the offsets on either side whose grade
// comes after a worse one.
void BM_RingGradeByOffsetScan101Balls(benchmark::State& state) {
  std::string error;
  auto host = MakeHost("kelvora-game-bench-grades", &error);
  if (!host) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto& scenes = host->runtime().scenes();
  kelvora::RegisterTamvoloGameScene(scenes);
  if (auto handedOver = kelvora::HandOverSong("luna-vale_midnight-harbor"); !handedOver) {
    state.SkipWithError(handedOver.error().message.c_str());
    return;
  }
  scenes.LoadScene(kelvora::kTamvoloGameSceneName);
  host->runtime().StepFrames(2);
  auto* game = FindObjectOfType<kelvora::TMVGameController>();
  if (!game) {
    state.SkipWithError("the game scene did not start");
    return;
  }
  std::vector<float> offsets;
  for (int i = -50; i <= 50; ++i) offsets.push_back(0.02f * static_cast<float>(i));
  std::vector<kelvora::RingOffsetGrade> grades;
  for (auto _ : state) {
    grades = kelvora::GradeBallsByRingOffset(*game, offsets, [&] { host->runtime().StepFrames(1); });
  }
  if (grades.size() != offsets.size()) {
    state.SkipWithError("the scan stopped early");
    return;
  }
  static bool printed = false;
  if (!printed) {
    printed = true;
    std::printf("offset  grade    rim touches\n");
    for (const auto& g : grades) std::printf("%+6.2f  %-7s  %d\n", g.offset, g.grade.c_str(), g.rimTouches);
  }
  const std::vector<std::string> order = {"perfect", "good", "cool", "lost"};
  auto rank = [&](const std::string& grade) {
    return static_cast<int>(std::find(order.begin(), order.end(), grade) - order.begin());
  };
  const std::size_t middle = offsets.size() / 2;
  int mixed = 0;
  std::vector<float> lastOf(order.size(), 0);
  for (const int side : {-1, 1}) {
    int highest = 0;
    for (std::size_t k = 0; k <= middle; ++k) {
      const auto& g = grades[middle + side * static_cast<long>(k)];
      const int r = rank(g.grade);
      if (r < highest) ++mixed;
      highest = std::max(highest, r);
      if (r < static_cast<int>(order.size()) && side > 0) lastOf[static_cast<std::size_t>(r)] = g.offset;
    }
  }
  state.counters["perfect_to"] = lastOf[0];
  state.counters["good_to"] = lastOf[1];
  state.counters["cool_to"] = lastOf[2];
  state.counters["mixed"] = mixed;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * offsets.size()));
  host.reset();
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kelvora-game-bench-grades", ec);
}
BENCHMARK(BM_RingGradeByOffsetScan101Balls)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
