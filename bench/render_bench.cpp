// SPDX-License-Identifier: MIT
// A world frame in the software renderer at 720 x 1280: about 200 sprites, a
// shaded ball and a ring, drawn and read back as for a screenshot.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/host/host.h"
#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/render/renderers.h"

namespace {

void BM_SoftwareWorldFrame(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "kelvora-render-bench";
  engine::HostOptions options;
  options.dataDir = dir.string();
  options.language = "English";
  options.deviceId = "bench";
  auto created = engine::Host::Create(options);
  if (!created) {
    state.SkipWithError(created.error().message.c_str());
    return;
  }
  std::unique_ptr<engine::Host> host = std::move(*created);
  auto& camGo = engine::GameObject::Create("Main Camera");
  camGo.tag = "MainCamera";
  camGo.transform().localPosition = {0, 4.5f, -6};
  camGo.transform().localRotation = engine::Quaternion::Euler(28, 0, 0);
  camGo.AddComponent<engine::Camera>();
  auto& floor = engine::GameObject::Create("Court").AddComponent<engine::QuadRenderer>();
  floor.size = {6, 40};
  floor.transform().localPosition = {0, 0, 16};
  floor.sortingOrder = -10;
  std::vector<std::uint8_t> pixels(16 * 16 * 4, 255);
  const engine::Texture dot = host->renderer().CreateTexture(16, 16, pixels).value_or({});
  for (int i = 0; i < 200; ++i) {
    auto& s = engine::GameObject::Create("Sprite").AddComponent<engine::SpriteRenderer>();
    s.transform().localPosition = {-2.5f + (i % 10) * 0.55f, 0.3f, 1.0f + (i / 10) * 1.5f};
    s.size = {0.4f, 0.4f};
    s.sprite = i % 2 ? dot : engine::Texture{};
    s.color = engine::Color::FromRGBA8(80 + i % 170, 200, 255 - i % 200);
  }
  auto& ring = engine::GameObject::Create("Ring").AddComponent<engine::RingRenderer>();
  ring.transform().localPosition = {0, 0.15f, 3};
  auto& ball = engine::GameObject::Create("Ball").AddComponent<engine::SphereRenderer>();
  ball.transform().localPosition = {0, 1.3f, 3};
  ball.seams = true;

  for (auto _ : state) {
    auto image = host->renderer().CaptureFrame();
    benchmark::DoNotOptimize(image);
  }
  host.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SoftwareWorldFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
