// SPDX-License-Identifier: MIT
// The home scene's tabs, popups and panels.
#include <string>
#include <utility>

#include "audio/button_sound.h"
#include "online/account_popups.h"
#include "online/gsm.h"
#include "online/leaderboard.h"
#include "scenes/home_parts.h"
#include "scenes/scene_kit.h"
#include "songs/song_ui.h"
#include "songs/tab_header.h"
#include "songs/unlock_song_popup.h"

namespace kelvora::home {

namespace {

using namespace scene_kit;

// The frame of a full-screen panel: `holder` fills its parent and carries `T`; what it shows lies
// in `container` (hidden until it opens): a backdrop of `backdropAlpha` and the window over it.
template <class T>
struct PanelFrame {
  // The members are references, so a frame can only be made with all four parts already built.
  // Callers unpack it with structured bindings, which name the parts by position: reordering these
  // members would silently swap backdrop and window.
  T& panel;
  GameObject& container;
  UiImage& backdrop;
  UiImage& window;
};

// Builds the hierarchy holder > Container > Backdrop, Window. The component T sits on the holder,
// so a caller can hide the container without switching off the object that carries T. The
// container comes back active; each builder here fills the window first and hides the container at
// the end.
template <class T>
PanelFrame<T> BuildPanelFrame(const std::string& name, Transform* parent, float backdropAlpha) {
  // Create functions hand back references to objects that live under their parent, so the frame
  // holds no ownership.
  GameObject& holder = GameObject::CreateUI(name, parent);
  Rt(holder).Stretch();
  auto& panel = holder.AddComponent<T>();
  GameObject& container = GameObject::CreateUI("Container", &holder.transform());
  Rt(container).Stretch();
  UiImage& backdrop =
      UiKit::CreateBackdrop("Backdrop", &container.transform(), UiPalette::backdrop.WithAlpha(backdropAlpha));
  UiImage& window = UiKit::CreatePanel("Window", &container.transform(), UiPalette::surface, UiMetrics::panelRadius);
  return {panel, container, backdrop, window};
}

// A full-screen panel that cannot be closed: title, message and one link button.
template <class T>
T& BuildAccountPanel(const std::string& name, engine::Transform* parent, const std::string& title,
                     const std::string& button) {
  auto [panel, root, backdrop, window] = BuildPanelFrame<T>(name, parent, 0.85f);
  window.rectTransform().sizeDelta = {560, 420};
  Label("Title", &window.transform(), title, UiType::title, UiPalette::textPrimary, TextAnchor::MiddleCenter, true,
        {0.5f, 1}, {0, -44}, {500, 48});
  // The message starts empty and is reached later through messageText. The insets keep it between
  // the title above and the button below, so a long message has the middle of the window to
  // itself.
  engine::Text& msg = UiKit::CreateLabel("Message", &window.transform(), "", UiType::body, UiPalette::textSecondary,
                                         TextAnchor::MiddleCenter);
  msg.rectTransform().Stretch(40, 130, 40, 110);
  engine::Button& link = PillButton("Button", &window.transform(), button, UiKit::ButtonKind::Primary, {0.5f, 0},
                                    {0, 40}, {320, 72});
  // The listener captures a Ref by value and tests it on each click, rather than holding the local
  // reference, so a click does nothing once the panel no longer exists.
  engine::Ref<T> ref(&panel);
  link.onClick.AddListener([ref] {
    if (ref) ref->onClick();
  });
  panel.container = &root;
  panel.messageText = &msg;
  // Hidden last, once the window is complete. The holder above it stays active, and showing the
  // panel means activating this container.
  root.SetActive(false);
  return panel;
}

}  // namespace

// Builds both looks of the tab with the same text, as siblings under one clickable root, and gives
// them to a TabHeader to switch between. No click listener is attached here: a caller fetches the
// Button from the tab's object and adds its own, as BuildLeaderBoard does.
TabHeader& MakeTab(const std::string& name, engine::Transform* parent, const std::string& text) {
  RectTransform& rt = UiKit::CreateRect(name, parent);
  UiImage& hit = rt.gameObject().AddComponent<UiImage>();
  // The image is fully transparent and exists to give the button an area to hit. It belongs to the
  // root, so that area stays the same whichever look is showing.
  hit.color = Color::clear();
  auto& button = rt.gameObject().AddComponent<engine::Button>();
  button.targetGraphic = &hit;
  // Makes a part as wide as its parent and 56 high, centred vertically. With anchors at 0 and 1,
  // sizeDelta.x is an addition to the parent's width, so 0 means an exact fit: in a 172-wide tab
  // the pill becomes 172 by 56.
  auto fill = [](engine::Component& c) {
    RectTransform& r = Rt(c.gameObject());
    r.anchorMin = {0, 0.5f};
    r.anchorMax = {1, 0.5f};
    r.anchoredPosition = {};
    r.sizeDelta = {0, 56};
  };
  // The zero width given here is meant for fill, which moves the anchors apart on the next line.
  // The radius 28 is half the height 56, which rounds the ends fully.
  UiImage& on = Shape("Active", &rt, UiPalette::accent, 28, {0.5f, 0.5f}, {}, {0, 56});
  fill(on);
  on.shadowBlur = 14;
  on.shadowColor = Color(0.9f, 0.35f, 0.05f, 0.35f);
  fill(Label("Text", &on.transform(), text, UiType::caption + 1, UiPalette::textOnAccent, TextAnchor::MiddleCenter,
             true, {0.5f, 0.5f}, {}, {0, 56}));
  // Alpha 0 leaves just the label visible when the tab is not lit. The label is a child of this
  // shape, so both are shown and hidden together.
  UiImage& off = Shape("InActive", &rt, Color(1, 1, 1, 0), 28, {0.5f, 0.5f}, {}, {0, 56});
  fill(off);
  fill(Label("Text", &off.transform(), text, UiType::caption + 1, UiPalette::textSecondary, TextAnchor::MiddleCenter,
             true, {0.5f, 0.5f}, {}, {0, 56}));
  auto& tab = rt.gameObject().AddComponent<TabHeader>();
  tab.objActive = &on.gameObject();
  tab.objInActive = &off.gameObject();
  return tab;
}

// Divides the bar by anchors instead of fixed widths, so the tabs follow the bar when it is
// resized. With bar width W, a tab is (W - 12) / count wide. count must be above zero and index
// must lie in 0 to count - 1, or the tab falls outside the bar.
TabHeader& MakeSharedTab(const std::string& name, RectTransform& bar, const std::string& text, int index,
                         int count) {
  TabHeader& tab = MakeTab(name, &bar, text);
  RectTransform& rt = Rt(tab.gameObject());
  constexpr float kRim = 6;
  // Converted to float first, since index / count on two ints would give 0 for each valid index.
  const float n = static_cast<float>(count);
  rt.anchorMin = {index / n, 0.5f};
  rt.anchorMax = {(index + 1) / n, 0.5f};
  // The offset below is worked out for the tab's centre, so the pivot has to be the centre too.
  rt.pivot = {0.5f, 0.5f};
  // Shifts the centre from the middle of its plain share to the middle of its share inside the
  // rim. For W = 540 and count = 3, tab 0 moves by 6 - 2 = +4, from 90 to 94, tab 1 by 0, and tab
  // 2 by 6 - 10 = -4, from 450 to 446.
  rt.anchoredPosition = {kRim - 2 * kRim * (index + 0.5f) / n, 0};
  // Takes both rims off the bar, spread evenly over the tabs. In the same example 180 - 4 = 176,
  // so tab 0 runs from 6 to 182 and tab 2 ends at 534, 6 short of the bar's end.
  rt.sizeDelta = {-2 * kRim / n, 56};
  return tab;
}

// Returns the root object, not the popup component, and leaves its active state as BuildPopupFrame
// set it. The buttons get no listeners here; they are handed to UnlockSongPopup as references.
GameObject& BuildUnlockSongPopup(engine::Transform* parent, const std::shared_ptr<SongUIResources>& res) {
  auto [root, popup, backdrop, mask] = BuildPopupFrame<UnlockSongPopup>("UnlockSongPopup", parent, true);
  RectTransform& wr = PopupWindow(&root.transform(), {560, 660});
  // Narrower than the window so it stays clear of the close button in the corner.
  Label("Title", &wr, "NEW SONG UNLOCKED!", UiType::title - 4, UiPalette::accent, TextAnchor::MiddleCenter, true,
        {0.5f, 1}, {0, -44}, {400, 48});
  // The song part covers the whole window but holds just the glow, picture and names. The play and
  // close buttons are created after it on the window itself, so that this stretched object does
  // not lie over them.
  GameObject& cellGo = GameObject::CreateUI("SongUIPopup", &wr);
  Rt(cellGo).Stretch();
  auto& cell = cellGo.AddComponent<SongUIPopup>();
  cell.songResources = res;
  // Made before the picture so that it lies behind it. Radius 130 is half of 260, giving a circle,
  // and it is 20 wider than the 240 picture.
  Shape("Glow", &cellGo.transform(), UiPalette::accentDim, 130, {0.5f, 1}, {0, -110}, {260, 260});
  RectTransform& avatarRt = UiKit::CreateRect("Avatar", &cellGo.transform());
  Place(avatarRt, {0.5f, 1}, {0, -120}, {240, 240});
  auto& avatar = avatarRt.gameObject().AddComponent<UiImage>();
  // A picture that is not square is fitted inside the 240 box without distortion.
  avatar.preserveAspect = true;
  avatar.raycastTarget = false;
  cell.avatar = &avatar;
  cell.songNameTxt = &Label("SongName", &cellGo.transform(), "", UiType::title, UiPalette::textPrimary,
                            TextAnchor::MiddleCenter, true, {0.5f, 0}, {0, 224}, {500, 46});
  cell.singerTxt = &Label("Singer", &cellGo.transform(), "", UiType::body, UiPalette::textSecondary,
                          TextAnchor::MiddleCenter, false, {0.5f, 0}, {0, 184}, {500, 32});
  engine::Button& play = PillButton("PlayButton", &wr, "PLAY NOW", UiKit::ButtonKind::Primary, {0.5f, 0}, {0, 52},
                                    {320, 76});
  engine::Button& close = IconButton("CloseButton", &wr, "×", UiPalette::surfaceRaised, UiPalette::textSecondary,
                                     {1, 1}, {-20, -20}, 52);
  popup.windowTransform = &wr;
  popup.windowBackImage = &backdrop;
  popup.songUI = &cell;
  popup.playButton = &play;
  popup.closeButton = &close;
  popup.mask = mask;
  return root;
}

// The template argument decides whose onClick the button runs and which component receives the
// container and message.
GameUpdatePopup& BuildGameUpdatePopup(Transform* parent) {
  return BuildAccountPanel<GameUpdatePopup>("GameUpdatePopup", parent, "Update available", "Update now");
}

BannedPopup& BuildBannedPopup(Transform* parent) {
  return BuildAccountPanel<BannedPopup>("BannedPopup", parent, "Account locked", "Contact support");
}

// Cancel hides the editor without calling UpdateUserName, so whatever was typed is not submitted.
UserUpdateController& BuildNicknamePanel(engine::Transform* parent) {
  auto [editor, root, backdrop, window] = BuildPanelFrame<UserUpdateController>("UserUpdateController", parent, 0.85f);
  window.rectTransform().sizeDelta = {560, 400};
  Label("Title", &window.transform(), "Your nickname", UiType::title, UiPalette::textPrimary, TextAnchor::MiddleCenter,
        true, {0.5f, 1}, {0, -44}, {500, 48});
  // This is a hint and sets no limit on the field. The same label is given to the editor as
  // messageText, so its wording can be replaced while the panel is open.
  engine::Text& msg = Label("Message", &window.transform(), "5 to 20 letters", UiType::caption,
                            UiPalette::textSecondary, TextAnchor::MiddleCenter, false, {0.5f, 1}, {0, -96}, {500, 32});
  engine::InputField& field = UiKit::CreateInputField("NameInput", &window.transform(), "Nickname");
  Place(Rt(field.gameObject()), {0.5f, 0.5f}, {0, 10}, {460, 72});
  // The two buttons are 160 wide at -90 and +90, which leaves 20 between them.
  engine::Button& ok = PillButton("OkButton", &window.transform(), "OK", UiKit::ButtonKind::Primary, {0.5f, 0},
                                  {-90, 40}, {160, 72});
  engine::Button& close = PillButton("CloseButton", &window.transform(), "Cancel", UiKit::ButtonKind::Ghost,
                                     {0.5f, 0}, {90, 40}, {160, 72});
  engine::Ref<UserUpdateController> ref(&editor);
  ok.onClick.AddListener([ref] {
    // The order of the test matters: the Ref is checked before the call, and Hide runs only when
    // UpdateUserName returns true. A refused name therefore leaves the editor open with the text
    // still in it.
    if (ref && ref->UpdateUserName()) ref->Hide();
  });
  close.onClick.AddListener([ref] {
    if (ref) ref->Hide();
  });
  editor.container = &root;
  editor.messageText = &msg;
  editor.inputField = &field;
  root.SetActive(false);
  return editor;
}

// Puts two components on the same holder: the controller, which the buttons call, and
// ListPlayerRanking, which owns the link to the scrolling list. Hiding the container does not
// deactivate either.
LeaderBoardController& BuildLeaderBoard(engine::Transform* parent) {
  auto [board, root, backdrop, window] = BuildPanelFrame<LeaderBoardController>("LeaderBoard", parent, 0.9f);
  GameObject& holder = board.gameObject();
  // Margins instead of a fixed size, so the list gains room on a taller screen.
  window.rectTransform().Stretch(24, 90, 24, 90);
  RectTransform& wr = window.rectTransform();
  Label("Kicker", &wr, "LEADERBOARD", UiType::caption, UiPalette::accent, TextAnchor::MiddleCenter, true, {0.5f, 1},
        {0, -34}, {400, 26});
  board.titleText = &Label("Title", &wr, "", UiType::title, UiPalette::textPrimary, TextAnchor::MiddleCenter, true,
                           {0.5f, 1}, {0, -66}, {480, 44});
  RectTransform& tabs = UiKit::CreateRect("Tabs", &wr);
  Place(tabs, {0.5f, 1}, {0, -130}, {540, 60});
  UiImage& track = tabs.gameObject().AddComponent<UiImage>();
  track.color = UiPalette::surfaceSunken;
  track.cornerRadius = 30;
  TabHeader& daily = MakeTab("Daily", &tabs, "Today");
  TabHeader& weekly = MakeTab("Weekly", &tabs, "This week");
  TabHeader& all = MakeTab("All", &tabs, "All time");
  // Three 172-wide tabs and four gaps of 6 fill the 540 track exactly: 3 * 172 + 4 * 6 = 540. The
  // step from one x to the next is 172 + 6 = 178. Changing the track's width means recomputing
  // these.
  const std::pair<TabHeader*, float> rangeTabs[] = {{&daily, 6}, {&weekly, 184}, {&all, 362}};
  for (const auto& [tab, x] : rangeTabs) Place(Rt(tab->gameObject()), {0, 0.5f}, {x, 0}, {172, 56});
  engine::RecyclingList& list = UiKit::CreateRecyclingList("List", &wr);
  Rt(list.gameObject()).Stretch(8, 24, 8, 210);
  auto& ranking = holder.AddComponent<ListPlayerRanking>();
  ranking.scroller = &list;
  // A name and a function that builds a row under a given parent, so rows can be created at run
  // time instead of being laid out here.
  ranking.playerRankingTemplate = {"PlayerRankingUI", [](RectTransform& p) -> engine::RecyclingCell& {
                                     return WithButtonSounds(BuildRankingRow(p));
                                   }};
  engine::Text& loading = Label("Loading", &wr, "Loading...", UiType::body, UiPalette::textSecondary,
                                TextAnchor::MiddleCenter, false, {0.5f, 0.5f}, {0, -40}, {520, 80});
  // Wrapping lets a message longer than the 520 width continue on a second line.
  loading.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  ranking.loadingText = &loading;
  engine::Button& close = IconButton("Close", &wr, "×", UiPalette::surfaceRaised, UiPalette::textSecondary, {1, 1},
                                     {-20, -20}, 52);
  engine::Ref<LeaderBoardController> ref(&board);
  close.onClick.AddListener([ref] {
    if (ref) ref->Hide();
  });
  // A second way to close: the backdrop itself becomes a button. Without a target graphic the
  // press has no image to tint, so the backdrop keeps its look.
  auto& mask = backdrop.gameObject().AddComponent<engine::Button>();
  mask.targetGraphic = nullptr;
  mask.onClick.AddListener([ref] {
    if (ref) ref->Hide();
  });
  const std::pair<TabHeader*, int> tabButtons[] = {{&daily, 0}, {&weekly, 1}, {&all, 2}};
  for (const auto& [tab, which] : tabButtons) {
    // The init-capture copies the number into the listener, since C++17 does not allow a
    // structured binding to be captured by name. The Ref is copied as well, as the locals are gone
    // when a click arrives.
    tab->gameObject().GetComponent<engine::Button>()->onClick.AddListener([ref, which = which] {
      LeaderBoardController* b = ref.get();
      if (!b) return;
      if (which == 0) b->ShowListPlayerRankingDaily(false);
      if (which == 1) b->ShowListPlayerRankingWeekly(false);
      if (which == 2) b->ShowListPlayerRankingAll(false);
    });
  }
  // The lit tab at the start is "All time". Setting the flag directly calls none of the Show
  // methods, so no ranking is asked for while the scene is being built.
  all.active = true;
  board.container = &root;
  board.listPlayerRanking = &ranking;
  // The same label as ranking.loadingText, so the controller and the list write to one place.
  board.loadingText = &loading;
  board.dailyRankingBtn = &daily;
  board.weeklyRankingBtn = &weekly;
  board.allRankingBtn = &all;
  root.SetActive(false);
  return board;
}

}  // namespace kelvora::home
