// SPDX-License-Identifier: MIT
// The song list screen.
#include "songs/list_song_controller.h"

#include <algorithm>

#include "core/game_config.h"
#include "core/string_utils.h"
#include "engine/core/text.h"
#include "engine/tween/ease.h"
#include "online/gsm_service.h"
#include "songs/song_search_index.h"
#include "songs/song_ui.h"
#include "songs/songs_service.h"

namespace kelvora {

namespace {

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

const GameString kChartTitle{"", "Most played this week", "Được chơi nhiều nhất tuần này"};
const GameString kChartEmpty{"", "Nobody has played this week yet. Be the first!",
                             "Tuần này chưa ai chơi cả. Hãy là người đầu tiên!"};

void SetShown(engine::Text* label, bool shown) {
  if (label) label->gameObject().SetActive(shown);
}

}  // namespace

void ListSongController::Start() {
  sliderLink_.Connect(scroller.get(), verticalSlider.get());
  if (!chartWeeklyData) {
    if (GSMService* service = GSMService::Instance()) chartWeeklyData = service->chartOfThisSession;
  }
}

void ListSongController::OnDisable() {
  if (engine::RecyclingList* list = scroller.get()) lastDataIndex = std::max(0, list->startDataIndex());
}

void ListSongController::OnDestroy() { sliderLink_.Disconnect(); }

std::string ListSongController::SearchText() const {
  const engine::InputField* field = searchInputField.get();
  return field ? field->text() : std::string();
}

void ListSongController::loadListSong(int listSongType, bool jumpToIndex) {
  if (listSongType == SEARCH_SONGS && SearchText().empty()) listSongType = ALL_SONGS;
  currentTab = listSongType;
  listSongs.clear();
  index = 9999;
  int target = 0;
  SongsService& songs = *SongsService::Instance();
  const GameConfig& config = *GameConfig::Instance();

  if (listSongType == ALL_SONGS) {
    auto catalogue = songs.listSongsFromData();
    songs.RefreshUnlockStates(*catalogue);
    listSongs = SongRows(catalogue);
    target = songs.getFirstSongLock();
    if (engine::GameObject* search = searchComponent.get()) search->SetActive(true);
    if (listSongText) {
      SetShown(listSongText.get(), false);
      SetShown(listSongStatus.get(), false);
    }
  } else if (listSongType == FAVOURITE_SONGS) {
    auto catalogue = songs.listSongsFromData();
    std::vector<SongPtr> favourites;
    for (const SongPtr& song : *catalogue) {
      if (!songs.isFavoriteSong(song->id)) continue;
      if (std::find(favourites.begin(), favourites.end(), song) != favourites.end()) continue;
      song->unlock = songs.isSongUnlock(song->id);
      favourites.push_back(song);
    }
    listSongs = SongRows(std::move(favourites));
    if (engine::GameObject* search = searchComponent.get()) search->SetActive(false);
    if (engine::Text* text = listSongText.get()) {
      text->gameObject().SetActive(true);
      text->text = config.noticeFavoriteSong;
    }
    if (engine::Text* status = listSongStatus.get()) {
      status->gameObject().SetActive(listSongs.empty());
      if (listSongs.empty()) status->text = config.noticeNoFavoriteSong;
    }
  } else if (listSongType == SEARCH_SONGS) {
    listSongs = SearchSongs(SearchText());
  }

  if (timeStartText) {
    SetShown(timeStartText.get(), false);
    SetShown(timeEndText.get(), false);
  }

  lastJumpRow = jumpToIndex ? std::max(target - 2, 0) : -1;
  engine::RecyclingList* list = scroller.get();
  if (!list) return;
  list->SetDelegate(this);
  // Row heights follow from the row's position alone (`index` is the same at every load): a new
  // search's rows reuse the heights of the rows before.
  list->ReloadRows();
  if (engine::RectTransform* content = list->scrollRect().content.get()) {
    engine::Vector3 p = content->localPosition;
    p.z = kContentDepth;
    content->localPosition = p;
  }
  if (jumpToIndex) {
    list->JumpToDataIndex(lastJumpRow, 0, 0, true, engine::Ease::InOutQuad, kJumpDuration);
  }
}

SongRows ListSongController::SearchSongs(const std::string& text) {
  const std::string key = StringUtils::ConvertStringToUnUnicode(text);
  const std::string needle = engine::text::ToLower(key);
  // The index is made once per catalogue: the first search after a rebuild pays for it.
  SongsService::Catalogue catalogue = SongsService::Instance()->listSongsFromData();
  if (!searchIndex_ || searchIndex_->catalogue() != catalogue) {
    searchIndex_ = std::make_shared<const SongSearchIndex>(catalogue);
    lastSearchKey.clear();
  }
  const SongSearchIndex& index = *searchIndex_;
  auto found = std::make_shared<std::vector<std::uint32_t>>();
  const SongRows::Rows& previous = listSongsSearched.rows();
  if (lastSearchKey.empty() || !Contains(key, lastSearchKey) || listSongsSearched.catalogue() != catalogue ||
      !previous) {
    lastSearchScanned = static_cast<int>(catalogue->size());
    std::vector<char> taken(catalogue->size(), 0);
    index.TitleMatches(needle, *found, taken);
    index.SingerMatches(needle, *found, taken);
  } else {
    // Refined: the previous result's songs in its order, titles first again.
    const std::vector<std::uint32_t>& rows = *previous;
    lastSearchScanned = static_cast<int>(rows.size());
    std::vector<char> title(rows.size(), 0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (index.TitleContains(rows[k], needle)) {
        found->push_back(rows[k]);
        title[k] = true;
      }
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (!title[k] && index.SingerContains(rows[k], needle)) found->push_back(rows[k]);
    }
  }
  listSongsSearched = SongRows(catalogue, std::move(found));
  lastSearchKey = key;
  return listSongsSearched;
}

void ListSongController::searchSong() { loadListSong(SEARCH_SONGS, false); }

void ListSongController::searchSongValueChange() {
  if (SearchText().empty()) loadListSong(SEARCH_SONGS, false);
}

void ListSongController::onToggleSearchBySongName() { lastSearchKey.clear(); }
void ListSongController::onToggleSearchBySinger() { lastSearchKey.clear(); }

void ListSongController::reloadData() {
  const int row = lastDataIndex + 1;
  loadListSong(currentTab, false);
  if (engine::RecyclingList* list = scroller.get(); list && list->numberOfCells() > 0) {
    list->JumpToDataIndex(std::min(row, list->numberOfCells() - 1));
  }
}

void ListSongController::reload() {
  if (engine::RecyclingList* list = scroller.get()) list->RefreshActiveCellViews();
}

void ListSongController::unlockAllSong() {
  SongsService::Instance()->unlockAllSong();
  loadListSong(ALL_SONGS, true);
}

void ListSongController::loadListSongChart(const GSData& chartData) {
  chartWeeklyData = chartData;
  if (GSMService* service = GSMService::Instance()) service->chartOfThisSession = chartData;
  currentTab = CHART_SONG;
  index = 9999;
  SongsService& songs = *SongsService::Instance();
  const GameConfig& config = *GameConfig::Instance();
  std::vector<SongPtr> chart;
  // Songs this device does not know (a catalogue older than the server's) are left out.
  auto entries = chartData.is_object() ? chartData.find("songs") : chartData.end();
  if (chartData.is_object() && entries != chartData.end() && entries->is_array()) {
    for (const auto& entry : *entries) {
      auto id = entry.is_object() ? entry.find("song_id") : entry.end();
      if (!entry.is_object() || id == entry.end() || !id->is_string()) continue;
      SongPtr song = songs.getSongByID(id->get<std::string>());
      if (!song || std::find(chart.begin(), chart.end(), song) != chart.end()) continue;
      song->unlock = songs.isSongUnlock(song->id);
      chart.push_back(song);
    }
  }
  listSongs = SongRows(std::move(chart));
  if (engine::GameObject* search = searchComponent.get()) search->SetActive(false);
  if (engine::Text* text = listSongText.get()) {
    text->gameObject().SetActive(true);
    text->text = config.Localised(kChartTitle);
  }
  if (engine::Text* status = listSongStatus.get()) {
    status->gameObject().SetActive(listSongs.empty());
    if (listSongs.empty()) status->text = config.Localised(kChartEmpty);
  }
  if (timeStartText) {
    SetShown(timeStartText.get(), false);
    SetShown(timeEndText.get(), false);
  }
  lastJumpRow = -1;
  engine::RecyclingList* list = scroller.get();
  if (!list) return;
  list->SetDelegate(this);
  list->ReloadRows();
  if (list->numberOfCells() > 0) list->JumpToDataIndex(0);
}

int ListSongController::getStarOfLastSong(const std::string& songID) {
  SongsService& songs = *SongsService::Instance();
  auto previous = songs.getPreviousSong(songID);
  return previous ? songs.getHighScoreStar(previous->id) : 0;
}

int ListSongController::getStarOfNextSong(const std::string& songID) {
  SongsService& songs = *SongsService::Instance();
  auto next = songs.getNextSong(songID);
  return next ? songs.getHighScoreStar(next->id) : 0;
}

int ListSongController::GetNumberOfCells(engine::RecyclingList&) { return static_cast<int>(listSongs.size()); }

float ListSongController::GetCellViewSize(engine::RecyclingList&, int dataIndex) {
  return dataIndex == index ? kNarrowRowHeight : kRowHeight;
}

engine::RecyclingCell& ListSongController::GetCellView(engine::RecyclingList& list, int dataIndex, int) {
  const SongPtr& song = listSongs.at(static_cast<std::size_t>(dataIndex));
  if (song->id == kTextNoticeID) return list.GetCellView(textNoticeSongTemplate);
  engine::RecyclingCell& cell = list.GetCellView(song->unlock ? songTemplate : songTemplateLock);
  if (auto* ui = dynamic_cast<SongUI*>(&cell)) {
    ui->SetInfo(dataIndex < index ? dataIndex + 1 : dataIndex, song);
    if (currentTab == CHART_SONG) ui->songState(SongUI::SONG_STATE::MostPlay);
  }
  return cell;
}

}  // namespace kelvora
