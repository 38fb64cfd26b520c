// SPDX-License-Identifier: MIT
// The ranking panel.
#include "online/leaderboard.h"

#include <algorithm>

#include "engine/core/text.h"
#include "engine/tween/ease.h"
#include "online/account_popups.h"

namespace kelvora {

namespace {

int IntMember(const GSData& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return 0;
  // Out-of-range numbers from the wire are clamped rather than wrapped.
  const double v = it->get<double>();
  return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::string StringMember(const GSData& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void PlayerRankingUI::SetInfo(const PlayerRankingData& row) {
  if (engine::Text* t = userNameText.get()) t->text = row.userName;
  if (engine::Text* t = scoreText.get()) t->text = prefixScoreText + std::to_string(row.score);
  if (engine::Text* t = rankText.get()) t->text = std::to_string(row.rank);
  if (engine::UiImage* icon = iconTop.get()) icon->gameObject().SetActive(row.rank < 4);
}

std::vector<PlayerRankingData> ListPlayerRanking::ReadBoard(const GSData& rankingData, const char* key) {
  std::vector<PlayerRankingData> rows;
  if (!rankingData.is_object()) return rows;
  auto board = rankingData.find(key);
  if (board == rankingData.end() || !board->is_array()) return rows;
  for (const GSData& row : *board) {
    if (rows.size() >= kMaxRows) break;
    if (!row.is_object()) continue;
    PlayerRankingData data;
    data.playerID = StringMember(row, "playerID");
    const std::string name = StringMember(row, "userName");
    data.userName = name.empty() ? DefaultPlayerName(data.playerID) : name;
    data.score = IntMember(row, "score");
    data.rank = IntMember(row, "rank");
    rows.push_back(std::move(data));
  }
  return rows;
}

void ListPlayerRanking::Start() { sliderLink_.Connect(scroller.get(), verticalSlider.get()); }

void ListPlayerRanking::OnDestroy() { sliderLink_.Disconnect(); }

void ListPlayerRanking::SetListPlayerRankingData(const std::string& songID, const GSData& rankingData) {
  currentSongID = songID;
  listPlayersRankingDataDaily = ReadBoard(rankingData, "daily");
  listPlayersRankingDataWeekly = ReadBoard(rankingData, "weekly");
  listPlayersRankingDataAll = ReadBoard(rankingData, "all");
}

void ListPlayerRanking::ShowList(int which, const std::vector<PlayerRankingData>& rows) {
  currentRankingList = which;
  listPlayersRankingDataCurrent = rows;
  ReloadData();
}

void ListPlayerRanking::LoadListPlayerRankingDaily() { ShowList(RANKING_LIST_DAILY, listPlayersRankingDataDaily); }
void ListPlayerRanking::LoadListPlayerRankingWeekly() { ShowList(RANKING_LIST_WEEKLY, listPlayersRankingDataWeekly); }
void ListPlayerRanking::LoadListPlayerRankingAll() { ShowList(RANKING_LIST_ALL, listPlayersRankingDataAll); }
void ListPlayerRanking::LoadListPlayerRankingEmpty() { listPlayersRankingDataCurrent.clear(); }

void ListPlayerRanking::ReloadData() {
  engine::RecyclingList* list = scroller.get();
  if (list) {
    list->SetDelegate(this);
    if (engine::RectTransform* content = list->scrollRect().content.get()) {
      engine::Vector3 p = content->localPosition;
      p.z = 220;
      content->localPosition = p;
    }
    list->ReloadData();
  }
  const int rows = static_cast<int>(listPlayersRankingDataCurrent.size());
  if (rows > 0) {
    if (engine::Text* t = loadingText.get()) t->gameObject().SetActive(false);
    const int target = rows > 5 ? std::clamp(GetMyRankIndex(), 0, rows - 5) : 0;
    if (list) list->JumpToDataIndex(target, 0, 0, true, engine::Ease::InOutQuad, kJumpDuration);
  } else if (engine::Text* t = loadingText.get()) {
    t->gameObject().SetActive(true);
    t->text = kEmptyText;
  }
}

int ListPlayerRanking::GetNumberOfCells(engine::RecyclingList&) {
  return static_cast<int>(listPlayersRankingDataCurrent.size());
}

float ListPlayerRanking::GetCellViewSize(engine::RecyclingList&, int) { return kRowHeight; }

engine::RecyclingCell& ListPlayerRanking::GetCellView(engine::RecyclingList& list, int dataIndex, int) {
  engine::RecyclingCell& cell = list.GetCellView(playerRankingTemplate);
  if (auto* ui = dynamic_cast<PlayerRankingUI*>(&cell)) {
    ui->SetInfo(listPlayersRankingDataCurrent.at(static_cast<std::size_t>(dataIndex)));
  }
  return cell;
}

void LeaderBoardController::Show() {
  if (engine::GameObject* root = container.get()) root->SetActive(true);
}

void LeaderBoardController::Show(const std::string& songID) {
  ListPlayerRanking* list = listPlayerRanking.get();
  if (list && list->currentSongID == songID) {
    ShowListPlayerRankingAll(true);
  } else if (engine::Text* t = loadingText.get()) {
    t->text = kLoadingText;
    t->gameObject().SetActive(true);
    // The previous song's rows must not show under this song's "Loading...".
    if (list) {
      list->LoadListPlayerRankingEmpty();
      list->ReloadData();
      t->text = kLoadingText;
      t->gameObject().SetActive(true);
    }
  }
  Show();
}

void LeaderBoardController::Show(const std::string& songID, const GSData& rankingData) {
  ListPlayerRanking* list = listPlayerRanking.get();
  if (list && list->currentSongID != songID) list->SetListPlayerRankingData(songID, rankingData);
  ShowListPlayerRankingAll(true);
  Show();
}

void LeaderBoardController::Hide() {
  if (engine::GameObject* root = container.get()) root->SetActive(false);
  if (ListPlayerRanking* list = listPlayerRanking.get()) list->LoadListPlayerRankingEmpty();
}

bool LeaderBoardController::isShown() const {
  const engine::GameObject* root = container.get();
  return root && root->activeSelf();
}

void LeaderBoardController::SelectOnly(TabHeader* tab) {
  for (TabHeader* t : {dailyRankingBtn.get(), weeklyRankingBtn.get(), allRankingBtn.get()}) {
    if (t) t->setActive(t == tab);
  }
}

void LeaderBoardController::ShowListPlayerRankingDaily(bool isForce) {
  TabHeader* tab = dailyRankingBtn.get();
  if (tab && tab->active && !isForce) return;
  SelectOnly(tab);
  if (ListPlayerRanking* list = listPlayerRanking.get()) list->LoadListPlayerRankingDaily();
}

void LeaderBoardController::ShowListPlayerRankingWeekly(bool isForce) {
  TabHeader* tab = weeklyRankingBtn.get();
  if (tab && tab->active && !isForce) return;
  SelectOnly(tab);
  if (ListPlayerRanking* list = listPlayerRanking.get()) list->LoadListPlayerRankingWeekly();
}

void LeaderBoardController::ShowListPlayerRankingAll(bool isForce) {
  TabHeader* tab = allRankingBtn.get();
  if (tab && tab->active && !isForce) return;
  SelectOnly(tab);
  if (ListPlayerRanking* list = listPlayerRanking.get()) list->LoadListPlayerRankingAll();
}

}  // namespace kelvora
