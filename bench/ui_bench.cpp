// SPDX-License-Identifier: MIT
// Interface toolkit: a frame of the UIGallery scene at 720 x 1280 in the
// software renderer (as drawn, and drawn in full), scrolling its 1,000-row
// list (cells made after the first screen), and a screen of unchanged labels
// (rasterisations per frame).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/host/host.h"
#include "engine/core/game_object.h"
#include "engine/render/renderer.h"
#include "engine/ui/kit.h"
#include "engine/ui/ui_system.h"
#include "scenes/ui_gallery.h"

namespace {

std::unique_ptr<engine::Host> MakeHost(const char* name) {
  engine::HostOptions options;
  options.dataDir = (std::filesystem::temp_directory_path() / name).string();
  options.language = "English";
  options.deviceId = "bench";
  auto host = engine::Host::Create(options);
  if (!host) return nullptr;
  (*host)->renderer().SetHeadlessSize(720, 1280);
  return std::move(*host);
}

engine::RecyclingList* LoadGallery(engine::Host& host) {
  kelvora::RegisterUiGalleryScene(host.runtime().scenes());
  host.runtime().scenes().LoadScene(kelvora::kUiGallerySceneName);
  host.runtime().StepFrames(2);
  return engine::FindObjectOfType<engine::RecyclingList>();
}

// A frame as the game draws it: headless frames draw again only what can
// differ from the frame before (the countdown ring, the rising toasts).
// With `full`, every frame is drawn from nothing, as the first one is.
void GalleryFrame(benchmark::State& state, bool full) {
  auto host = MakeHost("kelvora-ui-bench-frame");
  if (!host || !LoadGallery(*host)) {
    state.SkipWithError("no gallery");
    return;
  }
  // Past the popup's opening, so the frame holds everything: list, controls, popup, toasts.
  host->runtime().StepSeconds(2.0);
  engine::Renderer& renderer = host->renderer();
  (void)renderer.CaptureFrame();
  double redrawn = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    host->runtime().StepFrames(1);
    if (full) renderer.InvalidateFrame();
    auto image = renderer.CaptureFrame();
    benchmark::DoNotOptimize(image);
    redrawn += static_cast<double>(renderer.lastRedrawnPixels()) / (720.0 * 1280.0);
    ++frames;
  }
  state.counters["redrawn_share"] = frames ? redrawn / frames : 0;
  host.reset();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kelvora-ui-bench-frame");
}

void BM_GalleryFrame(benchmark::State& state) { GalleryFrame(state, false); }
BENCHMARK(BM_GalleryFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GalleryFrameDrawnInFull(benchmark::State& state) { GalleryFrame(state, true); }
BENCHMARK(BM_GalleryFrameDrawnInFull)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_GalleryListScroll(benchmark::State& state) {
  auto host = MakeHost("kelvora-ui-bench-scroll");
  engine::RecyclingList* list = host ? LoadGallery(*host) : nullptr;
  if (!list) {
    state.SkipWithError("no gallery");
    return;
  }
  const int firstScreen = list->createdCellCount();
  float position = 0;
  for (auto _ : state) {
    position += 37;
    if (position > list->scrollSize()) position = 0;
    list->SetScrollPosition(position);
    host->runtime().StepFrames(1);
  }
  state.counters["cells_first_screen"] = firstScreen;
  // The first screen shows 6 rows; a 7th appears while rows are cut at both
  // edges (fit plus one), after which nothing new is ever made.
  state.counters["cells_made_after_first_screen"] = list->createdCellCount() - firstScreen;
  state.counters["cells_total"] = list->createdCellCount();
  host.reset();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kelvora-ui-bench-scroll");
}
BENCHMARK(BM_GalleryListScroll)->Unit(benchmark::kMicrosecond);

void BM_UnchangedLabels(benchmark::State& state) {
  auto host = MakeHost("kelvora-ui-bench-labels");
  if (!host) {
    state.SkipWithError("no host");
    return;
  }
  auto& canvas = engine::UiKit::CreateCanvas("Canvas");
  for (int i = 0; i < 120; ++i) {
    auto& label = engine::UiKit::CreateLabel("Label", &canvas.transform(), "Bài hát số " + std::to_string(i + 1));
    auto& rt = label.rectTransform();
    rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
    rt.anchoredPosition = {static_cast<float>(10 + (i % 3) * 210), static_cast<float>(10 + (i / 3) * 28)};
    rt.sizeDelta = {200, 28};
    label.fontSize = engine::UiType::caption;
  }
  (void)host->renderer().CaptureFrame();
  const auto before = engine::UiSystem::Get().labelRasterizations();
  std::int64_t frames = 0;
  for (auto _ : state) {
    host->runtime().StepFrames(1);
    auto image = host->renderer().CaptureFrame();
    benchmark::DoNotOptimize(image);
    ++frames;
  }
  state.counters["labels"] = 120;
  state.counters["rasterizations_per_frame"] =
      frames ? static_cast<double>(engine::UiSystem::Get().labelRasterizations() - before) / frames : 0;
  host.reset();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kelvora-ui-bench-labels");
}
BENCHMARK(BM_UnchangedLabels)->Unit(benchmark::kMillisecond);

}  // namespace
