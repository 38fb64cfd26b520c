// SPDX-License-Identifier: MIT
// Frame costs of the runtime: many updating components, many waiting
// routines, and an empty headless frame.
#include <benchmark/benchmark.h>

#include "engine/core/runtime.h"

using namespace engine;

namespace {

struct Spinner : Component {
  float angle = 0;
  void Update() override { angle += 90.0f * Time::deltaTime(); }
};

void BM_FrameWith10kUpdatingComponents(benchmark::State& state) {
  Runtime rt;
  for (int i = 0; i < 10000; ++i) GameObject::Create("s").AddComponent<Spinner>();
  rt.StepFrames(2);
  for (auto _ : state) rt.Step(1.0 / 60.0);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FrameWith10kUpdatingComponents)->Unit(benchmark::kMicrosecond);

struct Waiter : Component {};

Coroutine WaitLong() {
  while (true) co_await WaitForSeconds{3600};
}

void BM_FrameWith10kWaitingCoroutines(benchmark::State& state) {
  Runtime rt;
  auto& owner = GameObject::Create("owner").AddComponent<Waiter>();
  for (int i = 0; i < 10000; ++i) owner.StartCoroutine(WaitLong());
  rt.StepFrames(2);
  for (auto _ : state) rt.Step(1.0 / 60.0);
  state.counters["routines"] = rt.coroutines().runningCount();
}
BENCHMARK(BM_FrameWith10kWaitingCoroutines)->Unit(benchmark::kMicrosecond);

void BM_EmptyHeadlessFrame(benchmark::State& state) {
  Runtime rt;
  for (auto _ : state) rt.Step(1.0 / 60.0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyHeadlessFrame);

}  // namespace

#include <cstdlib>
#include <filesystem>

#include "engine/host/host.h"

namespace {

// The same empty frame with the engine's services (input, prefs, resources) in place.
void BM_EmptyHostFrame(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "kelvora-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temp folder");
    return;
  }
  HostOptions o;
  o.dataDir = dir;
  auto created = Host::Create(o);
  if (!created) {
    state.SkipWithError(created.error().message.c_str());
    return;
  }
  std::unique_ptr<Host> host = std::move(*created);
  for (auto _ : state) host->RunFrame();
  state.SetItemsProcessed(state.iterations());
  host.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EmptyHostFrame);

}  // namespace
