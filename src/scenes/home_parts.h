// SPDX-License-Identifier: MIT
// The parts the home scene is built from: its song cells and their pictures, the tabs, the
// song-unlocked popup, the ranking panel and the account panels.
#pragma once

#include <memory>
#include <string>

#include "engine/core/game_object.h"
#include "engine/ui/recycling_list.h"
#include "songs/song_ui_resources.h"

namespace kelvora {

class BannedPopup;
class GameUpdatePopup;
class LeaderBoardController;
class TabHeader;
class UserUpdateController;

namespace home {

using engine::Color;
using engine::RectTransform;
using engine::Transform;

inline constexpr Color kGold = Color::FromRGBA8(0xFF, 0xC8, 0x4A);
inline constexpr Color kHeart = Color::FromRGBA8(0xFF, 0x5A, 0x7A);
inline constexpr Color kGreen = Color::FromRGBA8(0x3D, 0xD6, 0x8C);

// ---- cells (home_cells.cpp) ----

// The pictures and fallback model every song cell shares.
std::shared_ptr<SongUIResources> MakeSongResources();
// A list cell made at run time gets its buttons' click sounds as the scene's own buttons do.
engine::RecyclingCell& WithButtonSounds(engine::RecyclingCell& cell);
// The home list's first row: the featured song on a big card with a vinyl.
engine::RecyclingCell& BuildFeaturedCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res);
engine::RecyclingCell& BuildSongCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res);
engine::RecyclingCell& BuildLockCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res);
engine::RecyclingCell& BuildNoticeCell(RectTransform& parent);
engine::RecyclingCell& BuildBlankCell(RectTransform& parent);
// The cross-promotion row, from the built-in resource; an empty row should the resource be
// without its cell.
engine::RecyclingCell& BuildOtherGamesCell(RectTransform& parent);
engine::RecyclingCell& BuildRankingRow(RectTransform& parent);

// ---- panels (home_panels.cpp) ----

// A tab: a lit pill when active, a dim label when not, both filling it; the caller places it.
TabHeader& MakeTab(const std::string& name, Transform* parent, const std::string& text);
// Tab `index` of `count` sharing `bar` equally inside its 6-unit rim, however wide the bar (a
// landscape window stretches it).
TabHeader& MakeSharedTab(const std::string& name, RectTransform& bar, const std::string& text, int index, int count);
engine::GameObject& BuildUnlockSongPopup(Transform* parent, const std::shared_ptr<SongUIResources>& res);
// The full-screen notices that cannot be closed.
GameUpdatePopup& BuildGameUpdatePopup(Transform* parent);
BannedPopup& BuildBannedPopup(Transform* parent);
// The nickname editor: a field filled with the player's default name, checked on OK.
UserUpdateController& BuildNicknamePanel(Transform* parent);
LeaderBoardController& BuildLeaderBoard(Transform* parent);

}  // namespace home

}  // namespace kelvora
