// SPDX-License-Identifier: MIT
// The song cells of the home scene's lists: SongUI (an unlocked song: number, title, singer,
// stars, favourite mark, best score, badge, preview/pause and play), SongUILock (a locked song
// with its two unlock offers), SongUIPopup (the song inside the unlocked popup) and
// SongUITextNotice (a notice row without behaviour).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "songs/song.h"
#include "songs/song_ui_resources.h"
#include "songs/tab_header.h"

namespace kelvora {

class SongUI : public engine::RecyclingCell {
 public:
  enum class SONG_STATE { New = 0, MostPlay = 1, JustUnlock = 2, None = 3 };

  // Set in the cell template.
  std::shared_ptr<SongUIResources> songResources;
  std::vector<engine::Ref<engine::GameObject>> Stars;
  engine::Ref<engine::GameObject> objState;
  engine::Ref<engine::GameObject> objNewState;
  engine::Ref<TabHeader> favoriteStar;
  engine::Ref<engine::Button> buttonMain;
  engine::Ref<engine::Button> buttonPreviewSong;
  engine::Ref<engine::Button> buttonPausePreviewSong;
  engine::Ref<engine::Button> buttonFavorite;
  engine::Ref<engine::Button> buttonPlay;  // may be absent
  engine::Ref<engine::Text> indexTxt;
  engine::Ref<engine::Text> songNameTxt;
  float songNameSize = 0;  // the title's size as built; 0: taken from the label at first use
  engine::Ref<engine::Text> singerTxt;  // may be absent
  engine::Ref<engine::Text> guildText;
  engine::Ref<engine::UiImage> stateImg;
  engine::Ref<engine::Text> stateLabel;  // optional: the badge's word
  engine::Ref<engine::UiImage> mainBackground;  // may be absent
  // Optional: opens the song's ranking panel.
  engine::Ref<engine::Button> buttonRanking;

  // Run time.
  int songIndex = 0;
  std::shared_ptr<SongUIModel> m_songCategory;
  std::shared_ptr<Song> m_songData;
  SONG_STATE m_songState = SONG_STATE::None;

  const std::shared_ptr<SongUIModel>& songCategory() const { return m_songCategory; }
  void songCategory(std::shared_ptr<SongUIModel> model);
  const std::shared_ptr<Song>& songData() const { return m_songData; }
  void songData(std::shared_ptr<Song> song);
  SONG_STATE songState() const { return m_songState; }
  void songState(SONG_STATE state);

  void SetInfo(int index, std::shared_ptr<Song> song);

  void Start() override { OnCellStart(); }
  // A refresh in place redraws the song but keeps the badge the list gave the row.
  void RefreshCellView() override {
    const SONG_STATE badge = m_songState;
    UpdateInfo();
    songState(badge);
  }

  // The start hook: wires the buttons.
  virtual void OnCellStart();
  virtual void UpdateBackground();
  virtual void UpdateAvatar() {}
  virtual void UpdateInfo();
  virtual void UpdateSongStatus();

  void StartPlaySong();
  void PlayPreviewSong(const std::string& songID);
  void OnPreviewClick();
  void OnPausePreviewClick();
  void OnFavoriteClick();
  void OnRankingClick();

 protected:
  void WireBaseButtons();
  // Shows the preview or the pause button for the song being previewed.
  void UpdatePreviewButtons();
};

class SongUILock : public SongUI {
 public:
  engine::Ref<engine::Button> buttonUnlockByWatchAds;
  engine::Ref<engine::Button> buttonUnlockByCoin;
  engine::Ref<engine::Text> numAdsRemainText;
  engine::Ref<engine::Text> coinNeedToUnlockText;

  void OnCellStart() override;
  void UpdateSongStatus() override;

  void OnUnlockByAdsClick();
  void OnUnlockByCoinClick();

  // Advertisements still to watch for `song` at the current unlock count.
  static int AdsLeftFor(const Song& song);

 private:
  // The outcomes act on the song the offer was made for: the cell may show another song by then.
  static void OnRewardedAdWatched(const std::shared_ptr<Song>& song, const engine::Ref<SongUILock>& cell);
  void UnlockByCoinConfirmed(const std::shared_ptr<Song>& song);
  static void UnlockSongNow(const std::shared_ptr<Song>& song);
  void RefreshIfShowing(const std::shared_ptr<Song>& song);
};

class SongUIPopup : public SongUI {
 public:
  engine::Ref<engine::UiImage> avatar;  // may be absent

  void OnCellStart() override;
  void UpdateAvatar() override;
  void UpdateBackground() override {}
  void UpdateInfo() override;
};

class SongUITextNotice : public SongUI {
 public:
  void OnCellStart() override {}
  void UpdateInfo() override {}
};

}  // namespace kelvora
