// SPDX-License-Identifier: MIT
// The ranking panel of one song: today's, this week's and the all-time board in three tabs over
// one recycling list, filled from one ranking object {"daily", "weekly", "all"} and kept for
// the song it was last given.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "online/gs_data.h"
#include "songs/tab_header.h"
#include "ui/list_slider_link.h"

namespace kelvora {

struct PlayerRankingData {
  std::string playerID;
  std::string userName;  // the name shown
  int score = 0;
  int rank = 0;
};

class PlayerRankingUI : public engine::RecyclingCell {
 public:
  static constexpr const char* kPrefixScoreText = "Điểm cao: ";

  engine::Ref<engine::Text> userNameText;
  engine::Ref<engine::Text> scoreText;
  engine::Ref<engine::Text> rankText;
  engine::Ref<engine::UiImage> iconTop;
  std::string prefixScoreText = kPrefixScoreText;

  void SetInfo(const PlayerRankingData& row);
};

class ListPlayerRanking : public engine::Component, public engine::IRecyclingListDelegate {
 public:
  static constexpr int RANKING_LIST_DAILY = 0;
  static constexpr int RANKING_LIST_WEEKLY = 1;
  static constexpr int RANKING_LIST_ALL = 2;
  static constexpr float kRowHeight = 176;
  static constexpr float kJumpDuration = 2;  // seconds
  static constexpr const char* kEmptyText = "Chưa có ai vào được bảng xếp hạng cả!";
  // Rows read from one board at most (the server sends its top 100).
  static constexpr std::size_t kMaxRows = 500;

  std::vector<PlayerRankingData> listPlayersRankingDataDaily;
  std::vector<PlayerRankingData> listPlayersRankingDataWeekly;
  std::vector<PlayerRankingData> listPlayersRankingDataAll;
  std::vector<PlayerRankingData> listPlayersRankingDataCurrent;
  std::string currentSongID;
  int currentRankingList = RANKING_LIST_ALL;

  engine::Ref<engine::RecyclingList> scroller;
  engine::Ref<engine::Slider> verticalSlider;  // optional
  engine::CellTemplate playerRankingTemplate;   // makes a PlayerRankingUI
  engine::Ref<engine::Text> loadingText;

  void Start() override;
  void OnDestroy() override;

  void SetListPlayerRankingData(const std::string& songID, const GSData& rankingData);
  void LoadListPlayerRankingDaily();
  void LoadListPlayerRankingWeekly();
  void LoadListPlayerRankingAll();
  void LoadListPlayerRankingEmpty();
  void ReloadData();
  int GetMyRankIndex() const { return 0; }
  void UpdateSongNameByID(const std::string&) {}

  // One board of a ranking object; rows that are not objects are skipped, a missing score or
  // rank reads as 0.
  static std::vector<PlayerRankingData> ReadBoard(const GSData& rankingData, const char* key);

  int GetNumberOfCells(engine::RecyclingList& list) override;
  float GetCellViewSize(engine::RecyclingList& list, int dataIndex) override;
  engine::RecyclingCell& GetCellView(engine::RecyclingList& list, int dataIndex, int cellIndex) override;

 private:
  void ShowList(int which, const std::vector<PlayerRankingData>& rows);
  ListSliderLink sliderLink_;
};

class LeaderBoardController : public engine::Component {
 public:
  static constexpr const char* kLoadingText = "Loading...";

  engine::Ref<engine::GameObject> container;
  engine::Ref<ListPlayerRanking> listPlayerRanking;
  engine::Ref<engine::Text> loadingText;
  engine::Ref<TabHeader> dailyRankingBtn;
  engine::Ref<TabHeader> weeklyRankingBtn;
  engine::Ref<TabHeader> allRankingBtn;
  // Optional: the song's title above the boards.
  engine::Ref<engine::Text> titleText;

  void Show();
  void Show(const std::string& songID);
  void Show(const std::string& songID, const GSData& rankingData);
  void Hide();
  void ShowListPlayerRankingDaily(bool isForce);
  void ShowListPlayerRankingWeekly(bool isForce);
  void ShowListPlayerRankingAll(bool isForce);
  bool isShown() const;

 private:
  void SelectOnly(TabHeader* tab);
};

}  // namespace kelvora
