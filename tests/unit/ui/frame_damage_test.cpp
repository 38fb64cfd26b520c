// SPDX-License-Identifier: MIT
// Headless frames draw again only what changed since the frame before: every
// kind of change (text, colour, position, active state, children, order,
// group opacity, clips) shows in the very next frame, exactly as a frame
// drawn in full from nothing would show it, and an unchanged frame draws nothing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "engine/render/renderer.h"
#include "engine/ui/text.h"
#include "scenes/ui_gallery.h"
#include "unit/ui/ui_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::ui_test {
namespace {

using engine::Color;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// (x, y) from the bottom-left, as the interface places things.
Rgb PixelAt(const engine::Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(image.height - 1 - y) * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// Empty when equal; else how many pixels differ and where the first is.
std::string Difference(const engine::Image& a, const engine::Image& b) {
  if (a.width != b.width || a.height != b.height) return "different sizes";
  int count = 0;
  std::string first;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 4;
      if (a.pixels[at] == b.pixels[at] && a.pixels[at + 1] == b.pixels[at + 1] && a.pixels[at + 2] == b.pixels[at + 2])
        continue;
      if (count++ == 0) first = " first at (" + std::to_string(x) + ", " + std::to_string(a.height - 1 - y) + ")";
    }
  }
  return count ? std::to_string(count) + " pixels differ," + first : "";
}

constexpr Rgb kBackground{20, 20, 40};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kYellow{255, 255, 0};

Color ToColor(Rgb c) { return Color::FromRGBA8(c.r, c.g, c.b); }

class FrameDamageTest : public UiTest {
 public:
  using UiTest::MakeRect;

 protected:
  void SetUp() override {
    SetScreen(200, 200);
    auto& canvas = MakeCanvas();
    root = &canvas.transform();
    auto& bg = MakeRect(root, 0, 0, 200, 200, "Background").gameObject().AddComponent<engine::UiImage>();
    bg.color = ToColor(kBackground);
    boxRt = &MakeRect(root, 20, 20, 60, 60, "Box");
    box = &boxRt->gameObject().AddComponent<engine::UiImage>();
    box->color = ToColor(kRed);
    box->cornerRadius = 8;
    childRt = &MakeRect(boxRt, 10, 10, 20, 20, "Child");
    child = &childRt->gameObject().AddComponent<engine::UiImage>();
    child->color = ToColor(kGreen);
    auto& coverRt = MakeRect(root, 120, 120, 40, 40, "Cover");
    cover = &coverRt.gameObject().AddComponent<engine::UiImage>();
    cover->color = ToColor(kBlue);
    auto& underRt = MakeRect(root, 130, 130, 40, 40, "Under");
    under = &underRt.gameObject().AddComponent<engine::UiImage>();
    under->color = ToColor(kYellow);
    coverRt.SetAsLastSibling();
    auto& labelRt = MakeRect(root, 20, 120, 90, 40, "Label");
    label = &labelRt.gameObject().AddComponent<engine::Text>();
    label->text = "Ab";
    label->fontSize = 28;
    label->color = Color::white();
  }

  engine::Image Capture() {
    auto image = host.host().renderer().CaptureFrame();
    EXPECT_TRUE(Succeeded(image));
    return image ? *image : engine::Image{};
  }
  engine::Image CaptureInFull() {
    host.host().renderer().InvalidateFrame();
    return Capture();
  }
  std::int64_t redrawn() { return host.host().renderer().lastRedrawnPixels(); }

 public:
  engine::Transform* root = nullptr;
  engine::RectTransform* boxRt = nullptr;
  engine::RectTransform* childRt = nullptr;
  engine::UiImage* box = nullptr;
  engine::UiImage* child = nullptr;
  engine::UiImage* cover = nullptr;
  engine::UiImage* under = nullptr;
  engine::Text* label = nullptr;
};

struct ChangeCase {
  const char* name;
  std::function<void(FrameDamageTest&)> change;
  // Where the change shows, and what is there after it (none: only compared with a full frame).
  int x, y;
  std::optional<Rgb> after;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class FrameDamageCaseTest : public FrameDamageTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FrameDamageCaseTest, ShowsInTheNextFrameAsAFullFrameWould) {
  const ChangeCase& c = GetParam();
  host.Frames(1);
  const engine::Image first = Capture();
  EXPECT_EQ(redrawn(), 200 * 200) << "the first frame is drawn in full";
  const engine::Image same = Capture();
  EXPECT_EQ(redrawn(), 0) << "nothing changed, nothing drawn";
  EXPECT_EQ(Difference(first, same), "");

  c.change(*this);
  host.Frames(1);
  const engine::Image next = Capture();
  EXPECT_GT(redrawn(), 0);
  EXPECT_LT(redrawn(), 200 * 200) << "a small change draws a small part again";
  EXPECT_NE(Difference(first, next), "") << "the change shows";
  if (c.after) {
    EXPECT_EQ(PixelAt(next, c.x, c.y), *c.after);
  }
  EXPECT_EQ(Difference(next, CaptureInFull()), "") << "the same pixels as a frame drawn from nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FrameDamageCaseTest,
    ::testing::Values(
        ChangeCase{"Colour", [](FrameDamageTest& t) { t.box->color = ToColor(kBlue); }, 60, 70, kBlue},
        ChangeCase{"ChildColour", [](FrameDamageTest& t) { t.child->color = ToColor(kYellow); }, 40, 40, kYellow},
        ChangeCase{"Position", [](FrameDamageTest& t) { t.boxRt->anchoredPosition = {100, 20}; }, 60, 70,
                   kBackground},
        ChangeCase{"NewPositionShowsTheBox", [](FrameDamageTest& t) { t.boxRt->anchoredPosition = {100, 20}; },
                   150, 70, kRed},
        ChangeCase{"Inactive", [](FrameDamageTest& t) { t.boxRt->gameObject().SetActive(false); }, 40, 40,
                   kBackground},
        ChangeCase{"ChildInactive", [](FrameDamageTest& t) { t.childRt->gameObject().SetActive(false); }, 40, 40,
                   kRed},
        ChangeCase{"ChildAdded",
                   [](FrameDamageTest& t) {
                     auto& added = t.MakeRect(t.boxRt, 40, 40, 10, 10, "Added");
                     auto& img = added.gameObject().AddComponent<engine::UiImage>();
                     img.color = ToColor(kBlue);
                   },
                   65, 65, kBlue},
        ChangeCase{"SiblingOrder",
                   [](FrameDamageTest& t) { t.under->rectTransform().SetAsLastSibling(); }, 150, 150, kYellow},
        ChangeCase{"GroupAlpha",
                   [](FrameDamageTest& t) { t.boxRt->gameObject().AddComponent<engine::CanvasGroup>().alpha = 0; },
                   40, 40, kBackground},
        ChangeCase{"Text", [](FrameDamageTest& t) { t.label->text = "Xyz"; }, 0, 0, std::nullopt},
        ChangeCase{"TextColour", [](FrameDamageTest& t) { t.label->color = ToColor(kYellow); }, 0, 0, std::nullopt},
        ChangeCase{"Shadow",
                   [](FrameDamageTest& t) {
                     t.box->shadowBlur = 6;
                     t.box->shadowColor = Color(0, 0, 0, 0.8f);
                   },
                   0, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(FrameDamageTest, AMaskAddedClipsTheChildInTheNextFrame) {
  childRt->sizeDelta = {20, 70};  // sticks out above its parent
  host.Frames(1);
  EXPECT_EQ(PixelAt(Capture(), 40, 85), kGreen);
  boxRt->gameObject().AddComponent<engine::Mask>();
  host.Frames(1);
  const engine::Image clipped = Capture();
  EXPECT_EQ(PixelAt(clipped, 40, 85), kBackground);
  EXPECT_EQ(PixelAt(clipped, 40, 75), kGreen);
  EXPECT_EQ(Difference(clipped, CaptureInFull()), "");
}

TEST_F(FrameDamageTest, ATextureChangedInPlaceShowsInTheNextFrame) {
  // A raw image whose pixels change keeps its texture handle: the new pixels still show.
  engine::Renderer& renderer = host.host().renderer();
  std::vector<std::uint8_t> px(4 * 4 * 4, 255);
  const engine::Texture texture = renderer.CreateTexture(4, 4, px).value_or({});
  auto& raw = MakeRect(root, 150, 20, 20, 20, "Raw").gameObject().AddComponent<engine::RawImage>();
  raw.texture = texture;
  host.Frames(1);
  const engine::Image before = Capture();
  EXPECT_EQ(PixelAt(before, 160, 30), (Rgb{255, 255, 255}));
  for (std::size_t i = 0; i < px.size(); i += 4) px[i + 1] = 0;  // magenta
  ASSERT_TRUE(renderer.UpdateTexture(texture, px));
  const engine::Image after = Capture();
  EXPECT_EQ(PixelAt(after, 160, 30), (Rgb{255, 0, 255}));
  EXPECT_EQ(Difference(after, CaptureInFull()), "");
}

TEST_F(FrameDamageTest, AResizedFrameIsDrawnInFull) {
  host.Frames(1);
  (void)Capture();
  SetScreen(180, 200);
  host.Frames(1);
  const engine::Image resized = Capture();
  EXPECT_EQ(redrawn(), 180 * 200);
  EXPECT_EQ(resized.width, 180);
  EXPECT_EQ(PixelAt(resized, 25, 75), kRed);
}

// The gallery animates its countdown ring, toasts rise and fade and the
// dialog opens: frame after frame, what is drawn again matches a frame
// drawn from nothing.
TEST(GalleryFrameDamageTest, EveryFrameMatchesAFullRedraw) {
  kelvora::testing::TestHost host;
  engine::Renderer& renderer = host.host().renderer();
  ASSERT_TRUE(renderer.SetHeadlessSize(720, 1280));
  kelvora::RegisterUiGalleryScene(host.runtime().scenes());
  host.runtime().scenes().LoadScene(kelvora::kUiGallerySceneName);
  host.Seconds(0.7);
  int steadyInFull = 0;
  // Through a toast appearing and the dialog opening, then a stretch of the steady scene.
  for (int frame = 0; frame < 48; ++frame) {
    host.Frames(frame < 36 ? 1 : 7);
    const auto drawn = renderer.CaptureFrame();
    ASSERT_TRUE(Succeeded(drawn));
    // The dialog's opening (from 1 s) is over by 1.6 s.
    if (engine::Time::time() >= 1.6 && renderer.lastRedrawnPixels() >= 720 * 1280) ++steadyInFull;
    renderer.InvalidateFrame();
    const auto full = renderer.CaptureFrame();
    ASSERT_TRUE(Succeeded(full));
    ASSERT_EQ(Difference(*drawn, *full), "") << "frame " << frame;
  }
  EXPECT_EQ(steadyInFull, 0) << "once the dialog is open, frames only draw what changed";
}

}  // namespace
}  // namespace kelvora::ui_test
