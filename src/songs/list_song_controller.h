// SPDX-License-Identifier: MIT
// ListSongController: the song list screen — the whole catalogue, the favourites or a search by
// title or singer (accents ignored, title matches first), in a recycling list of song cells with
// a jump to the player's unlock frontier and an optional slider kept in step. Its built-in id
// tables are class-wide and come from the content's "SongLists" resource.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "online/gs_data.h"
#include "songs/default_song_lists.h"
#include "songs/song.h"
#include "songs/song_rows.h"
#include "ui/list_slider_link.h"

namespace kelvora {

class ListSongController : public engine::Component, public engine::IRecyclingListDelegate {
 public:
  using SongPtr = std::shared_ptr<Song>;

  static constexpr int ALL_SONGS = 1;
  static constexpr int FAVOURITE_SONGS = 2;
  static constexpr int SEARCH_SONGS = 3;
  static constexpr int CHART_SONG = 4;
  // The id of a notice row.
  static constexpr const char* kTextNoticeID = "text_notice";
  static constexpr float kRowHeight = 240;
  static constexpr float kNarrowRowHeight = 100;
  static constexpr float kJumpDuration = 1;  // seconds
  static constexpr float kContentDepth = 220;

  // The general default table: international songs first, then Vietnamese ones.
  static const std::vector<std::string>& listSongIds() { return DefaultSongLists::BuiltIn().listSongIds; }
  // The ids the lock-state setup unlocks: the first entry of the general table.
  static const std::vector<std::string>& listSongIdsDefaultUnlock() {
    return DefaultSongLists::BuiltIn().listSongIdsDefaultUnlock;
  }
  // Language name -> default table for devices in that language.
  static const std::map<std::string, std::vector<std::string>>& listSongIdsByCountry() {
    return DefaultSongLists::BuiltIn().listSongIdsByCountry;
  }

  // Set in the scene.
  engine::Ref<engine::RecyclingList> scroller;
  engine::CellTemplate songTemplate;            // makes a SongUI
  engine::CellTemplate songTemplateLock;        // makes a SongUILock
  engine::CellTemplate textNoticeSongTemplate;  // makes a SongUITextNotice
  engine::Ref<engine::Slider> verticalSlider;   // optional
  engine::Ref<engine::InputField> searchInputField;
  engine::Ref<engine::Toggle> toggleSearchSong;
  engine::Ref<engine::Toggle> toggleSearchSinger;
  engine::Ref<engine::GameObject> searchComponent;
  engine::Ref<engine::Text> listSongText;
  engine::Ref<engine::Text> listSongStatus;
  engine::Ref<engine::Text> timeStartText;  // optional
  engine::Ref<engine::Text> timeEndText;    // optional

  // Run time.
  // Rows of the catalogue, shared rather than copied (a search result over a large catalogue
  // is both of these at once).
  SongRows listSongs;
  SongRows listSongsSearched;
  int currentTab = 0;
  std::string lastSearchKey;
  std::optional<GSData> chartWeeklyData;
  int lastDataIndex = 0;
  int index = 9999;
  // The row the last jump went to; -1 when the last load did not jump. For screens and tests.
  int lastJumpRow = -1;
  // How many songs the last search looked at (the whole catalogue or the previous result).
  int lastSearchScanned = 0;

  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

  void loadListSong(int listSongType, bool jumpToIndex);
  void searchSong();
  void searchSongValueChange();
  void onToggleSearchBySongName();
  void onToggleSearchBySinger();
  void reloadData();
  void reload();
  void unlockAllSong();
  void loadListSongChart(const GSData& chartData);
  int getStarOfLastSong(const std::string& songID);
  int getStarOfNextSong(const std::string& songID);

  // The search of the field's text: refines the previous result when the new key contains the
  // previous one, titles first, then singer-only matches.
  SongRows SearchSongs(const std::string& text);

  int GetNumberOfCells(engine::RecyclingList& list) override;
  float GetCellViewSize(engine::RecyclingList& list, int dataIndex) override;
  engine::RecyclingCell& GetCellView(engine::RecyclingList& list, int dataIndex, int cellIndex) override;

 private:
  std::string SearchText() const;
  ListSliderLink sliderLink_;
  // The index of the catalogue searched last.
  std::shared_ptr<const class SongSearchIndex> searchIndex_;
};

}  // namespace kelvora
