// SPDX-License-Identifier: MIT
// UnlockSongPopup: the "song unlocked" window — the song with its singer's picture and a play
// button that hands it to the game.
#pragma once

#include <functional>
#include <memory>

#include "engine/core/object.h"
#include "engine/ui/selectable.h"
#include "songs/song.h"
#include "songs/song_ui.h"
#include "ui/base_popup_window.h"

namespace kelvora {

class UnlockSongPopup : public BasePopupWindow {
 public:
  engine::Ref<SongUIPopup> songUI;
  engine::Ref<engine::Button> playButton;
  engine::Ref<engine::Button> closeButton;
  engine::Ref<engine::Button> mask;
  std::function<void()> _OnClickPlay;

  void Initialize() override;
  using BasePopupWindow::Show;
  void Show(std::shared_ptr<Song> song, std::function<void()> onClickPlay);
  void OnPlayClick();
  void OnCloseClick();
};

}  // namespace kelvora
