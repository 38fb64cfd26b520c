// SPDX-License-Identifier: MIT
// Builder and the small components of the "UIGallery" scene.
#include "scenes/ui_gallery.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/scene_controller_base.h"
#include "engine/core/game_object.h"
#include "engine/resources/resources.h"
#include "engine/ui/kit.h"
#include "scenes/procedural_art.h"
#include "scenes/scene_kit.h"
#include "scenes/ui_resources.h"
#include "ui/common_popup_window.h"
#include "ui/popup_window_manager.h"
#include "ui/time_count_down.h"
#include "ui/toast.h"
#include "ui/touch_guard_manager.h"

namespace kelvora {

namespace {

using namespace scene_kit;
using engine::Ref;

// Builds a demo screen of interface widgets and runs it with a controller that needs no input to
// keep it busy. BuildGallery lays out three canvases and, at its end, hands the list, countdown
// and ring to GalleryController, which uses them from Start and Update. Start makes the controller
// the list's delegate and reloads it; the list then asks for cells, and each one fills itself from
// its row number. Update moves the ring, raises toasts on a timer and opens the dialog once.
// Widget listeners reach the controller through a Ref that they test first.
constexpr std::array<const char*, 12> kTitles = {
    "Nắng ấm xa dần",    "Hẹn ước mùa thu",  "Đêm trăng sân bóng", "Giấc mơ bay cao",
    "Cơn mưa ngang qua", "Phố cũ người xưa", "Vì sao lấp lánh",    "Điệu nhảy đường phố",
    "Bước chân tự do",   "Khúc ca tuổi trẻ", "Midnight Rebound",   "Golden Hoop",
};
constexpr std::array<const char*, 8> kSingers = {
    "Lê Thảo Vy", "Trần Quốc Bảo", "Nguyễn Hải Đăng", "Phạm Ngọc Ánh",
    "Đỗ Minh Khuê", "Vũ Hoàng Yến", "Bùi Tiến Dũng", "The Night Court",
};


// Shows one song row. Every value is computed from dataIndex, so a reused cell needs only a new
// index and a call to RefreshCellView, and the same row looks the same each time it scrolls back.
class GalleryCell final : public engine::RecyclingCell {
 public:
  Ref<engine::Text> rank, title, subtitle, stars;
  Ref<engine::UiImage> progress;
  // Counts every call of RefreshCellView, including those that return early for a negative index.
  int refreshes = 0;

  void RefreshCellView() override {
    ++refreshes;
    const int row = dataIndex;
    // A negative index means no row, and the cell keeps the texts it had.
    if (row < 0) return;
    // Ranks start at 1 and are padded to at least three digits: row 0 gives 001, row 999 gives
    // 1000.
    if (rank) rank->text = fmt::format("{:03}", row + 1);
    if (title) title->text = kTitles[row % kTitles.size()];
    if (subtitle) {
      // Three rows in a run share a singer. Row 100 takes singer 33 % 8 = 1, minutes 2 + 100 % 3 =
      // 3 and seconds 1700 % 60 = 20, so the time reads 3:20.
      subtitle->text = fmt::format("{} · {}:{:02}", kSingers[(row / 3) % kSingers.size()], 2 + row % 3,
                                   (row * 17) % 60);
    }
    // Between 0 and 3 filled stars, repeating every four rows as 0, 3, 2, 1; row 1 gives 7 % 4 =
    // 3.
    const int s = (row * 7) % 4;
    if (stars) stars->text = std::string(s >= 1 ? "★" : "☆") + (s >= 2 ? "★" : "☆") + (s >= 3 ? "★" : "☆");
    // The remainder keeps the fill between 0 and 0.99, so no bar is ever quite full; row 3 gives
    // 111 % 100 = 11, a fill of 0.11.
    if (progress) progress->fillAmount = ((row * 37) % 100) / 100.0f;
  }
};

// Creates the objects of one cell and stores the parts that change in the cell's Refs. The texts
// stay empty and the index unset here; GetCellView supplies the row afterwards.
engine::RecyclingCell& BuildCell(RectTransform& parent) {
  GameObject& go = GameObject::CreateUI("GalleryCell", &parent);
  auto& cell = go.AddComponent<GalleryCell>();
  RectTransform& card = UiKit::CreateStretched("Card", &go.transform());
  // The card is inset by 6 above and below, which leaves it 84 tall in a 96-unit row and keeps
  // neighbouring cards apart.
  card.Stretch(0, 6, 0, 6);
  auto& bg = card.gameObject().AddComponent<engine::UiImage>();
  bg.color = UiPalette::surfaceRaised;
  bg.cornerRadius = UiMetrics::cardRadius;
  bg.outlineWidth = 1.5f;
  bg.outlineColor = UiPalette::outline;
  auto& button = card.gameObject().AddComponent<engine::Button>();
  button.targetGraphic = &bg;
  auto& rank = UiKit::CreateLabel("Rank", &card, "", UiType::heading, UiPalette::accent, TextAnchor::MiddleCenter,
                                  engine::FontStyle::Bold);
  rank.rectTransform().anchorMax = {0, 1};
  rank.rectTransform().sizeDelta = {72, 0};
  rank.rectTransform().anchoredPosition = {44, 0};
  auto& title = UiKit::CreateLabel("Title", &card, "", UiType::body, UiPalette::textPrimary, TextAnchor::LowerLeft,
                                   engine::FontStyle::Bold);
  // The title hugs the bottom of the upper half and the singer the top of the lower half, so the
  // two lines sit close together. Both leave 120 units free on the right for the stars and the
  // progress bar.
  title.rectTransform().Stretch(88, 43, 120, 4);
  auto& subtitle = UiKit::CreateLabel("Singer", &card, "", UiType::caption, UiPalette::textSecondary,
                                      TextAnchor::UpperLeft);
  subtitle.rectTransform().Stretch(88, 6, 120, 47);
  auto& stars = UiKit::CreateLabel("Stars", &card, "", UiType::body, UiPalette::accent, TextAnchor::MiddleRight);
  stars.rectTransform().Stretch(0, 22, 22, 0);
  // 78 wide and 22 in from the right edge, so it takes 100 of the 120 units the texts leave free.
  RectTransform& track = UiKit::CreateRect("Progress", &card, {1, 0}, {-22, 22}, {78, 6});
  track.pivot = {1, 0};
  auto& trackImg = track.gameObject().AddComponent<engine::UiImage>();
  trackImg.color = UiPalette::surfaceSunken;
  trackImg.cornerRadius = 3;
  trackImg.raycastTarget = false;
  RectTransform& fill = UiKit::CreateStretched("Fill", &track);
  auto& fillImg = fill.gameObject().AddComponent<engine::UiImage>();
  fillImg.color = UiPalette::accent;
  fillImg.cornerRadius = 3;
  // Filled makes fillAmount cut the image, so progress changes without resizing the rectangle.
  fillImg.type = engine::UiImage::Type::Filled;
  fillImg.raycastTarget = false;
  cell.rank = &rank;
  cell.title = &title;
  cell.subtitle = &subtitle;
  cell.stars = &stars;
  cell.progress = &fillImg;
  return cell;
}

// Feeds the list as its delegate and plays the timed part of the demo. The builder sets the Refs
// after adding the component, so each use tests them first.
class GalleryController final : public SceneControllerBase, public engine::IRecyclingListDelegate {
 public:
  static constexpr float kCountdownSeconds = 5;
  Ref<engine::RecyclingList> list;
  Ref<TimeCountDown> countdown;
  Ref<engine::UiImage> countdownRing;
  Ref<engine::Text> statusLabel;
  // Pairs the cell's name with its builder; the list is given this same template for every cell it
  // is asked for.
  engine::CellTemplate cellTemplate{"GalleryCell", BuildCell};

  int GetNumberOfCells(engine::RecyclingList&) override { return kUiGalleryRowCount; }
  float GetCellViewSize(engine::RecyclingList&, int) override { return 96; }
  // dataIndex has to be set before the refresh, because RefreshCellView reads the row from it; a
  // reused cell would otherwise show its previous row.
  engine::RecyclingCell& GetCellView(engine::RecyclingList& l, int dataIndex, int) override {
    auto& cell = l.GetCellView(cellTemplate);
    cell.dataIndex = dataIndex;
    cell.RefreshCellView();
    return cell;
  }

  void ShowToast(const std::string& message) {
    if (ToastManager* toasts = ToastManager::Instance()) toasts->showToast(message);
  }

  // Does nothing if there is no manager or dialog, or if the dialog is already open, so repeated
  // taps on the button cannot replace the callbacks of an open one.
  void OpenPopup() {
    PopupWindowManager* popups = GetPopupWindowManager();
    CommonPopupWindow* dialog = popups ? popups->Get<CommonPopupWindow>() : nullptr;
    if (!dialog || dialog->IsOpen) return;
    Ref<CommonPopupWindow> ref(dialog);
    Ref<GalleryController> self(this);
    // Shared by all four callbacks. The dialog and the controller are tested separately, as either
    // may be gone when a callback runs, and an empty message closes without a toast.
    auto close = [ref, self](const std::string& toast) {
      if (ref) ref->Hide(false);
      if (self && !toast.empty()) self->ShowToast(toast);
    };
    dialog->Show(
        "Thông báo",
        "Mở khoá bài hát “Đêm trăng sân bóng” bằng 200 xu? Bạn cũng có thể xem quảng cáo để mở khoá miễn phí.",
        [close] { close("Đã mở khoá bài hát"); }, [close] { close(""); }, [close] { close(""); },
        [close] { close(""); }, "Đồng ý", "Huỷ");
  }

  void Start() override {
    SceneControllerBase::Start();
    if (TouchGuardManager* guard = TouchGuardManager::Instance()) guard->InitEventSystem();
    if (TimeCountDown* cd = countdown.get()) StartCountdown(*cd);
    if (list) {
      // The delegate goes in before the reload, since the row count, sizes and cells all come from
      // it.
      list->SetDelegate(this);
      list->ReloadData();
    }
  }

  // A 5-second countdown that starts again from its own end callback.
  void StartCountdown(TimeCountDown& cd) {
    Ref<TimeCountDown> ref(&cd);
    cd.StartRun(kCountdownSeconds, [ref](bool) {
      // A lambda cannot name itself, so it passes the component's stored callback back in to keep
      // the loop going.
      if (TimeCountDown* again = ref.get()) again->StartRun(kCountdownSeconds, again->callback);
    });
  }

  void Update() override {
    SceneControllerBase::Update();
    const double t = engine::Time::time();
    // The ring empties smoothly between the countdown's whole-second updates.
    if (TimeCountDown* cd = countdown.get(); cd && countdownRing) {
      const double since = engine::Time::realtimeSinceStartup() - cd->lastInterval;
      // The time shown, less the real seconds since it last changed: 3 on the label and 0.25 s
      // elapsed leave 2.75, a fill of 0.55. The clamp keeps a late frame from going below empty.
      const double left = std::clamp(cd->time - since, 0.0, static_cast<double>(kCountdownSeconds));
      countdownRing->fillAmount = static_cast<float>(left / kCountdownSeconds);
    }
    if (t >= nextToastAt_) {
      static constexpr std::array<const char*, 3> kToasts = {
          "Lỗi kết nối mạng. Vui lòng thử lại!", "Đang tải bài hát…", "Mở khoá thành công ★"};
      ShowToast(kToasts[toastIndex_++ % kToasts.size()]);
      // Adding to the planned time, not to the current one, keeps the beat at 0.8, 2.4, 4.0
      // whatever the frame length. An Update raises at most one toast.
      nextToastAt_ += 1.6;
    }
    if (!popupShown_ && t >= 1.0) {
      // Set before the call, so the automatic opening is tried once even when OpenPopup returns
      // early.
      popupShown_ = true;
      OpenPopup();
    }
  }

 private:
  double nextToastAt_ = 0.8;
  int toastIndex_ = 0;
  bool popupShown_ = false;
};

// Creates the whole scene from top to bottom of the screen, then the popup and toast canvases, and
// connects the controller last, when the widgets it needs exist.
void BuildGallery(engine::Scene&) {
  // Hosts that load only this scene (benchmarks) may not have registered the dialog and toast.
  if (engine::ResourceStore& store = engine::Resources::Store(); !store.HasPrefab(kCommonPopupWindowResource)) {
    RegisterUiResources(store);
  }
  engine::Canvas& canvas = ScaledCanvas("GalleryCanvas", 0);
  engine::Transform* root = &canvas.transform();
  auto& controller = canvas.gameObject().AddComponent<GalleryController>();

  auto& bg = UiKit::CreateBackdrop("Background", root, UiPalette::backgroundTop);
  bg.gradientBottom = UiPalette::backgroundBottom;
  bg.raycastTarget = false;

  // Header.
  RectTransform& header = UiKit::CreateRect("Header", root, {0.5f, 1}, {0, -24}, {0, 96});
  header.anchorMin = {0, 1};
  header.anchorMax = {1, 1};
  // With the anchors on both side edges, a negative width is a margin: the parent's width less one
  // gutter on each side.
  header.sizeDelta = {-2 * UiMetrics::gutter, 96};
  auto& title = UiKit::CreateLabel("Title", &header, "Kelvora", UiType::display, UiPalette::textPrimary,
                                   TextAnchor::UpperLeft, engine::FontStyle::Bold);
  (void)title;
  UiKit::CreateLabel("Subtitle", &header, "Bộ giao diện · Sân bóng về đêm", UiType::caption,
                     UiPalette::textSecondary, TextAnchor::LowerLeft);
  auto& coins = UiKit::CreatePanel("Coins", &header, UiPalette::surfaceRaised, 24, false);
  coins.rectTransform().anchorMin = coins.rectTransform().anchorMax = {1, 0.5f};
  coins.rectTransform().pivot = {1, 0.5f};
  coins.rectTransform().sizeDelta = {150, 48};
  UiKit::CreateLabel("Amount", &coins.transform(), "★ 1.250", UiType::body, UiPalette::accent,
                     TextAnchor::MiddleCenter, engine::FontStyle::Bold);

  // Controls card.
  auto& card = UiKit::CreatePanel("Controls", root);
  RectTransform& cr = card.rectTransform();
  cr.anchorMin = {0, 1};
  cr.anchorMax = {1, 1};
  cr.pivot = {0.5f, 1};
  cr.anchoredPosition = {0, -136};
  // The card starts 136 down and is 372 tall, so it ends at 508. The list title at 528 and the
  // list at 566 depend on this; a change of height has to move them too.
  cr.sizeDelta = {-2 * UiMetrics::gutter, 372};
  auto& section = UiKit::CreateLabel("Section", &cr, "ĐIỀU KHIỂN", UiType::caption, UiPalette::textMuted,
                                     TextAnchor::UpperLeft, engine::FontStyle::Bold);
  section.rectTransform().Stretch(28, 0, 28, 24);

  auto& play = UiKit::CreateButton("PlayButton", &cr, "Chơi ngay", UiKit::ButtonKind::Primary);
  RectTransform& pr = Rt(play.gameObject());
  Place(pr, {0, 1}, {28, -62}, {200, 68});
  auto& open = UiKit::CreateButton("PopupButton", &cr, "Mở popup", UiKit::ButtonKind::Secondary);
  RectTransform& orr = Rt(open.gameObject());
  Place(orr, {0, 1}, {244, -62}, {180, 68});

  // Countdown: a ring that empties each second, around the number.
  RectTransform& cd = UiKit::CreateRect("Countdown", &cr, {1, 1}, {-28, -56}, {112, 112});
  cd.pivot = {1, 1};
  auto& ringBack = cd.gameObject().AddComponent<engine::UiImage>();
  ringBack.sprite.texture = art::RingTexture(128, 10);
  ringBack.color = UiPalette::surfaceSunken;
  ringBack.raycastTarget = false;
  RectTransform& ring = UiKit::CreateStretched("Ring", &cd);
  auto& ringImg = ring.gameObject().AddComponent<engine::UiImage>();
  // The same texture as the ring behind it, so the coloured arc covers the sunken ring exactly as
  // it empties.
  ringImg.sprite.texture = ringBack.sprite.texture;
  ringImg.color = UiPalette::accent;
  ringImg.type = engine::UiImage::Type::Filled;
  ringImg.fillMethod = engine::UiImage::FillMethod::Radial360;
  ringImg.fillOrigin = 2;
  ringImg.raycastTarget = false;
  auto& cdLabel = UiKit::CreateLabel("Seconds", &cd, "5", UiType::display, UiPalette::textPrimary,
                                     TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  // Sits on the number's own object; the controller reads its time and lastInterval to draw the
  // ring.
  auto& countdown = cdLabel.gameObject().AddComponent<TimeCountDown>();

  auto& sound = UiKit::CreateToggle("SoundToggle", &cr, "Âm thanh", true);
  RectTransform& sr = Rt(sound.gameObject());
  Place(sr, {0, 1}, {28, -150}, {250, 56});
  auto& vibrate = UiKit::CreateToggle("VibrateToggle", &cr, "Rung", false);
  RectTransform& vr = Rt(vibrate.gameObject());
  Place(vr, {0, 1}, {310, -150}, {200, 56});
  (void)vibrate;

  auto& volumeLabel = UiKit::CreateLabel("VolumeLabel", &cr, "Âm lượng 70%", UiType::body, UiPalette::textPrimary);
  volumeLabel.rectTransform().anchorMin = {0, 1};
  volumeLabel.rectTransform().anchorMax = {0, 1};
  volumeLabel.rectTransform().pivot = {0, 1};
  volumeLabel.rectTransform().anchoredPosition = {28, -218};
  volumeLabel.rectTransform().sizeDelta = {200, 44};
  auto& volume = UiKit::CreateSlider("VolumeSlider", &cr, 0.7f);
  RectTransform& vsr = Rt(volume.gameObject());
  vsr.anchorMin = {0, 1};
  vsr.anchorMax = {1, 1};
  vsr.pivot = {0, 1};
  vsr.anchoredPosition = {228, -218};
  // The slider begins at 228, where the 200-wide label ends, and 256 is that offset plus the 28
  // margin on the right.
  vsr.sizeDelta = {-256, 44};
  Ref<engine::Text> volumeRef(&volumeLabel);
  volume.onValueChanged.AddListener([volumeRef](float v) {
    // Rounded, not cut off: a value of 0.456 reads 46%. The listener runs on changes only, so the
    // label's first text has to match the slider's starting 0.7.
    if (volumeRef) volumeRef->text = fmt::format("Âm lượng {}%", static_cast<int>(std::lround(v * 100)));
  });

  auto& search = UiKit::CreateInputField("SearchField", &cr, "Tìm bài hát hoặc ca sĩ…");
  RectTransform& fr = Rt(search.gameObject());
  fr.anchorMin = {0, 0};
  fr.anchorMax = {1, 0};
  fr.pivot = {0.5f, 0};
  fr.anchoredPosition = {0, 28};
  fr.sizeDelta = {-56, 64};

  // The list.
  auto& listTitle = UiKit::CreateLabel("ListTitle", root, "DANH SÁCH BÀI HÁT · 1.000 DÒNG", UiType::caption,
                                       UiPalette::textMuted, TextAnchor::MiddleLeft, engine::FontStyle::Bold);
  listTitle.rectTransform().anchorMin = {0, 1};
  listTitle.rectTransform().anchorMax = {1, 1};
  listTitle.rectTransform().pivot = {0.5f, 1};
  listTitle.rectTransform().anchoredPosition = {0, -528};
  listTitle.rectTransform().sizeDelta = {-2 * UiMetrics::gutter - 8, 32};
  auto& list = UiKit::CreateRecyclingList("SongList", root);
  RectTransform& lr = Rt(list.gameObject());
  lr.anchorMin = {0, 0};
  lr.anchorMax = {1, 1};
  // The last value is the distance from the top, 6 below the list title, which spans 528 to 560.
  // The list takes all the height left above a 20-unit bottom margin.
  lr.Stretch(UiMetrics::gutter, 20, UiMetrics::gutter, 566);

  // Popups on a canvas above: the scene's popup manager makes the dialog from the built-in resource.
  engine::Canvas& popupCanvas = ScaledCanvas("PopupCanvas", 10);
  GameObject& managerGo = GameObject::Create("PopupWindowManager");
  auto& popups = managerGo.AddComponent<PopupWindowManager>();
  popups.popupWindownParentTransform = &popupCanvas.transform();
  // The link runs both ways: the manager knows its controller, and the controller gets the manager
  // that OpenPopup asks for the dialog.
  popups.sceneController = &controller;
  controller.popupWindowManager = &popups;

  // Toasts rise above everything, from the middle of the lower part of the screen.
  engine::Canvas& toastCanvas = ScaledCanvas("ToastCanvas", 20);
  RectTransform& toastArea = UiKit::CreateStretched("ToastHolder", &toastCanvas.transform());
  toastArea.gameObject().AddComponent<ToastHolder>();

  controller.list = &list;
  controller.countdown = &countdown;
  controller.countdownRing = &ringImg;
  GalleryController* c = &controller;
  Ref<GalleryController> cref(c);
  play.onClick.AddListener([cref] {
    if (cref) cref->ShowToast("Bắt đầu! Chúc bạn ghi nhiều điểm");
  });
  open.onClick.AddListener([cref] {
    if (cref) cref->OpenPopup();
  });
  sound.onValueChanged.AddListener([cref](bool on) {
    if (cref) cref->ShowToast(on ? "Đã bật âm thanh" : "Đã tắt âm thanh");
  });
  search.onEndEdit.AddListener([cref](const std::string& text) {
    // Ending the edit with an empty field shows no toast.
    if (cref && !text.empty()) cref->ShowToast("Tìm: " + text);
  });
}

}  // namespace

// BuildGallery is local to this source, so other code reaches the scene through this registration
// and its name.
void RegisterUiGalleryScene(engine::SceneManager& scenes) { scenes.Register(kUiGallerySceneName, BuildGallery); }

}  // namespace kelvora
