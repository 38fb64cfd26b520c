// SPDX-License-Identifier: MIT
// The home scene's builder: one function per panel of the screen, and the wiring of every
// reference to its controller. The cells and popups it lays out are in home_cells.cpp and
// home_panels.cpp.
#include "scenes/scene_home.h"

#include <memory>
#include <string>

#include "audio/button_sound.h"
#include "audio/play_song.h"
#include "core/game_config.h"
#include "core/scene_loading.h"
#include "engine/core/game_object.h"
#include "engine/resources/resources.h"
#include "engine/ui/animator.h"
#include "online/account_popups.h"
#include "online/gsm.h"
#include "online/leaderboard.h"
#include "scenes/ads_resources.h"
#include "scenes/home_parts.h"
#include "scenes/home_settings_screen.h"
#include "scenes/loading_overlays.h"
#include "scenes/scene_kit.h"
#include "scenes/ui_resources.h"
#include "songs/home_main_controller.h"
#include "songs/home_ui.h"
#include "songs/list_song_controller.h"
#include "songs/tab_header.h"
#include "ui/popup_window_manager.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

using namespace scene_kit;
using home::kGold;

// The views start at 112 + 76 + 8 = 196 units below the top. The tab bar starts at 112 and is 64
// high, so it ends at 176 and leaves 20 units free above the views. Change these heights together
// with the bar's own 64.
constexpr float kTopBarHeight = 112;
constexpr float kTabBarHeight = 76;
// Where the tab views begin, below the top bar and the tabs.
constexpr float kViewsTop = kTopBarHeight + kTabBarHeight + 8;

// Shows its picture only while its label is shown (the list controller shows and hides the label).
class StatusPill final : public engine::Component {
 public:
  // Set by BuildSongView once the component is on the pill. A null label counts as hidden.
  engine::Ref<engine::Text> label;
  // Switches the image, not the pill's object: the label is a child of the pill, so deactivating
  // the object would hide the label too, whatever its own state. For the same reason it reads
  // activeSelf, the flag set on the label itself.
  void LateUpdate() override {
    engine::Text* text = label.get();
    if (auto* image = gameObject().GetComponent<UiImage>()) image->SetEnabled(text && text->gameObject().activeSelf());
  }
};

// ---- top bar: the name, the nickname button and the coins ----

struct TopBar {
  // BuildPanels puts the settings on this bar, and the controller gets the bar's object as
  // mainMenu.
  RectTransform* bar = nullptr;
  // Does nothing until BuildPanels adds its listener, because the editor it opens is built after
  // the bar.
  engine::Button* nickname = nullptr;
  GameObject* coinPill = nullptr;
  engine::Text* coins = nullptr;
  engine::Animator* coinAnim = nullptr;
};

// Builds the bar across the full width of `root`, hanging from its top edge, and returns the parts
// that later steps wire up. The pointers in the result don't own what they point at.
TopBar BuildTopBar(Transform* root) {
  RectTransform& top = UiKit::CreateRect("MainMenu", root);
  top.anchorMin = {0, 1};
  top.anchorMax = {1, 1};
  top.pivot = {0.5f, 1};
  top.sizeDelta = {0, kTopBarHeight};
  // The ball takes 40 units from the gutter on, so a left offset of gutter + 52 leaves 12 units
  // between it and the name.
  Label("Logo", &top, "KELVORA", UiType::title, UiPalette::textPrimary, TextAnchor::MiddleLeft, true, {0, 0.5f},
        {UiMetrics::gutter + 52, -4}, {300, 48});
  // A radius of 20 on a 40 x 40 box makes a circle. The two crossed bars below, 40 x 3 and 3 x 40,
  // are its seams.
  UiImage& ball = Shape("Ball", &top, UiPalette::accent, 20, {0, 0.5f}, {UiMetrics::gutter, -4}, {40, 40});
  ball.shadowBlur = 14;
  ball.shadowColor = Color(0.9f, 0.35f, 0.05f, 0.45f);
  Shape("Seam", &ball.transform(), Color(0, 0, 0, 0.35f), 1, {0.5f, 0.5f}, {}, {40, 3});
  Shape("Seam2", &ball.transform(), Color(0, 0, 0, 0.35f), 1, {0.5f, 0.5f}, {}, {3, 40});
  UiImage& coinPill = UiKit::CreatePanel("StarMenu", &top, UiPalette::surfaceSunken, 26, false);
  // The pill's radius of 26 is half of this height of 52, which gives it round ends.
  Place(coinPill.rectTransform(), {1, 0.5f}, {-UiMetrics::gutter, -4}, {150, 52});
  coinPill.outlineWidth = 1.5f;
  coinPill.outlineColor = Color(1, 1, 1, 0.1f);
  // The nickname editor opens from here.
  engine::Button& nicknameButton = IconButton("NicknameButton", &top, "@", UiPalette::surfaceSunken,
                                              UiPalette::textSecondary, {1, 0.5f}, {-UiMetrics::gutter - 168, -4}, 52);
  // The coin covers 12 to 42 units from the pill's left edge. The number's box is 90 wide and ends
  // 18 before the right edge of the 150-wide pill, so it starts at 150 - 18 - 90 = 42, just where
  // the coin ends.
  UiImage& coinDot = Shape("Coin", &coinPill.transform(), kGold, 15, {0, 0.5f}, {12, 0}, {30, 30});
  coinDot.outlineWidth = 4;
  coinDot.outlineColor = Color::FromRGBA8(0xE0, 0x9A, 0x20);
  engine::Text& coins = Label("Coins", &coinPill.transform(), "0", UiType::heading, UiPalette::textPrimary,
                              TextAnchor::MiddleRight, true, {1, 0.5f}, {-18, 0}, {90, 40});
  auto& coinAnim = coins.gameObject().AddComponent<engine::Animator>();
  // A clip without tracks: in this state the number is left as it is.
  engine::AnimationClip idle{"Idle", 0.1f, false, {}, {}};
  // Grows the number to 1.35 times its size in 0.12 s and brings it back to 1 at 0.4 s. The last
  // key has to be 1, or the number would be left at another size when the clip ends.
  engine::AnimationClip pop{"ScoreAnimation", 0.4f, false,
                            {engine::AnimationTrack::ScaleXY("", {{0, 1}, {0.12f, 1.35f}, {0.4f, 1}})}, {}};
  coinAnim.states = {idle, pop};
  // States are named by string, so this must match the name given to `idle` above.
  coinAnim.defaultState = "Idle";
  // The values follow the field order of TopBar; keep the two in step.
  return {&top, &nicknameButton, &coinPill.gameObject(), &coins, &coinAnim};
}

// ---- tabs ----

struct Tabs {
  // All four fields have the same type, so a swapped pair would still compile and send a tab to
  // the wrong controller field.
  TabHeader* home = nullptr;
  TabHeader* all = nullptr;
  TabHeader* favorite = nullptr;
  TabHeader* chart = nullptr;
};

// Lays out the track and its four tabs. Each tab is given its index, 0 to 3, and the count of 4,
// so adding a tab means changing the count in every call.
Tabs BuildTabBar(Transform* root, const GameConfig& config) {
  RectTransform& tabBar = UiKit::CreateRect("Tabs", root);
  tabBar.anchorMin = {0, 1};
  tabBar.anchorMax = {1, 1};
  tabBar.pivot = {0.5f, 1};
  tabBar.anchoredPosition = {0, -kTopBarHeight};
  // The anchors span the parent's width and sizeDelta is added to that span, so minus two gutters
  // leaves one free on each side. With a gutter of 24, a parent 720 wide would give a bar of 672.
  tabBar.sizeDelta = {-2 * UiMetrics::gutter, 64};
  UiImage& tabTrack = tabBar.gameObject().AddComponent<UiImage>();
  tabTrack.color = UiPalette::surfaceSunken;
  tabTrack.cornerRadius = 32;
  tabTrack.outlineWidth = 1.5f;
  tabTrack.outlineColor = Color(1, 1, 1, 0.06f);
  TabHeader& tabHome = home::MakeSharedTab("TabHome", tabBar, "Home", 0, 4);
  TabHeader& tabAll =
      home::MakeSharedTab("TabAllSongs", tabBar, config.GetGameString(GameConfig::GAME_STRING::TAB_ALL_SONG), 1, 4);
  TabHeader& tabFav =
      home::MakeSharedTab("TabFavorite", tabBar, config.GetGameString(GameConfig::GAME_STRING::TAB_FAVORITE), 2, 4);
  TabHeader& tabChart = home::MakeSharedTab("TabChart", tabBar, "Chart", 3, 4);
  return {&tabHome, &tabAll, &tabFav, &tabChart};
}

// ---- the home view: the featured card and the song rows ----

HomeUI& BuildHomeView(Transform* root, const std::shared_ptr<SongUIResources>& res) {
  using namespace home;
  RectTransform& homeView = UiKit::CreateStretched("HomeView", root);
  homeView.Stretch(0, 0, 0, kViewsTop);
  engine::RecyclingList& homeList = UiKit::CreateRecyclingList("HomeList", &homeView);
  Rt(homeList.gameObject()).Stretch();
  homeList.paddingBottom = 40;
  auto& homeUI = homeView.gameObject().AddComponent<HomeUI>();
  // The templates below pair a name with a factory that the list can call long after this function
  // has returned. The factories therefore capture `res` by value: each copy of the shared pointer
  // keeps the resources alive after BuildHome drops its own.
  homeUI.scroller = &homeList;
  // RegisterSceneHome adds button sounds once, right after the build. Cells that a factory makes
  // later get theirs here, through WithButtonSounds.
  homeUI.mainSongTemplate = {"MainSong", [res](RectTransform& p) -> engine::RecyclingCell& { return WithButtonSounds(BuildFeaturedCell(p, res)); }};
  homeUI.songTemplate = {"SongUI", [res](RectTransform& p) -> engine::RecyclingCell& { return WithButtonSounds(BuildSongCell(p, res)); }};
  homeUI.songLockTemplate = {"SongUILock", [res](RectTransform& p) -> engine::RecyclingCell& { return WithButtonSounds(BuildLockCell(p, res)); }};
  // Named by the same constant that BuildHome checks in the resource store. This cell needs no
  // song resources, so nothing is captured.
  homeUI.otherGameTemplate = {kOtherGamesAdsResource, [](RectTransform& p) -> engine::RecyclingCell& {
                                 return WithButtonSounds(BuildOtherGamesCell(p));
                               }};
  homeUI.blankTemplate = {"Blank", [](RectTransform& p) -> engine::RecyclingCell& { return BuildBlankCell(p); }};
  return homeUI;
}

// ---- the song view: search bar, notices, list and slider ----

struct SearchBar {
  // The controller gets this object as searchComponent, so it can treat the field, button and
  // toggles as one.
  RectTransform* root = nullptr;
  engine::InputField* field = nullptr;
  engine::Button* button = nullptr;
  engine::Toggle* bySong = nullptr;
  engine::Toggle* bySinger = nullptr;
};

// The bar is 116 high: 60 for the field and button at the top, 44 for the toggles at the bottom
// and 12 between them. BuildSongView starts its list at 128, which depends on this height.
SearchBar BuildSearchBar(RectTransform& view, const GameConfig& config) {
  RectTransform& search = UiKit::CreateRect("Search", &view);
  search.anchorMin = {0, 1};
  search.anchorMax = {1, 1};
  search.pivot = {0.5f, 1};
  search.sizeDelta = {-2 * UiMetrics::gutter, 116};
  engine::InputField& field = UiKit::CreateInputField("SearchInput", &search, config.GetGameString(GameConfig::GAME_STRING::FIND_SONG));
  Place(Rt(field.gameObject()), {0, 1}, {0, 0}, {440, 60});
  field.characterLimit = 64;
  engine::Button& searchButton =
      PillButton("SearchButton", &search, "Search", UiKit::ButtonKind::Primary, {1, 1}, {0, 0}, {136, 60});
  // Both toggles start on. They are 220 wide and the second starts at 250, which leaves 30 units
  // between them.
  engine::Toggle& bySong = UiKit::CreateToggle("ToggleSong", &search, "Title", true);
  Place(Rt(bySong.gameObject()), {0, 0}, {0, 0}, {220, 44});
  engine::Toggle& bySinger = UiKit::CreateToggle("ToggleSinger", &search, "Singer", true);
  Place(Rt(bySinger.gameObject()), {0, 0}, {250, 0}, {220, 44});
  return {&search, &field, &searchButton, &bySong, &bySinger};
}

// A thin scroll bar on the right edge: no fill, a faint track and a small handle.
engine::Slider& BuildListSlider(RectTransform& view) {
  // Starts from the kit's standard slider and restyles its parts in place, so the names looked for
  // below must match those the kit gives its children.
  engine::Slider& slider = UiKit::CreateSlider("VerticalSlider", &view, 1);
  slider.direction = engine::Slider::Direction::BottomToTop;
  RectTransform& sr = Rt(slider.gameObject());
  sr.anchorMin = {1, 0};
  sr.anchorMax = {1, 1};
  sr.pivot = {1, 0.5f};
  sr.anchoredPosition = {-4, -60};
  // The slider is 200 units shorter than the view, 100 at each end, and the shift of -60 moves it
  // down. That leaves 160 free at the top, clear of the 116-high search bar, and 40 at the bottom.
  sr.sizeDelta = {14, -200};
  for (engine::Transform* child : slider.transform().children()) {
    auto* c = dynamic_cast<RectTransform*>(child);
    // Children without a RectTransform have no anchors to set and are skipped.
    if (!c) continue;
    if (c->gameObject().name == "Track") {
      c->anchorMin = {0.5f, 0};
      c->anchorMax = {0.5f, 1};
      c->sizeDelta = {4, 0};
      // The image is used without a check, so the kit's track must carry one.
      c->gameObject().GetComponent<UiImage>()->color = Color(1, 1, 1, 0.06f);
    } else if (c->gameObject().name == "Fill Area") {
      // Hidden rather than destroyed, so the list of children doesn't change while the loop walks
      // it.
      c->gameObject().SetActive(false);
    }
  }
  if (engine::RectTransform* handle = slider.handleRect.get()) {
    handle->sizeDelta = {0, 56};
    if (auto* img = handle->gameObject().GetComponent<UiImage>()) {
      img->color = Color(1, 1, 1, 0.28f);
      img->cornerRadius = 5;
      img->shadowBlur = 0;
    }
  }
  return slider;
}

// Builds the view and the controller that runs it. `homeUI` must come from BuildHomeView first,
// because its song templates are taken over here.
ListSongController& BuildSongView(Transform* root, const HomeUI& homeUI, const GameConfig& config) {
  RectTransform& allView = UiKit::CreateStretched("AllSongView", root);
  allView.Stretch(0, 0, 0, kViewsTop);
  SearchBar bar = BuildSearchBar(allView, config);
  engine::Text& listText = Label("ListSongText", &allView, "", UiType::body, UiPalette::textSecondary,
                                 TextAnchor::MiddleCenter, true, {0.5f, 1}, {0, -20}, {560, 40});
  engine::RecyclingList& songList = UiKit::CreateRecyclingList("SongList", &allView);
  // The list starts below the 116-high search bar with a gap of 12.
  Rt(songList.gameObject()).Stretch(0, 0, 0, 128);
  songList.paddingBottom = 40;
  // The status line sits on a pill above the list: the chart view shows it over the rows.
  UiImage& statusPill = Shape("ListSongStatusPill", &allView, UiPalette::surfaceSunken, 40,
                              {0.5f, 0.5f}, {0, 0}, {580, 96});
  statusPill.outlineWidth = 1.5f;
  statusPill.outlineColor = Color(1, 1, 1, 0.1f);
  engine::Text& listStatus = Label("ListSongStatus", &statusPill.transform(), "", UiType::body,
                                   UiPalette::textSecondary, TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {0, 0},
                                   {540, 80});
  // Label lets long text run past its box. The status may need more than one line, so wrapping is
  // turned back on and the text breaks at the box's width of 540.
  listStatus.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  statusPill.gameObject().AddComponent<StatusPill>().label = &listStatus;
  engine::Slider& slider = BuildListSlider(allView);
  auto& listCtl = allView.gameObject().AddComponent<ListSongController>();
  listCtl.scroller = &songList;
  // The same factories as in the home list, so a song row is built the same way, from the same
  // resources, in both.
  listCtl.songTemplate = homeUI.songTemplate;
  listCtl.songTemplateLock = homeUI.songLockTemplate;
  listCtl.textNoticeSongTemplate = {"SongUITextNotice",
                                    [](RectTransform& p) -> engine::RecyclingCell& { return home::BuildNoticeCell(p); }};
  listCtl.verticalSlider = &slider;
  listCtl.searchInputField = bar.field;
  listCtl.toggleSearchSong = bar.bySong;
  listCtl.toggleSearchSinger = bar.bySinger;
  listCtl.searchComponent = &bar.root->gameObject();
  listCtl.listSongText = &listText;
  listCtl.listSongStatus = &listStatus;
  // The listeners below hold this Ref by value and test it on every call, so an event that arrives
  // after the controller is gone does nothing.
  engine::Ref<ListSongController> listRef(&listCtl);
  bar.button->onClick.AddListener([listRef] {
    if (listRef) listRef->searchSong();
  });
  // Ending an edit runs the same search as the button, while each change of the text goes to
  // searchSongValueChange instead.
  bar.field->onEndEdit.AddListener([listRef](const std::string&) {
    if (listRef) listRef->searchSong();
  });
  bar.field->onValueChanged.AddListener([listRef](const std::string&) {
    if (listRef) listRef->searchSongValueChange();
  });
  // The new state is not passed on: the controller holds both toggles and can read them itself.
  bar.bySong->onValueChanged.AddListener([listRef](bool) {
    if (listRef) listRef->onToggleSearchBySongName();
  });
  bar.bySinger->onValueChanged.AddListener([listRef](bool) {
    if (listRef) listRef->onToggleSearchBySinger();
  });
  return listCtl;
}

// ---- overlays: panels, popups and toasts, each on its own canvas above the screen ----

struct Panels {
  // Only what HomeMainController needs is returned; the update and banned popups and the nickname
  // editor stay out of it.
  LeaderBoardController* board = nullptr;
  HomeSettings* settings = nullptr;
};

// Needs the finished top bar: the settings are attached to it, and its nickname button gets its
// listener here.
Panels BuildPanels(const TopBar& top) {
  using namespace home;
  // Sorting orders decide what covers what: the screen is at 0, these panels at 5, popups at 10
  // and toasts at 20.
  engine::Canvas& panelCanvas = ScaledCanvas("PanelCanvas", 5);
  LeaderBoardController& board = BuildLeaderBoard(&panelCanvas.transform());
  HomeSettings& settings = BuildHomeSettings(*top.bar, {-UiMetrics::gutter - 150 - 12, -4}, panelCanvas.transform());
  BuildGameUpdatePopup(&panelCanvas.transform());
  BuildBannedPopup(&panelCanvas.transform());
  engine::Ref<UserUpdateController> nickname(&BuildNicknamePanel(&panelCanvas.transform()));
  top.nickname->onClick.AddListener([nickname] {
    // Looked up on each tap rather than once at build time, so the editor opens with the player ID
    // of that moment. Without a GSM it opens with an empty ID.
    GSM* gsm = engine::FindObjectOfType<GSM>();
    if (UserUpdateController* editor = nickname.get()) editor->Show(gsm ? gsm->playerID : std::string());
  });
  return {&board, &settings};
}

// Returns the manager still without its sceneController, which BuildHome sets once the controller
// exists.
PopupWindowManager& BuildPopupsAndToasts(const std::shared_ptr<SongUIResources>& res) {
  engine::Canvas& popupCanvas = ScaledCanvas("PopupCanvas", 10);
  auto& popups = GameObject::Create("PopupWindowManager").AddComponent<PopupWindowManager>();
  // The manager sits on an object of its own, so it needs to be told which canvas its windows
  // belong under.
  popups.popupWindownParentTransform = &popupCanvas.transform();
  // This window is named by its resource, while the unlock popup below has a factory because it
  // needs the shared song resources.
  popups.popupWindowTemplateList.push_back(UITemplate::FromResource(kCommonPopupWindowResource));
  popups.popupWindowTemplateList.push_back(
      {"UnlockSongPopup", [res](engine::Transform* parent) -> GameObject& { return home::BuildUnlockSongPopup(parent, res); }});
  engine::Canvas& toastCanvas = ScaledCanvas("ToastCanvas", 20);
  UiKit::CreateStretched("ToastHolder", &toastCanvas.transform()).gameObject().AddComponent<ToastHolder>();
  return popups;
}

// ---- the scene ----

void BuildHome(engine::Scene&) {
  engine::ResourceStore& store = engine::Resources::Store();
  // One prefab stands for its whole group: if it is in the store, the group counts as registered,
  // and building the scene again doesn't register it twice.
  if (!store.HasPrefab(kToastPrefabResource)) RegisterUiResources(store);
  if (!store.HasPrefab(kSceneLoadingCanvasResource)) RegisterLoadingOverlays(store);
  if (!store.HasPrefab(kOtherGamesAdsResource)) RegisterAdsResources(store);
  // Dereferenced without a check, so the game config must exist before this scene is built.
  const GameConfig& config = *GameConfig::Instance();
  // One set serves the song cells of both lists and the unlock popup. It lives until the last
  // factory holding it is gone.
  auto res = home::MakeSongResources();

  engine::Canvas& canvas = ScaledCanvas("HomeCanvas", 0);
  Transform* root = &canvas.transform();
  auto& bg = UiKit::CreateBackdrop("Background", root, UiPalette::backgroundTop);
  bg.gradientBottom = UiPalette::backgroundBottom;
  bg.raycastTarget = false;

  // The order of these calls matters: the song view takes templates from the home view, and the
  // panels need the top bar.
  const TopBar top = BuildTopBar(root);
  const Tabs tabs = BuildTabBar(root, config);
  HomeUI& homeUI = BuildHomeView(root, res);
  ListSongController& songs = BuildSongView(root, homeUI, config);
  RectTransform& chartView = UiKit::CreateStretched("ChartView", root);
  chartView.Stretch(0, 0, 0, kViewsTop);
  // The chart view starts hidden and empty; the home and song views are left active here.
  chartView.gameObject().SetActive(false);
  const Panels panels = BuildPanels(top);
  PopupWindowManager& popups = BuildPopupsAndToasts(res);
  GameObject::Create("PlaySong").AddComponent<PlaySong>();

  // Added after all the parts exist. The lines below fill its references from what the builders
  // returned.
  auto& controller = canvas.gameObject().AddComponent<HomeMainController>();
  controller.popupWindowManager = &popups;
  controller.settings = panels.settings;
  // The manager and the controller point at each other, so this link can only be made once both
  // exist.
  popups.sceneController = &controller;
  controller.playerCoinText = top.coins;
  controller.playerCoinAnim = top.coinAnim;
  controller.mainMenu = &top.bar->gameObject();
  controller.starMenu = top.coinPill;
  // The home and song views go in twice: here as objects, and further down as the components that
  // sit on those same objects.
  controller.homeView = &homeUI.gameObject();
  controller.allSongView = &songs.gameObject();
  controller.chartView = &chartView.gameObject();
  controller.tabHome = tabs.home;
  controller.tabAllSongs = tabs.all;
  controller.tabFavoriteSongs = tabs.favorite;
  controller.tabChart = tabs.chart;
  controller.listSongController = &songs;
  controller.homeUI = &homeUI;
  controller.leaderBoard = panels.board;
}

}  // namespace

// Only stores the builder; nothing is created until the scene manager runs it. The name check
// makes repeated calls harmless to an earlier registration.
void RegisterSceneHome(engine::SceneManager& scenes) {
  if (!scenes.IsRegistered(kSceneHomeName)) {
    scenes.Register(kSceneHomeName, [](engine::Scene& scene) {
      // The scene has to be built before the sounds are added, as there would be no buttons to add
      // them to otherwise.
      BuildHome(scene);
      AddButtonSounds(scene);
    });
  }
}

}  // namespace kelvora
