// SPDX-License-Identifier: MIT
// The song cells and their unlock offers.
#include "songs/song_ui.h"

#include <string>

#include "ads/ads_manager.h"
#include "audio/play_song.h"
#include "core/game_config.h"
#include "core/string_utils.h"
#include "engine/core/debug.h"
#include "online/gs_log.h"
#include "player/user_local_data.h"
#include "sdk/analytics/analytics.h"
#include "sdk/sdk_services.h"
#include "songs/home_main_controller.h"
#include "songs/songs_service.h"
#include "ui/common_popup_window.h"
#include "ui/common_ui_tools.h"
#include "ui/popup_window_manager.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

// Draws a song into a recycled list cell and carries out its buttons: play, preview, favourite,
// ranking and the two ways to unlock. Setting a song runs UpdateInfo, which looks up the artwork,
// fills the labels and ends with the badge cleared, so a badge has to be set after the song.
// Unlock offers go through a confirmation dialog and end in UnlockSongNow, which marks the song
// and tells the home scene. Downloads, dialogs and ads finish later, when the cell may be gone or
// show another song, so callbacks carry the song or its id and test their cell reference before
// using it.
constexpr const char* kSongUndefined = "Song :: undefined!!!";

// Without a toast manager the message is dropped silently.
void ShowToast(const std::string& text) {
  if (ToastManager* toasts = ToastManager::Instance()) toasts->showToast(text, false, nullptr);
}

std::string ReplaceArg(std::string text, int value) {
  const std::string token = "{0}";
  const std::string v = std::to_string(value);
  // The search resumes after the inserted number, so replaced text is not scanned again. "{0} of
  // {0}" with 12 becomes "12 of {0}", and the next search starts at 2 and finds the token at 6.
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + v.size())) {
    text.replace(at, token.size(), v);
  }
  return text;
}

sdk::Analytics* AnalyticsService() {
  sdk::SdkServices* services = sdk::SdkServices::Current();
  return services ? &services->analytics() : nullptr;
}

// The home scene's confirmation dialog: yes runs `onYes` after hiding it; no and the cross only
// hide it; the dimmed background takes no action.
void Confirm(const std::string& body, std::function<void()> onYes) {
  HomeMainController* home = HomeMainController::Instance.get();
  PopupWindowManager* popups = home ? home->GetPopupWindowManager() : nullptr;
  CommonPopupWindow* popup = popups ? popups->Get<CommonPopupWindow>() : nullptr;
  if (!popup) return;
  const GameConfig& config = *GameConfig::Instance();
  engine::Ref<CommonPopupWindow> ref(popup);
  auto hide = [ref] {
    if (ref) ref->Hide(false);
  };
  popup->Show(
      config.confirmPopupTilesString, body,
      [hide, onYes] {
        hide();
        if (onYes) onYes();
      },
      hide, nullptr, hide, config.buttonYesString, config.buttonNoString, true, true);
}

}  // namespace

// ---- SongUI ----

void SongUI::songCategory(std::shared_ptr<SongUIModel> model) {
  m_songCategory = std::move(model);
  UpdateAvatar();
  UpdateBackground();
}

void SongUI::songData(std::shared_ptr<Song> song) {
  m_songData = std::move(song);
  UpdateInfo();
}

void SongUI::songState(SONG_STATE state) {
  m_songState = state;
  // A recycled cell may still show the mark of its previous song, so it is switched off before the
  // state is applied.
  if (engine::GameObject* n = objNewState.get()) n->SetActive(false);
  engine::GameObject* badge = objState.get();
  switch (state) {
    case SONG_STATE::New:
      if (engine::GameObject* n = objNewState.get()) n->SetActive(true);
      if (badge) badge->SetActive(false);
      break;
    case SONG_STATE::MostPlay:
    case SONG_STATE::JustUnlock: {
      if (badge) badge->SetActive(true);
      // The enum value is the index into the sprite list: MostPlay uses entry 1 and JustUnlock
      // entry 2. If the list is too short the image keeps its sprite, while the label still
      // changes. Renumbering the enum would therefore change the pictures.
      const auto slot = static_cast<std::size_t>(state);
      if (engine::UiImage* img = stateImg.get(); img && songResources && slot < songResources->stateSpriteList.size()) {
        img->sprite = songResources->stateSpriteList[slot];
      }
      if (engine::Text* label = stateLabel.get()) label->text = state == SONG_STATE::MostPlay ? "HOT" : "UNLOCKED";
      break;
    }
    case SONG_STATE::None:
      if (badge) badge->SetActive(false);
      break;
  }
}

void SongUI::SetInfo(int index, std::shared_ptr<Song> song) {
  m_songData = std::move(song);
  // Set before UpdateInfo, because UpdateBackground picks the default picture by this index.
  songIndex = index;
  UpdateInfo();
  if (engine::Text* t = indexTxt.get()) t->text = std::to_string(index);
}

void SongUI::WireBaseButtons() {
  // The listeners hold a Ref rather than a bare `this` and test it on each click, so a click that
  // outlives the cell does nothing.
  engine::Ref<SongUI> self(this);
  if (engine::Button* b = buttonMain.get()) b->onClick.AddListener([] {});
  if (engine::Button* b = buttonPreviewSong.get()) {
    b->onClick.AddListener([self] {
      if (self) self->OnPreviewClick();
    });
  }
  if (engine::Button* b = buttonPausePreviewSong.get()) {
    b->onClick.AddListener([self] {
      if (self) self->OnPausePreviewClick();
    });
  }
  if (engine::Button* b = buttonFavorite.get()) {
    b->onClick.AddListener([self] {
      if (self) self->OnFavoriteClick();
    });
  }
  if (engine::Button* b = buttonPlay.get()) {
    b->onClick.AddListener([self] {
      if (self) self->StartPlaySong();
    });
  }
  if (engine::Button* b = buttonRanking.get()) {
    b->onClick.AddListener([self] {
      if (self) self->OnRankingClick();
    });
  }
}

void SongUI::OnCellStart() { WireBaseButtons(); }

void SongUI::UpdateBackground() {
  engine::UiImage* bg = mainBackground.get();
  if (!bg) return;
  // The song's own background wins. The default by row index is used only without one, and is
  // assigned only when its texture differs from the one shown.
  if (m_songCategory && m_songCategory->background) {
    bg->sprite = m_songCategory->background;
    return;
  }
  if (!songResources) return;
  const engine::Sprite* picture = songResources->GetDefaultBackground(songIndex);
  if (picture && bg->sprite.texture != picture->texture) bg->sprite = *picture;
}

void SongUI::UpdateInfo() {
  // Without a song the cell keeps what it last drew.
  if (!m_songData) return;
  const Song& song = *m_songData;
  m_songCategory = songResources ? songResources->GetSongUIModel(song.id, false) : nullptr;
  UpdateAvatar();
  UpdateBackground();
  SongsService& songs = *SongsService::Instance();
  const int stars = songs.getHighScoreStar(song.id);
  const bool favourite = songs.isFavoriteSong(song.id);
  if (engine::Text* t = songNameTxt.get()) {
    // The size is captured once, before the first fit, so every later title in this cell is fitted
    // from the same starting size and not from the result of an earlier fit.
    if (songNameSize <= 0) songNameSize = t->fontSize;
    CommonUITools::FitOneLine(*t, song.songName, songNameSize);
  }
  if (engine::Text* t = singerTxt.get()) t->text = song.singer;
  for (std::size_t i = 0; i < Stars.size(); ++i) {
    // With 2 stars earned and 3 star objects, objects 0 and 1 are on and 2 is off; the rest are
    // switched off explicitly because the cell is reused.
    if (engine::GameObject* star = Stars[i].get()) star->SetActive(static_cast<int>(i) < stars);
  }
  if (TabHeader* fav = favoriteStar.get()) fav->setActive(favourite);
  // Virtual: a locked cell fills in its unlock prices here instead of the best score.
  UpdateSongStatus();
  // Resets the badge left by the row's previous song. RefreshCellView saves the state beforehand
  // and puts it back afterwards for this reason.
  songState(SONG_STATE::None);
  UpdatePreviewButtons();
}

void SongUI::UpdatePreviewButtons() {
  if (!m_songData) return;
  const PlaySong* preview = PlaySong::Instance.get();
  // Without a player, or when it holds another song's id, the preview button is shown. The two
  // buttons are always set to opposite states.
  const bool previewing = preview && preview->songID == m_songData->id;
  if (engine::Button* b = buttonPreviewSong.get()) b->gameObject().SetActive(!previewing);
  if (engine::Button* b = buttonPausePreviewSong.get()) b->gameObject().SetActive(previewing);
}

void SongUI::UpdateSongStatus() {
  if (!m_songData) return;
  if (engine::Text* t = guildText.get()) {
    t->text = "Best: " + std::to_string(SongsService::Instance()->getHighScore(m_songData->id));
  }
}

void SongUI::StartPlaySong() {
  if (!m_songData) {
    engine::Debug::LogError(kSongUndefined);
    return;
  }
  // The callback takes a copy of the id and not the cell, so the game can start even if the cell
  // has since been reused or destroyed.
  const std::string id = m_songData->id;
  SongsService::Instance()->PrepareSongBeforePlay(*m_songData, [id] {
    // The files may arrive after the player left the home scene: then nothing starts.
    if (HomeMainController* home = HomeMainController::Instance.get()) home->loadNewGame(id);
  });
}

void SongUI::PlayPreviewSong(const std::string& songID) {
  if (engine::Button* b = buttonPreviewSong.get()) b->gameObject().SetActive(false);
  if (engine::Button* b = buttonPausePreviewSong.get()) b->gameObject().SetActive(true);
  if (PlaySong* preview = PlaySong::Instance.get()) preview->PlaySongByID(songID);
}

void SongUI::OnPreviewClick() {
  if (!m_songData) {
    engine::Debug::LogError(kSongUndefined);
    return;
  }
  engine::Ref<SongUI> self(this);
  const std::string id = m_songData->id;
  SongsService::Instance()->PrepareSongBeforePlay(*m_songData, [self, id] {
    // If the cell is gone when the files are ready, the preview does not start. If it merely shows
    // another song, the preview still plays, without touching its buttons.
    if (!self) return;
    // A recycled cell that shows another song by now leaves its buttons alone.
    if (self->m_songData && self->m_songData->id == id) {
      self->PlayPreviewSong(id);
    } else if (PlaySong* preview = PlaySong::Instance.get()) {
      preview->PlaySongByID(id);
    }
  });
}

void SongUI::OnPausePreviewClick() {
  if (engine::Button* b = buttonPreviewSong.get()) b->gameObject().SetActive(true);
  if (engine::Button* b = buttonPausePreviewSong.get()) b->gameObject().SetActive(false);
  if (PlaySong* preview = PlaySong::Instance.get()) preview->Pause();
}

void SongUI::OnFavoriteClick() {
  if (!m_songData) return;
  SongsService& songs = *SongsService::Instance();
  const std::string& id = m_songData->id;
  // Read before the change, since the star, the stored value and the choice of toast all derive
  // from the old state: a favourite is stored as 0 and gets the removal notice.
  const bool was = songs.isFavoriteSong(id);
  if (TabHeader* fav = favoriteStar.get()) fav->setActive(!was);
  songs.setFavoriteSong(id, was ? 0 : 1);
  const GameConfig& config = *GameConfig::Instance();
  ShowToast(was ? config.noticeRemoveFavoriteSong : config.noticeAddFavoriteSong);
}

void SongUI::OnRankingClick() {
  if (!m_songData) return;
  if (HomeMainController* home = HomeMainController::Instance.get()) home->ShowRanking(m_songData->id);
}

// ---- SongUILock ----

void SongUILock::OnCellStart() {
  WireBaseButtons();
  engine::Ref<SongUILock> self(this);
  if (engine::Button* b = buttonUnlockByWatchAds.get()) {
    b->onClick.AddListener([self] {
      if (self) self->OnUnlockByAdsClick();
    });
  }
  if (engine::Button* b = buttonUnlockByCoin.get()) {
    b->onClick.AddListener([self] {
      if (self) self->OnUnlockByCoinClick();
    });
  }
}

int SongUILock::AdsLeftFor(const Song& song) {
  if (song.unlock) return 0;
  SongsService& songs = *SongsService::Instance();
  const int n = songs.getTotalNumberSongUnlock();
  // The number needed depends on how many songs are unlocked in total, the number watched on this
  // song alone. If 3 are needed and 1 is counted, 2 are left.
  return songs.getNumberAdsNeedToUnLock(n) - songs.getNumberAdsOfSong(song.id);
}

void SongUILock::UpdateSongStatus() {
  if (!m_songData) return;
  SongsService& songs = *SongsService::Instance();
  const int adsLeft = AdsLeftFor(*m_songData);
  const int price = songs.GetNumberCoinNeedToUnlock(songs.getTotalNumberSongUnlock());
  if (engine::Text* coin = coinNeedToUnlockText.get()) {
    coin->text = std::to_string(price);
    if (engine::Text* ads = numAdsRemainText.get()) ads->text = "x" + std::to_string(adsLeft);
  }
  // Clears the label where the base class writes the best score.
  if (engine::Text* t = guildText.get()) t->text = "";
}

void SongUILock::OnUnlockByAdsClick() {
  if (!m_songData) return;
  // The shared pointer keeps the offered song alive through the dialog and the ad, whatever the
  // cell shows by then.
  const std::shared_ptr<Song> song = m_songData;
  const int adsLeft = AdsLeftFor(*song);
  engine::Ref<SongUILock> self(this);
  Confirm(ReplaceArg(GameConfig::Instance()->noticeUnlockByAds, adsLeft), [self, song] {
    AdsManager* ads = AdsManager::Instance();
    if (!ads) {
      ShowToast(GameConfig::Instance()->noticeNetworkError);
      return;
    }
    ads->ShowRewardedAd(
        // The cell may be gone (scene changed) or show another song when the ad closes: the
        // reward still belongs to the song of the offer.
        [self, song] { OnRewardedAdWatched(song, self); },
        [] { ShowToast(GameConfig::Instance()->noticeNetworkError); });
  });
}

// Counts one watched ad for the song, then either grants a single play or unlocks it for good. It
// is static, so the reward is given even when the cell no longer exists.
void SongUILock::OnRewardedAdWatched(const std::shared_ptr<Song>& song, const engine::Ref<SongUILock>& cell) {
  SongsService& songs = *SongsService::Instance();
  if (songs.isSongUnlock(song->id)) return;  // unlocked some other way meanwhile
  const int n = songs.getTotalNumberSongUnlock();
  const int before = songs.getNumberAdsOfSong(song->id);
  songs.setNumberAdsOfSong(song->id, before + 1);
  // Uses the count from before the increment, hence the extra 1. With 3 needed, a second ad gives
  // 3 - 1 - 1 = 1 and the song stays locked; the third gives 3 - 2 - 1 = 0 and falls through to
  // the unlock.
  if (songs.getNumberAdsNeedToUnLock(n) - before - 1 > 0) {
    if (cell) cell->RefreshIfShowing(song);
    // One play of the still-locked song as the reward for this advertisement.
    const std::string id = song->id;
    songs.PrepareSongBeforePlay(*song, [id] {
      if (HomeMainController* home = HomeMainController::Instance.get()) home->loadNewGame(id);
    });
    return;
  }
  UnlockSongNow(song);
  if (cell) cell->RefreshIfShowing(song);
}

void SongUILock::OnUnlockByCoinClick() {
  if (!m_songData) return;
  const std::shared_ptr<Song> song = m_songData;
  SongsService& songs = *SongsService::Instance();
  const int coins = UserLocalData::Instance()->PlayerCoin();
  // This price serves the first check and the text of the offer. The amount charged is read again
  // after the confirmation.
  const int price = songs.GetNumberCoinNeedToUnlock(songs.getTotalNumberSongUnlock());
  if (coins < price) {
    ShowToast(GameConfig::Instance()->noticeNotEnoughCoin);
    return;
  }
  engine::Ref<SongUILock> self(this);
  Confirm(ReplaceArg(GameConfig::Instance()->noticeUnlockByCoin, price), [self, song] {
    // Unlike the ad reward, this needs the cell: if it is gone at the confirmation, nothing is
    // charged and nothing is unlocked.
    if (SongUILock* cell = self.get()) cell->UnlockByCoinConfirmed(song);
  });
}

void SongUILock::UnlockByCoinConfirmed(const std::shared_ptr<Song>& song) {
  SongsService& songs = *SongsService::Instance();
  // A second confirmation of an offer already paid for charges nothing.
  if (songs.isSongUnlock(song->id)) return;
  UserLocalData& user = *UserLocalData::Instance();
  // Has to be read before UnlockSongNow, because the price follows the total number of unlocked
  // songs and this unlock is about to change it.
  const int price = songs.GetNumberCoinNeedToUnlock(songs.getTotalNumberSongUnlock());
  const int coins = user.PlayerCoin();
  // The price may have risen since the offer (another unlock in between): never go below zero.
  if (coins < price) {
    ShowToast(GameConfig::Instance()->noticeNotEnoughCoin);
    return;
  }
  // The check above keeps this at zero or more: 500 coins at a price of 200 leave 300. The
  // display, the coin log and the stored balance all take this one value.
  const int newCoins = coins - price;
  if (HomeMainController* home = HomeMainController::Instance.get()) home->UpdatePlayerCoin(newCoins, false);
  GSLogSystem* logs = GSLogSystem::Instance();
  if (GSLogPlayerCoin* coinLog = logs ? logs->GetLogController<GSLogPlayerCoin>() : nullptr) {
    coinLog->LogPlayerUseCoin(coins, newCoins, "Unlock " + song->id);
  }
  if (sdk::Analytics* analytics = AnalyticsService()) {
    analytics->AddResourceEvent(sdk::ResourceFlow::Sink, "Coin", price, "BonusCoin",
                                "UnlockSong" + StringUtils::ConvertStringToUnUnicode(song->id));
  }
  user.PlayerCoin(newCoins);
  UnlockSongNow(song);
  RefreshIfShowing(song);
}

void SongUILock::UnlockSongNow(const std::shared_ptr<Song>& song) {
  // Sets the flag on the shared Song object, so other holders of it see the unlock at once and
  // AdsLeftFor returns 0 for it. The service call records the unlock by id.
  song->unlock = true;
  SongsService::Instance()->UnlockSong(song->id);
  if (HomeMainController* home = HomeMainController::Instance.get()) {
    // The id is handed over before CheckAndShowUnlockSong is called. Without a home scene the song
    // is still unlocked, only nothing is announced or reloaded.
    home->unlockSongID = song->id;
    home->CheckAndShowUnlockSong();
    home->ReloadMainMenu();
  }
}

void SongUILock::RefreshIfShowing(const std::shared_ptr<Song>& song) {
  // Compares ids, not pointers, so another Song object with the same id counts as the same song.
  // Only the status texts are redrawn, which leaves the badge as it is.
  if (m_songData && m_songData->id == song->id) UpdateSongStatus();
}

// ---- SongUIPopup ----

void SongUIPopup::OnCellStart() {
  engine::Ref<SongUIPopup> self(this);
  if (engine::Button* b = buttonPlay.get()) {
    b->onClick.AddListener([self] {
      if (self) self->StartPlaySong();
    });
  }
}

void SongUIPopup::UpdateAvatar() {
  engine::UiImage* img = avatar.get();
  // Without a model the previous picture stays.
  if (img && m_songCategory) img->sprite = m_songCategory->discAvatar;
}

void SongUIPopup::UpdateInfo() {
  if (!m_songData) return;
  // Replaces the base version entirely: it asks for the model with `true` where list cells pass
  // `false`, and leaves stars, favourite mark, badge and preview buttons alone.
  m_songCategory = songResources ? songResources->GetSongUIModel(m_songData->id, true) : nullptr;
  UpdateAvatar();
  UpdateBackground();
  if (engine::Text* t = songNameTxt.get()) t->text = m_songData->songName;
  if (engine::Text* t = singerTxt.get()) t->text = m_songData->singer;
}

}  // namespace kelvora
