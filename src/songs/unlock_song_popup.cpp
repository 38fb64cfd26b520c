// SPDX-License-Identifier: MIT
// The song-unlocked window.
#include "songs/unlock_song_popup.h"

#include "audio/audio_manager2.h"

namespace kelvora {

void UnlockSongPopup::Initialize() {
  BasePopupWindow::Initialize();
  engine::Ref<UnlockSongPopup> self(this);
  if (engine::Button* b = playButton.get()) {
    b->onClick.AddListener([self] {
      if (self) self->OnPlayClick();
    });
  }
  for (engine::Button* b : {closeButton.get(), mask.get()}) {
    if (!b) continue;
    b->onClick.AddListener([self] {
      if (self) self->OnCloseClick();
    });
  }
}

void UnlockSongPopup::Show(std::shared_ptr<Song> song, std::function<void()> onClickPlay) {
  BasePopupWindow::Show();
  _OnClickPlay = std::move(onClickPlay);
  if (AudioManager2* audio = AudioManager2::Instance()) audio->PlaySFX("NewSongUnlock", "");
  if (SongUIPopup* cell = songUI.get()) {
    cell->m_songData = std::move(song);
    cell->UpdateInfo();
  }
}

void UnlockSongPopup::OnPlayClick() {
  // A copy: the callback changes scene, which may destroy this window while it runs.
  if (auto play = _OnClickPlay) play();
}

void UnlockSongPopup::OnCloseClick() { Hide(false); }

}  // namespace kelvora
