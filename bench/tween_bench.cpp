// SPDX-License-Identifier: MIT
// Cost of the tween update: one headless frame with N simultaneous move
// tweens on N objects, against the same frame with no tweens.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"

namespace {

void BM_TweenFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool withTweens = state.range(1) != 0;
  engine::Runtime runtime;
  engine::Tweens::Get();
  for (int i = 0; i < count; ++i) {
    engine::Transform& t = engine::GameObject::Create("Mover " + std::to_string(i)).transform();
    t.localPosition = {static_cast<float>(i % 5), 0, 11};
    if (withTweens) {
      // Infinite yoyo loops keep every tween running for the whole measurement.
      engine::DOMove(t, {static_cast<float>(i % 5) - 2.0f, 3, 0}, 1.7f)
          .SetEase(engine::Ease::OutQuad)
          .SetLoops(-1, engine::LoopType::Yoyo);
    }
  }
  runtime.Step(1.0 / 60.0);
  for (auto _ : state) {
    runtime.Step(1.0 / 60.0);
  }
  state.counters["tweens"] = withTweens ? engine::Tweens::PlayingCount() : 0;
  state.SetLabel(withTweens ? "frame with move tweens" : "frame, objects only");
}
BENCHMARK(BM_TweenFrame)->Args({1000, 1})->Args({1000, 0})->Unit(benchmark::kMicrosecond);

}  // namespace
