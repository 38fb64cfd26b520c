// SPDX-License-Identifier: MIT
// Main-thread costs of configuration and player data: the remote overwrite of a 50 KB
// configuration, a 10,000-string list store round trip, and one preference write in a 500-key store.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common_config.h"
#include "core/data_io_manager.h"
#include "core/game_config.h"
#include "engine/host/host.h"
#include "engine/prefs/player_prefs.h"
#include "player/user_local_data.h"

namespace {

// A headless game on a fresh temporary data folder, removed afterwards.
class BenchHost {
 public:
  BenchHost() {
    std::string templ = (std::filesystem::temp_directory_path() / "kelvora-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    engine::HostOptions options;
    options.headless = true;
    options.dataDir = dir_;
    options.contentDir = dir_;  // these costs read no built-in resources
    options.language = "English";
    auto host = engine::Host::Create(options);
    if (!host) throw std::runtime_error(host.error().message);
    host_ = std::move(*host);
  }
  ~BenchHost() {
    host_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  engine::Host& host() { return *host_; }

 private:
  std::string dir_;
  std::unique_ptr<engine::Host> host_;
};

// Every GameConfig and CommonConfig member, a full text table, and filler members of the kind the
// other readers of the configuration take, up to about 50 KB.
std::string FiftyKilobyteConfiguration() {
  nlohmann::json c = {
      {"MAIN_GAME_NAME", "Kelvora"}, {"request_time_out", 15000}, {"NUMBER_COIN_DEFAULT", 25},
      {"NUMBER_COIN_PER_STAR_ARR", {2, 5, 10}}, {"PERCENT_STAR_1", 35}, {"PERCENT_STAR_2", 65},
      {"DEFAULT_DELAY_TIME_ANDROID", 0.18}, {"MOVE_MULTI_X", 1.4}, {"countryCode", "vn"},
      {"PROBABILITY_SHOW_RATE_POPUP", 40}, {"admob_id", "app-1"}, {"show_ads_by_rate", true},
      {"banned_message", "Tài khoản của bạn đã bị khoá."}, {"app_version_info", {{"version", 26}}},
  };
  nlohmann::json lanes = nlohmann::json::array();
  for (int i = 0; i < 20; ++i)
    lanes.push_back({{"exp_from", i * 10}, {"exp_to", i * 10 + 10}, {"time_change_4_lane", 2.0},
                     {"time_change_3_lane", 1.7}, {"time_change_2_lane", 1.5}, {"time_change_1_lane", 0.6}});
  c["tmv_change_lane_config"] = lanes;
  nlohmann::json texts = nlohmann::json::array();
  for (const kelvora::GameString& row : kelvora::GameConfig::DefaultGameStrings())
    texts.push_back({{"key", row.key}, {"en", row.en}, {"vn", row.vn}});
  c["game_string_list"] = texts;
  nlohmann::json filler = nlohmann::json::array();
  for (std::size_t size = c.dump().size(); size < 50 * 1024;) {
    nlohmann::json item = {{"id", filler.size()}, {"title", "Bài hát mới số " + std::to_string(filler.size())},
                           {"url", "https://cdn.kelvora.example/song/" + std::to_string(filler.size())}};
    size += item.dump().size() + 1;
    filler.push_back(std::move(item));
  }
  c["rate_show_custom_ads"] = filler;
  return c.dump();
}

void BM_GameConfigLoadAllFromServer50KB(benchmark::State& state) {
  BenchHost host;
  const std::string text = FiftyKilobyteConfiguration();
  kelvora::GameConfig& game = *kelvora::GameConfig::Instance();
  for (auto _ : state) {
    game.LoadAllFromServer(text);
    benchmark::DoNotOptimize(game.buttonYesString.data());
  }
  if (game.buttonYesString != "Có" || game.PERCENT_STAR_1 != 35) state.SkipWithError("configuration was not applied");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["config_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_GameConfigLoadAllFromServer50KB)->Unit(benchmark::kMicrosecond);

// What the boot does with the configuration: both objects, each from the text.
void BM_BothConfigsLoadAllFromServer50KB(benchmark::State& state) {
  BenchHost host;
  const std::string text = FiftyKilobyteConfiguration();
  kelvora::GameConfig& game = *kelvora::GameConfig::Instance();
  kelvora::CommonConfig& common = *kelvora::CommonConfig::Instance();
  for (auto _ : state) {
    game.LoadAllFromServer(text);
    common.LoadAllFromServer(text);
    benchmark::DoNotOptimize(common.admob_id.data());
  }
  if (common.PROBABILITY_SHOW_RATE_POPUP != 40) state.SkipWithError("configuration was not applied");
}
BENCHMARK(BM_BothConfigsLoadAllFromServer50KB)->Unit(benchmark::kMicrosecond);

void BM_ListStoreSaveLoad10000Strings(benchmark::State& state) {
  BenchHost host;
  std::vector<std::string> ids;
  for (int i = 0; i < 10000; ++i) ids.push_back("song_" + std::to_string(100000 + i));
  kelvora::DataIOManager& store = kelvora::DataIOManager::GetInstance();
  for (auto _ : state) {
    const engine::Status saved = store.Save(ids, "list_all_songs_from_server");
    auto loaded = store.Load<std::vector<std::string>>("list_all_songs_from_server");
    if (!saved || !loaded || loaded->size() != ids.size()) {
      state.SkipWithError("round trip failed");
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_ListStoreSaveLoad10000Strings)->Unit(benchmark::kMillisecond);

// The main thread's share of a write: set, then snapshot for the writer thread.
void BM_PreferenceWrite500Keys(benchmark::State& state) {
  BenchHost host;
  for (int i = 0; i < 499; ++i) engine::PlayerPrefs::SetInt("high_score_song_" + std::to_string(i), i * 37);
  kelvora::UserLocalData& data = *kelvora::UserLocalData::Instance();
  int coins = 0;
  for (auto _ : state) data.PlayerCoin(++coins);
  if (!host.host().prefs().Flush()) state.SkipWithError("the preferences could not be saved");
  if (host.host().prefs().values().size() != 500) state.SkipWithError("store does not hold 500 keys");
}
BENCHMARK(BM_PreferenceWrite500Keys)->Unit(benchmark::kMicrosecond);

}  // namespace
