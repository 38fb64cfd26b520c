// SPDX-License-Identifier: MIT
// HomeUI and CellData: the home view's one list of mixed rows — the featured song, a
// cross-promotion entry, the new songs, the last unlocked songs and a random pick of ten — each
// row described by a CellData.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/json/field_table.h"
#include "engine/ui/recycling_list.h"
#include "songs/song.h"

namespace kelvora {

class CellData {
 public:
  std::string type;
  float width = 0;
  float height = 200;
  std::optional<engine::json::Json> jsonData;
  std::shared_ptr<Song> data;
  int index = 0;

  CellData(std::string type, float width, float height);
  CellData(std::string type, float width, float height, int index, std::optional<engine::json::Json> json);
  CellData(std::string type, std::optional<engine::json::Json> json, int index);
  CellData(std::string type, float width, float height, int index, std::shared_ptr<Song> song);

  // A song from a stored description: "song_id", "song_name", "singer", and its lock state.
  static std::shared_ptr<Song> ConvertToSongData(const engine::json::Json& json);
};

class HomeUI : public engine::Component, public engine::IRecyclingListDelegate {
 public:
  static constexpr int NUMBER_NORMAL_SONG = 10;
  static constexpr float kContentDepth = 220;
  // The remote configuration member with the per-cent chance of the cross-promotion row.
  static constexpr const char* kCustomAdsChanceKey = "rate_show_custom_ads";
  static constexpr int kDefaultCustomAdsChance = 100;

  // Set in the scene.
  engine::Ref<engine::RecyclingList> scroller;
  engine::CellTemplate mainSongTemplate;  // a SongUI
  engine::CellTemplate songTemplate;      // a SongUI
  engine::CellTemplate songLockTemplate;  // a SongUILock
  engine::CellTemplate otherGameTemplate; // an OtherGamesAds
  // The cell of a row kind this screen has no cell for (an empty row).
  engine::CellTemplate blankTemplate;

  std::vector<CellData> listComponents;
  std::vector<std::shared_ptr<Song>> listSongNormal;

  void Start() override;
  void reload();
  // Builds the rows again (the start does it once).
  void BuildRows();
  // Fixes the random choices, for reproducible runs.
  void SeedRandom(std::uint64_t seed) { random_.seed(seed); }
  // The cross-promotion chance from the signed-in configuration, else the default.
  static int CustomAdsChance();

  int GetNumberOfCells(engine::RecyclingList& list) override;
  float GetCellViewSize(engine::RecyclingList& list, int dataIndex) override;
  engine::RecyclingCell& GetCellView(engine::RecyclingList& list, int dataIndex, int cellIndex) override;

 private:
  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace kelvora
