// SPDX-License-Identifier: MIT
// Cost of saving and loading a large list store file (10,000 strings) in the NRBF format.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "engine/serial/nrbf.h"

namespace {

std::vector<std::string> TenThousandStrings() {
  std::vector<std::string> items;
  items.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    // Mostly ASCII ids with some Vietnamese titles, as song lists hold.
    items.push_back(i % 4 == 0 ? "Bài hát số " + std::to_string(i)
                               : "song/" + std::to_string(i) + "/chart-hard");
  }
  return items;
}

void BM_NrbfEncodeDecodeStringList(benchmark::State& state) {
  const std::vector<std::string> items = TenThousandStrings();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> encoded = engine::serial::EncodeStringList(items);
    engine::serial::DecodeResult decoded = engine::serial::Decode(encoded);
    if (!std::holds_alternative<engine::serial::StringList>(decoded)) {
      state.SkipWithError("round trip failed");
      break;
    }
    bytes += encoded.size();
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
}
BENCHMARK(BM_NrbfEncodeDecodeStringList)->Unit(benchmark::kMicrosecond);

void BM_NrbfEncodeStringList(benchmark::State& state) {
  const std::vector<std::string> items = TenThousandStrings();
  for (auto _ : state) {
    std::vector<std::uint8_t> encoded = engine::serial::EncodeStringList(items);
    benchmark::DoNotOptimize(encoded);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
}
BENCHMARK(BM_NrbfEncodeStringList)->Unit(benchmark::kMicrosecond);

void BM_NrbfDecodeStringList(benchmark::State& state) {
  const std::vector<std::uint8_t> encoded = engine::serial::EncodeStringList(TenThousandStrings());
  for (auto _ : state) {
    engine::serial::DecodeResult decoded = engine::serial::Decode(encoded);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(encoded.size()));
}
BENCHMARK(BM_NrbfDecodeStringList)->Unit(benchmark::kMicrosecond);

}  // namespace
