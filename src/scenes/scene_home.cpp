// SPDX-License-Identifier: MIT
// The home scene's builder: layout, cell and popup templates, pictures made at build time, and
// the wiring of every reference to its controller.
#include "scenes/scene_home.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/button_sound.h"
#include "ads/other_games_ads.h"
#include "audio/play_song.h"
#include "core/game_config.h"
#include "engine/core/game_object.h"
#include "engine/render/renderer.h"
#include "engine/resources/resources.h"
#include "engine/ui/animator.h"
#include "engine/ui/kit.h"
#include "online/account_popups.h"
#include "online/gsm.h"
#include "online/leaderboard.h"
#include "core/scene_loading.h"
#include "scenes/ads_resources.h"
#include "scenes/loading_overlays.h"
#include "scenes/ui_resources.h"
#include "songs/home_main_controller.h"
#include "songs/home_ui.h"
#include "songs/list_song_controller.h"
#include "songs/song_ui.h"
#include "songs/song_ui_resources.h"
#include "songs/tab_header.h"
#include "scenes/home_settings_screen.h"
#include "songs/unlock_song_popup.h"
#include "ui/canvas_scale_match_modifier.h"
#include "ui/popup_window_manager.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

using engine::Color;
using engine::GameObject;
using engine::RectTransform;
using engine::TextAnchor;
using engine::UiImage;
using engine::UiKit;
using engine::UiMetrics;
using engine::UiPalette;
using engine::UiType;
using engine::Vector2;

constexpr float kTopBarHeight = 112;
constexpr float kTabBarHeight = 76;
// The gap above and below a list row's card. With it the card is 224 x 592 units: whole pixels
// on the common 720- and 1080-wide screens, so its picture is drawn unscaled.
constexpr float kCardInset = 8;
constexpr Color kGold = Color::FromRGBA8(0xFF, 0xC8, 0x4A);
constexpr Color kHeart = Color::FromRGBA8(0xFF, 0x5A, 0x7A);
constexpr Color kGreen = Color::FromRGBA8(0x3D, 0xD6, 0x8C);

RectTransform& Rt(GameObject& go) { return static_cast<RectTransform&>(go.transform()); }

engine::Canvas& ScaledCanvas(const std::string& name, int sortingOrder) {
  engine::Canvas& canvas = UiKit::CreateCanvas(name, sortingOrder, CanvasScaleMatchModifier::ReferenceResolution);
  canvas.gameObject().AddComponent<CanvasScaleMatchModifier>();
  return canvas;
}

// Places `rt` by its parent's corner `anchor` (pivot there too), `pos` away, `size` big.
RectTransform& Place(RectTransform& rt, Vector2 anchor, Vector2 pos, Vector2 size) {
  rt.anchorMin = rt.anchorMax = rt.pivot = anchor;
  rt.anchoredPosition = pos;
  rt.sizeDelta = size;
  return rt;
}

engine::Text& Label(const std::string& name, engine::Transform* parent, const std::string& text, float size,
                    Color color, TextAnchor align, bool bold, Vector2 anchor, Vector2 pos, Vector2 box) {
  engine::Text& t = UiKit::CreateLabel(name, parent, text, size, color, align,
                                       bold ? engine::FontStyle::Bold : engine::FontStyle::Normal);
  Place(t.rectTransform(), anchor, pos, box);
  t.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
  return t;
}

UiImage& Shape(const std::string& name, engine::Transform* parent, Color color, float radius, Vector2 anchor,
               Vector2 pos, Vector2 size) {
  RectTransform& rt = UiKit::CreateRect(name, parent);
  Place(rt, anchor, pos, size);
  UiImage& img = rt.gameObject().AddComponent<UiImage>();
  img.color = color;
  img.cornerRadius = radius;
  img.raycastTarget = false;
  return img;
}

// A round icon button with a glyph.
engine::Button& IconButton(const std::string& name, engine::Transform* parent, const std::string& glyph, Color fill,
                           Color glyphColor, Vector2 anchor, Vector2 pos, float size) {
  UiImage& img = Shape(name, parent, fill, size / 2, anchor, pos, {size, size});
  img.raycastTarget = true;
  img.outlineWidth = 1.5f;
  img.outlineColor = Color(1, 1, 1, 0.10f);
  engine::Button& b = img.gameObject().AddComponent<engine::Button>();
  b.targetGraphic = &img;
  engine::Text& t = UiKit::CreateLabel("Glyph", &img.transform(), glyph, UiType::heading, glyphColor,
                                       TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  t.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
  return b;
}

engine::Button& PillButton(const std::string& name, engine::Transform* parent, const std::string& text,
                           UiKit::ButtonKind kind, Vector2 anchor, Vector2 pos, Vector2 size) {
  engine::Button& b = UiKit::CreateButton(name, parent, text, kind);
  Place(Rt(b.gameObject()), anchor, pos, size);
  auto& img = *b.gameObject().GetComponent<UiImage>();
  img.cornerRadius = size.y / 2;
  // Flat: a blurred glow under every button of every visible row is a large share of a
  // software-drawn scrolling frame.
  img.shadowBlur = 0;
  if (auto* label = b.gameObject().transform().children().empty()
                        ? nullptr
                        : b.gameObject().transform().children().front()->gameObject().GetComponent<engine::Text>()) {
    label->fontSize = std::min(UiType::heading - 2, size.y * 0.42f);
  }
  return b;
}

// ---- pictures made at build time ----

// A filled circle laid on a picture, in the picture's pixels.
struct Circle {
  float cx = 0, cy = 0, radius = 0;
  Color color;
};

// A `size` x `size` picture of `circles` (concentric, each no larger than the one before) laid in
// order on a transparent ground, each with the coverage the UI gives a round shape of its radius
// (antialiased over one pixel, quantised to a byte) and blended over what is below it.
std::vector<std::uint8_t> ConcentricCircles(int size, const std::vector<Circle>& circles) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 0);
  if (circles.empty()) return px;
  const float cx = circles.front().cx, cy = circles.front().cy;
  // Centred on the picture, the circles are the same in its four quarters: one is computed and
  // mirrored into the others.
  const int half = (size + 1) / 2;
  const bool mirrored = cx == size / 2.0f && cy == size / 2.0f;
  const int rows = mirrored ? half : size, columns = mirrored ? half : size;
  auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * size + x) * 4]; };
  for (int y = 0; y < rows; ++y) {
    const float dy = y + 0.5f - cy;
    for (int x = 0; x < columns; ++x) {
      std::uint8_t* p = at(x, y);
      const float dx = x + 0.5f - cx;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Only the last circle that covers the pixel fully and opaquely and those after it show.
      std::size_t first = 0, end = 0;
      for (std::size_t i = 0; i < circles.size(); ++i) {
        const float r = circles[i].radius;
        if (r + 0.5f <= d) break;
        end = i + 1;
        if (r - 0.5f >= d && circles[i].color.a >= 1) first = i;
      }
      float rgb[3] = {0, 0, 0}, alpha = 0;
      for (std::size_t i = first; i < end; ++i) {
        const Circle& c = circles[i];
        const float cover = std::clamp(c.radius - d + 0.5f, 0.0f, 1.0f);
        const float a = std::round(cover * 255) / 255 * c.color.a;
        const float below = alpha * (1 - a), out = a + below;
        if (out <= 0) continue;
        const float src[3] = {c.color.r, c.color.g, c.color.b};
        for (int k = 0; k < 3; ++k) rgb[k] = (src[k] * a + rgb[k] * below) / out;
        alpha = out;
      }
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(rgb[k] * 255));
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
      if (mirrored) {
        std::copy(p, p + 4, at(size - 1 - x, y));
        std::copy(p, p + 4, at(x, size - 1 - y));
        std::copy(p, p + 4, at(size - 1 - x, size - 1 - y));
      }
    }
  }
  return px;
}

// A texture of `w` x `h` pixels: a diagonal blend of `a` to `b` with soft court rings on the
// right, inside rounded corners of `radius` pixels (transparent outside).
engine::Texture MakeCardTexture(engine::Renderer* renderer, int w, int h, Color a, Color b, float radius) {
  // Made once per renderer, but at the screen's resolution (half a million pixels for the
  // featured card): what depends on one coordinate only is computed once per row or column, the
  // ring test only near each ring's crossing of the row, the corner test only in the corners.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  const float cx = w * 0.86f, cy = h * 0.5f;
  const float period = h * 0.22f, inversePeriod = 1 / period;
  const float reach2 = (h * 0.9f) * (h * 0.9f);
  auto corner = [radius](float at, float size) { return std::max({radius - at - 0.5f, at + 0.5f - (size - radius), 0.0f}); };
  std::vector<float> dx2(static_cast<std::size_t>(w)), qx(static_cast<std::size_t>(w)), tx(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) {
    dx2[x] = (x - cx) * (x - cx);
    qx[x] = corner(static_cast<float>(x), static_cast<float>(w));
    tx[x] = (x / float(w)) * 0.75f;
  }
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::min(1.0f, v) * 255); };
  constexpr float kRingWidth = 1.6f;
  const int rings = static_cast<int>(std::sqrt(reach2) * inversePeriod) + 1;
  std::vector<std::uint8_t> onRing(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    const float qy = corner(static_cast<float>(y), static_cast<float>(h));
    const float dy2 = (y - cy) * (y - cy);
    const float ty = (y / float(h)) * 0.25f;
    // A ring crosses the row in two short spans; the exact test runs there, with two pixels to
    // spare on each side for rounding.
    std::fill(onRing.begin(), onRing.end(), 0);
    for (int n = 0; n < rings; ++n) {
      const float inner = n * period, outer = inner + kRingWidth;
      if (outer * outer <= dy2) continue;
      const float from = std::sqrt(std::max(0.0f, inner * inner - dy2)), to = std::sqrt(outer * outer - dy2);
      for (const float side : {-1.0f, 1.0f}) {
        const float a0 = cx + side * from, a1 = cx + side * to;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a0, a1))) - 2);
        const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max(a0, a1))) + 2);
        for (int x = x0; x <= x1; ++x) {
          if (const float d2 = dx2[x] + dy2; d2 < reach2) {
            const float f = std::sqrt(d2) * inversePeriod;
            if ((f - std::floor(f)) * period < kRingWidth) onRing[x] = 1;
          }
        }
      }
    }
    std::uint8_t* p = &px[static_cast<std::size_t>(y) * w * 4];
    for (int x = 0; x < w; ++x, p += 4) {
      const float t = std::min(1.0f, tx[x] + ty);
      const float ring = onRing[x] ? 0.06f : 0.0f;
      p[0] = byte(a.r + (b.r - a.r) * t + ring);
      p[1] = byte(a.g + (b.g - a.g) * t + ring);
      p[2] = byte(a.b + (b.b - a.b) * t + ring);
      // Rounded-corner coverage, antialiased over one pixel.
      const float cover =
          qx[x] > 0 && qy > 0 ? std::clamp(radius - std::sqrt(qx[x] * qx[x] + qy * qy) + 0.5f, 0.0f, 1.0f) : 1.0f;
      p[3] = static_cast<std::uint8_t>(cover * 255);
    }
  }
  return renderer->CreateTexture(w, h, px);
}

// A list cell made at run time gets its buttons' click sounds as the scene's own buttons do.
engine::RecyclingCell& WithButtonSounds(engine::RecyclingCell& cell) {
  AddButtonSounds(cell.gameObject());
  return cell;
}

// Pictures made here are kept by the renderer that made them: a home visit reuses them instead
// of computing (and leaking) a new set each time the scene loads.
template <class Make>
engine::Texture CachedTexture(const std::string& key, Make make) {
  engine::Renderer* renderer = engine::Renderer::Current();
  if (!renderer) return {};
  return renderer->CachedTexture(key, [&](engine::Renderer& r) { return make(&r); });
}

std::string ColorKey(Color c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

engine::Texture CardTexture(int w, int h, Color a, Color b, float radius) {
  const std::string key = "card:" + std::to_string(w) + "x" + std::to_string(h) + ":" + ColorKey(a) + ":" +
                          ColorKey(b) + ":" + std::to_string(radius);
  return CachedTexture(key, [&](engine::Renderer* r) { return MakeCardTexture(r, w, h, a, b, radius); });
}

// A flat pill of colour `c`, `w` x `h` pixels with round ends (a picture ignores the image's
// own corner radius, so the badge pictures carry theirs).
engine::Sprite PillSprite(Color c, int w, int h) {
  engine::Sprite s;
  s.texture = CachedTexture("pill:" + ColorKey(c) + ":" + std::to_string(w) + "x" + std::to_string(h),
                            [&](engine::Renderer* renderer) {
                              std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
                              const float r = h / 2.0f;
                              for (int y = 0; y < h; ++y) {
                                for (int x = 0; x < w; ++x) {
                                  const float qx = std::max({r - x - 0.5f, x + 0.5f - (w - r), 0.0f});
                                  const float qy = std::abs(y + 0.5f - r);
                                  const float cover = std::clamp(r - std::sqrt(qx * qx + qy * qy) + 0.5f, 0.0f, 1.0f);
                                  std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
                                  p[0] = static_cast<std::uint8_t>(c.r * 255);
                                  p[1] = static_cast<std::uint8_t>(c.g * 255);
                                  p[2] = static_cast<std::uint8_t>(c.b * 255);
                                  p[3] = static_cast<std::uint8_t>(c.a * cover * 255);
                                }
                              }
                              return renderer->CreateTexture(w, h, px);
                            });
  return s;
}

// Pixels per canvas unit on the current screen, as the canvas scaler will lay the scene out.
float CanvasPixelScale() {
  const engine::Renderer* renderer = engine::Renderer::Current();
  if (!renderer || renderer->width() <= 0 || renderer->height() <= 0) return 1;
  const float w = static_cast<float>(renderer->width()), h = static_cast<float>(renderer->height());
  const Vector2 ref = CanvasScaleMatchModifier::ReferenceResolution;
  return CanvasScaleMatchModifier::MatchFor(w, h) < 0.5f ? w / ref.x : h / ref.y;
}

// A picture for a box of `size` canvas units, made at the screen's pixel size so that it is drawn
// unscaled (a scaled copy costs the software renderer several times an unscaled one).
Vector2 PixelSize(Vector2 size) {
  const float k = CanvasPixelScale();
  return {std::clamp(std::round(size.x * k), 16.0f, 2048.0f), std::clamp(std::round(size.y * k), 16.0f, 2048.0f)};
}

// The featured card's vinyl, 340 units wide: the disc, four grooves with their gaps, the hub and
// its hole, each laid as the round shapes they replace are drawn (radii in whole pixels around the
// same centre). Its side in pixels is `*side`, even, so that it is drawn unscaled.
engine::Texture VinylTexture(int* side) {
  const float k = CanvasPixelScale();
  auto pixels = [k](float units) { return static_cast<float>(std::lround(units * k)); };
  const int size = 2 * static_cast<int>(pixels(170));
  *side = size;
  return CachedTexture("vinyl:" + std::to_string(size) + ":" + std::to_string(k), [&](engine::Renderer* renderer) {
    const float c = size / 2.0f;
    const Color vinyl = Color::FromRGBA8(0x0A, 0x0D, 0x1E);
    std::vector<Circle> circles{{c, c, pixels(170), vinyl}};
    for (int i = 0; i < 4; ++i) {
      const float s = 300 - i * 40.0f;
      circles.push_back({c, c, pixels(s / 2), Color(1, 1, 1, 0.035f + 0.01f * i)});
      circles.push_back({c, c, pixels(s / 2 - 3), vinyl});
    }
    circles.push_back({c, c, pixels(56), UiPalette::accent});
    circles.push_back({c, c, pixels(9), vinyl});
    return renderer->CreateTexture(size, size, ConcentricCircles(size, circles));
  });
}

std::shared_ptr<SongUIResources> MakeSongResources() {
  auto res = std::make_shared<SongUIResources>();
  auto fallback = std::make_shared<SongUIModel>();
  fallback->idTemplate = "__default__";
  res->listSongUIModel.push_back(fallback);
  // Segment backgrounds, from the court's navy towards a different warm or cool tone.
  const Color tones[][2] = {
      {Color::FromRGBA8(0x24, 0x2E, 0x66), Color::FromRGBA8(0x3A, 0x25, 0x5E)},
      {Color::FromRGBA8(0x1E, 0x35, 0x62), Color::FromRGBA8(0x16, 0x4C, 0x5E)},
      {Color::FromRGBA8(0x2A, 0x2A, 0x5C), Color::FromRGBA8(0x57, 0x2B, 0x45)},
      {Color::FromRGBA8(0x1F, 0x30, 0x5A), Color::FromRGBA8(0x2C, 0x47, 0x3E)},
  };
  // The card of a list row: the row less its margins.
  const Vector2 px = PixelSize({CanvasScaleMatchModifier::ReferenceResolution.x - 2 * UiMetrics::gutter,
                                ListSongController::kRowHeight - 2 * kCardInset});
  // Made when a row first shows its segment: the first screen shows one or two of them.
  res->defaultBackgroundSpriteList.resize(std::size(tones));
  const float radius = UiMetrics::cardRadius * CanvasPixelScale();
  res->makeDefaultBackground = [px, radius, tones](int slot) {
    const auto& tone = tones[static_cast<std::size_t>(slot) % std::size(tones)];
    engine::Sprite s;
    s.texture = CardTexture(static_cast<int>(px.x), static_cast<int>(px.y), tone[0], tone[1], radius);
    return s;
  };
  // The state badge of a row: 112 x 26 units.
  const Vector2 badge = PixelSize({112, 26});
  const int bw = static_cast<int>(badge.x), bh = static_cast<int>(badge.y);
  res->stateSpriteList = {PillSprite(UiPalette::accent, bw, bh), PillSprite(kGold, bw, bh), PillSprite(kGreen, bw, bh)};
  return res;
}

// ---- tabs ----

TabHeader& MakeTab(const std::string& name, engine::Transform* parent, const std::string& text, float x, float width) {
  RectTransform& rt = UiKit::CreateRect(name, parent);
  Place(rt, {0, 0.5f}, {x, 0}, {width, 56});
  UiImage& hit = rt.gameObject().AddComponent<UiImage>();
  hit.color = Color::clear();
  auto& button = rt.gameObject().AddComponent<engine::Button>();
  button.targetGraphic = &hit;
  UiImage& on = Shape("Active", &rt, UiPalette::accent, 28, {0.5f, 0.5f}, {}, {width, 56});
  on.shadowBlur = 14;
  on.shadowColor = Color(0.9f, 0.35f, 0.05f, 0.35f);
  Label("Text", &on.transform(), text, UiType::caption + 1, UiPalette::textOnAccent, TextAnchor::MiddleCenter, true,
        {0.5f, 0.5f}, {}, {width, 56});
  UiImage& off = Shape("InActive", &rt, Color(1, 1, 1, 0), 28, {0.5f, 0.5f}, {}, {width, 56});
  Label("Text", &off.transform(), text, UiType::caption + 1, UiPalette::textSecondary, TextAnchor::MiddleCenter, true,
        {0.5f, 0.5f}, {}, {width, 56});
  auto& tab = rt.gameObject().AddComponent<TabHeader>();
  tab.objActive = &on.gameObject();
  tab.objInActive = &off.gameObject();
  return tab;
}

// Shows its picture only while its label is shown (the list controller shows and hides the label).
class StatusPill final : public engine::Component {
 public:
  engine::Ref<engine::Text> label;
  void LateUpdate() override {
    engine::Text* text = label.get();
    if (auto* image = gameObject().GetComponent<UiImage>()) image->SetEnabled(text && text->gameObject().activeSelf());
  }
};

// ---- song cells ----

struct CellParts {
  GameObject* root = nullptr;
  RectTransform* card = nullptr;
};

// The frame every list cell shares; fills `ui`'s common fields.
CellParts BuildCellFrame(const std::string& name, RectTransform& parent, SongUI& (*add)(GameObject&),
                         const std::shared_ptr<SongUIResources>& res, bool locked, SongUI*& out) {
  GameObject& root = GameObject::CreateUI(name, &parent);
  Place(Rt(root), {0.5f, 1}, {}, {0, ListSongController::kRowHeight});
  SongUI& ui = add(root);
  out = &ui;
  ui.songResources = res;

  // No drop shadow: on the dark court it barely shows, and it is drawn again for every row of a
  // scrolling frame.
  UiImage& bg = UiKit::CreatePanel("Card", &root.transform(), UiPalette::surface, UiMetrics::cardRadius, false);
  bg.rectTransform().Stretch(UiMetrics::gutter, kCardInset, UiMetrics::gutter, kCardInset);
  bg.raycastTarget = true;
  RectTransform& card = bg.rectTransform();
  // The sprite (segment background) replaces the flat colour once a row is shown.
  UiImage& art = Shape("Background", &card, Color::white(), 0, {0.5f, 0.5f}, {}, {0, 0});
  art.rectTransform().Stretch();
  ui.mainBackground = &art;
  engine::Button& main = bg.gameObject().AddComponent<engine::Button>();
  main.targetGraphic = nullptr;
  ui.buttonMain = &main;

  // The disc with the row's number in its label.
  UiImage& disc = Shape("Disc", &card, Color::FromRGBA8(0x0C, 0x10, 0x24), 62, {0, 0.5f}, {22, 8}, {124, 124});
  Shape("Groove", &disc.transform(), Color(1, 1, 1, 0.06f), 46, {0.5f, 0.5f}, {}, {92, 92});
  Shape("Groove2", &disc.transform(), Color::FromRGBA8(0x0C, 0x10, 0x24), 40, {0.5f, 0.5f}, {}, {80, 80});
  UiImage& hub = Shape("Hub", &disc.transform(), locked ? UiPalette::surfaceRaised : UiPalette::accent, 24,
                       {0.5f, 0.5f}, {}, {48, 48});
  ui.indexTxt = &Label("Index", &hub.transform(), "0", UiType::caption, locked ? UiPalette::textSecondary : UiPalette::textOnAccent,
                       TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {}, {48, 48});

  ui.songNameTxt = &Label("SongName", &card, "", UiType::body + 2, UiPalette::textPrimary, TextAnchor::MiddleLeft, true,
                          {0, 1}, {164, -34}, {250, 34});
  ui.songNameTxt->horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  ui.songNameTxt->verticalOverflow = engine::VerticalWrapMode::Truncate;
  ui.singerTxt = &Label("Singer", &card, "", UiType::caption, UiPalette::textSecondary, TextAnchor::MiddleLeft, false,
                        {0, 1}, {164, -72}, {250, 26});

  // Stars: dim sockets under the lit ones.
  for (int i = 0; i < 3; ++i) {
    Label("StarSocket" + std::to_string(i), &card, "★", UiType::heading, Color(1, 1, 1, 0.14f), TextAnchor::MiddleCenter,
          false, {0, 0}, {164 + i * 32.0f, 54}, {30, 30});
    engine::Text& star = Label("Star" + std::to_string(i), &card, "★", UiType::heading, kGold, TextAnchor::MiddleCenter,
                               false, {0, 0}, {164 + i * 32.0f, 54}, {30, 30});
    ui.Stars.emplace_back(&star.gameObject());
  }
  ui.guildText = &Label("Best", &card, "", UiType::caption, UiPalette::textMuted, TextAnchor::MiddleLeft, false, {0, 0},
                        {164, 20}, {200, 26});

  // The favourite mark.
  engine::Button& fav = IconButton("Favorite", &card, "", Color(0, 0, 0, 0.25f), kHeart, {1, 1}, {-18, -18}, 48);
  auto& favTab = fav.gameObject().AddComponent<TabHeader>();
  favTab.objActive = &Label("On", &fav.transform(), "♥", UiType::heading, kHeart, TextAnchor::MiddleCenter, true,
                            {0.5f, 0.5f}, {0, -1}, {48, 48}).gameObject();
  favTab.objInActive = &Label("Off", &fav.transform(), "♡", UiType::heading, UiPalette::textSecondary,
                              TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {0, -1}, {48, 48}).gameObject();
  ui.buttonFavorite = &fav;
  ui.favoriteStar = &favTab;

  // Badges.
  UiImage& fresh = Shape("NewState", &card, UiPalette::accent, 13, {0, 1}, {14, -12}, {64, 26});
  Label("Text", &fresh.transform(), "NEW", UiType::caption - 4, UiPalette::textOnAccent, TextAnchor::MiddleCenter, true,
        {0.5f, 0.5f}, {}, {64, 26});
  fresh.gameObject().SetActive(false);
  ui.objNewState = &fresh.gameObject();
  UiImage& state = Shape("State", &card, kGold, 13, {0, 1}, {14, -12}, {112, 26});
  ui.stateImg = &state;
  ui.stateLabel = &Label("Text", &state.transform(), "", UiType::caption - 4, UiPalette::textOnAccent,
                         TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {}, {112, 26});
  state.gameObject().SetActive(false);
  ui.objState = &state.gameObject();
  CellParts parts;
  parts.root = &root;
  parts.card = &card;
  return parts;
}

SongUI& AddSongUI(GameObject& go) { return go.AddComponent<SongUI>(); }
SongUI& AddSongUILock(GameObject& go) { return go.AddComponent<SongUILock>(); }

void AddPreviewButtons(SongUI& ui, RectTransform& card, Vector2 pos) {
  ui.buttonPreviewSong = &IconButton("Preview", &card, "▶", Color(1, 1, 1, 0.10f), UiPalette::textPrimary, {1, 0}, pos, 56);
  ui.buttonPausePreviewSong =
      &IconButton("PausePreview", &card, "❚❚", UiPalette::textPrimary, UiPalette::surface, {1, 0}, pos, 56);
  ui.buttonPausePreviewSong->gameObject().SetActive(false);
}

engine::RecyclingCell& BuildSongCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res) {
  SongUI* ui = nullptr;
  CellParts parts = BuildCellFrame("SongUI", parent, &AddSongUI, res, false, ui);
  RectTransform& card = *parts.card;
  AddPreviewButtons(*ui, card, {-150, 22});
  ui->buttonPlay = &PillButton("Play", &card, "PLAY", UiKit::ButtonKind::Primary, {1, 0}, {-18, 22}, {120, 56});
  ui->buttonRanking = &PillButton("Ranking", &card, "TOP", UiKit::ButtonKind::Ghost, {1, 1}, {-78, -22}, {72, 40});
  return *ui;
}

engine::RecyclingCell& BuildLockCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res) {
  SongUI* base = nullptr;
  CellParts parts = BuildCellFrame("SongUILock", parent, &AddSongUILock, res, true, base);
  auto& ui = static_cast<SongUILock&>(*base);
  RectTransform& card = *parts.card;
  Label("Lock", &card, "LOCKED", UiType::caption - 4, UiPalette::textMuted, TextAnchor::MiddleRight, true, {1, 1},
        {-78, -22}, {120, 26});
  AddPreviewButtons(ui, card, {-246, 22});
  engine::Button& ads = PillButton("UnlockByAds", &card, "", UiKit::ButtonKind::Secondary, {1, 0}, {-142, 22}, {96, 56});
  ads.gameObject().transform().children().front()->gameObject().SetActive(false);
  UiImage& adIcon = Shape("IconBg", &ads.transform(), kGreen, 12, {0, 0.5f}, {12, 0}, {40, 26});
  Label("Icon", &adIcon.transform(), "AD", UiType::caption - 4, UiPalette::textOnAccent, TextAnchor::MiddleCenter, true,
        {0.5f, 0.5f}, {}, {40, 26});
  ui.numAdsRemainText = &Label("AdsLeft", &ads.transform(), "x0", UiType::caption, UiPalette::textPrimary,
                               TextAnchor::MiddleRight, true, {1, 0.5f}, {-14, 0}, {44, 30});
  engine::Button& coin = PillButton("UnlockByCoin", &card, "", UiKit::ButtonKind::Primary, {1, 0}, {-18, 22}, {112, 56});
  coin.gameObject().transform().children().front()->gameObject().SetActive(false);
  UiImage& dot = Shape("Coin", &coin.transform(), kGold, 12, {0, 0.5f}, {14, 0}, {24, 24});
  dot.outlineWidth = 3;
  dot.outlineColor = Color::FromRGBA8(0xE0, 0x9A, 0x20);
  ui.coinNeedToUnlockText = &Label("Price", &coin.transform(), "0", UiType::body, UiPalette::textOnAccent,
                                   TextAnchor::MiddleRight, true, {1, 0.5f}, {-16, 0}, {60, 30});
  ui.buttonUnlockByWatchAds = &ads;
  ui.buttonUnlockByCoin = &coin;
  return ui;
}

engine::RecyclingCell& BuildNoticeCell(RectTransform& parent) {
  GameObject& root = GameObject::CreateUI("SongUITextNotice", &parent);
  auto& ui = root.AddComponent<SongUITextNotice>();
  Label("Text", &root.transform(), "More songs are on their way", UiType::caption, UiPalette::textMuted,
        TextAnchor::MiddleCenter, false, {0.5f, 0.5f}, {}, {560, 40});
  return ui;
}

engine::RecyclingCell& BuildFeaturedCell(RectTransform& parent, const std::shared_ptr<SongUIResources>& res) {
  GameObject& root = GameObject::CreateUI("MainSong", &parent);
  auto& ui = root.AddComponent<SongUI>();
  ui.songResources = res;
  UiImage& bg = UiKit::CreatePanel("Hero", &root.transform(), UiPalette::surfaceRaised, UiMetrics::panelRadius);
  bg.rectTransform().Stretch(UiMetrics::gutter, 16, UiMetrics::gutter, 16);
  RectTransform& card = bg.rectTransform();
  UiImage& art = Shape("Art", &card, Color::white(), 0, {0.5f, 0.5f}, {}, {0, 0});
  art.rectTransform().Stretch();
  const Vector2 px = PixelSize({CanvasScaleMatchModifier::ReferenceResolution.x - 2 * UiMetrics::gutter, 800 - 32});
  art.sprite.texture = CardTexture(static_cast<int>(px.x), static_cast<int>(px.y), Color::FromRGBA8(0x2B, 0x22, 0x6A),
                                   Color::FromRGBA8(0x8A, 0x3A, 0x2A), UiMetrics::panelRadius * CanvasPixelScale());
  // A big vinyl in the middle of the court: one picture of its grooves and hub, drawn unscaled.
  // As shapes, its nine discs cost the first home visit their masks and every frame of the home
  // view a third of a million blended pixels. No blurred shadow either.
  int vinylSide = 0;
  engine::Texture vinyl = VinylTexture(&vinylSide);
  const float vinylUnits = vinylSide / CanvasPixelScale();
  UiImage& disc = Shape("Disc", &card, Color::white(), 0, {0.5f, 0.5f}, {0, 90}, {vinylUnits, vinylUnits});
  disc.sprite.texture = vinyl;
  Label("Kicker", &card, "FEATURED TONIGHT", UiType::caption, UiPalette::accent, TextAnchor::MiddleLeft, true, {0, 1},
        {36, -40}, {400, 28});
  ui.songNameTxt = &Label("SongName", &card, "Kelvora", UiType::title + 4, UiPalette::textPrimary,
                          TextAnchor::MiddleCenter, true, {0.5f, 0}, {0, 250}, {540, 50});
  ui.singerTxt = &Label("Singer", &card, "Drop every ball on the beat", UiType::body, UiPalette::textSecondary,
                        TextAnchor::MiddleCenter, false, {0.5f, 0}, {0, 206}, {540, 32});
  for (int i = 0; i < 3; ++i) {
    Label("StarSocket" + std::to_string(i), &card, "★", UiType::title, Color(1, 1, 1, 0.14f), TextAnchor::MiddleCenter,
          false, {0.5f, 0}, {(i - 1) * 44.0f, 156}, {40, 40});
    ui.Stars.emplace_back(&Label("Star" + std::to_string(i), &card, "★", UiType::title, kGold, TextAnchor::MiddleCenter,
                                 false, {0.5f, 0}, {(i - 1) * 44.0f, 156}, {40, 40})
                               .gameObject());
  }
  ui.guildText = &Label("Best", &card, "", UiType::caption, UiPalette::textMuted, TextAnchor::MiddleCenter, false,
                        {0.5f, 0}, {0, 118}, {300, 26});
  ui.buttonPlay = &PillButton("Play", &card, "PLAY NOW", UiKit::ButtonKind::Primary, {0.5f, 0}, {40, 36}, {260, 68});
  ui.buttonPreviewSong = &IconButton("Preview", &card, "▶", Color(1, 1, 1, 0.12f), UiPalette::textPrimary, {0.5f, 0},
                                     {-136, 36}, 68);
  ui.buttonPausePreviewSong = &IconButton("PausePreview", &card, "❚❚", UiPalette::textPrimary, UiPalette::surface,
                                          {0.5f, 0}, {-136, 36}, 68);
  ui.buttonPausePreviewSong->gameObject().SetActive(false);
  engine::Button& fav = IconButton("Favorite", &card, "", Color(0, 0, 0, 0.3f), kHeart, {1, 1}, {-24, -24}, 56);
  auto& favTab = fav.gameObject().AddComponent<TabHeader>();
  favTab.objActive = &Label("On", &fav.transform(), "♥", UiType::title, kHeart, TextAnchor::MiddleCenter, true,
                            {0.5f, 0.5f}, {}, {56, 56}).gameObject();
  favTab.objInActive = &Label("Off", &fav.transform(), "♡", UiType::title, UiPalette::textSecondary,
                              TextAnchor::MiddleCenter, true, {0.5f, 0.5f}, {}, {56, 56}).gameObject();
  ui.buttonFavorite = &fav;
  ui.favoriteStar = &favTab;
  // Until the list gives it a song the card is the game's own: no stars, nothing to play.
  for (const auto& star : ui.Stars) star->SetActive(false);
  for (engine::Button* b : {ui.buttonPlay.get(), ui.buttonPreviewSong.get(), ui.buttonFavorite.get()}) {
    b->gameObject().SetActive(false);
  }
  return ui;
}

engine::RecyclingCell& BuildBlankCell(RectTransform& parent) {
  GameObject& root = GameObject::CreateUI("Blank", &parent);
  return root.AddComponent<SongUITextNotice>();
}

// The cross-promotion row, from the built-in resource; an empty row should the resource be
// without its cell.
engine::RecyclingCell& BuildOtherGamesCell(RectTransform& parent) {
  if (GameObject* go = engine::Resources::Instantiate(kOtherGamesAdsResource, &parent)) {
    if (auto* cell = go->GetComponent<OtherGamesAds>()) return *cell;
    engine::Destroy(*go);
  }
  return BuildBlankCell(parent);
}

// ---- popups and panels ----

GameObject& BuildUnlockSongPopup(engine::Transform* parent, const std::shared_ptr<SongUIResources>& res) {
  GameObject& root = GameObject::CreateUI("UnlockSongPopup", parent);
  Rt(root).Stretch();
  auto& popup = root.AddComponent<UnlockSongPopup>();
  UiImage& backdrop = UiKit::CreateBackdrop("Mask", &root.transform(), UiPalette::backdrop.WithAlpha(1));
  auto& mask = backdrop.gameObject().AddComponent<engine::Button>();
  mask.targetGraphic = nullptr;
  UiImage& window = UiKit::CreatePanel("Window", &root.transform(), UiPalette::surface, UiMetrics::panelRadius);
  RectTransform& wr = window.rectTransform();
  wr.sizeDelta = {560, 660};
  // Narrower than the window so it stays clear of the close button in the corner.
  Label("Title", &wr, "NEW SONG UNLOCKED!", UiType::title - 4, UiPalette::accent, TextAnchor::MiddleCenter, true,
        {0.5f, 1}, {0, -44}, {400, 48});
  GameObject& cellGo = GameObject::CreateUI("SongUIPopup", &wr);
  Rt(cellGo).Stretch();
  auto& cell = cellGo.AddComponent<SongUIPopup>();
  cell.songResources = res;
  Shape("Glow", &cellGo.transform(), UiPalette::accentDim, 130, {0.5f, 1}, {0, -110}, {260, 260});
  RectTransform& avatarRt = UiKit::CreateRect("Avatar", &cellGo.transform());
  Place(avatarRt, {0.5f, 1}, {0, -120}, {240, 240});
  auto& avatar = avatarRt.gameObject().AddComponent<UiImage>();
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
  popup.mask = &mask;
  return root;
}

// A full-screen panel that cannot be closed: title, message and one link button.
template <class T>
T& BuildAccountPanel(const std::string& name, engine::Transform* parent, const std::string& title,
                     const std::string& button) {
  GameObject& holder = GameObject::CreateUI(name, parent);
  Rt(holder).Stretch();
  auto& panel = holder.AddComponent<T>();
  GameObject& root = GameObject::CreateUI("Container", &holder.transform());
  Rt(root).Stretch();
  UiKit::CreateBackdrop("Backdrop", &root.transform(), UiPalette::backdrop.WithAlpha(0.85f));
  UiImage& window = UiKit::CreatePanel("Window", &root.transform(), UiPalette::surface, UiMetrics::panelRadius);
  window.rectTransform().sizeDelta = {560, 420};
  Label("Title", &window.transform(), title, UiType::title, UiPalette::textPrimary, TextAnchor::MiddleCenter, true,
        {0.5f, 1}, {0, -44}, {500, 48});
  engine::Text& msg = UiKit::CreateLabel("Message", &window.transform(), "", UiType::body, UiPalette::textSecondary,
                                         TextAnchor::MiddleCenter);
  msg.rectTransform().Stretch(40, 130, 40, 110);
  engine::Button& link = PillButton("Button", &window.transform(), button, UiKit::ButtonKind::Primary, {0.5f, 0},
                                    {0, 40}, {320, 72});
  engine::Ref<T> ref(&panel);
  link.onClick.AddListener([ref] {
    if (ref) ref->onClick();
  });
  panel.container = &root;
  panel.messageText = &msg;
  root.SetActive(false);
  return panel;
}

// The nickname editor: a field filled with the player's default name, checked on OK.
UserUpdateController& BuildNicknamePanel(engine::Transform* parent) {
  GameObject& holder = GameObject::CreateUI("UserUpdateController", parent);
  Rt(holder).Stretch();
  auto& editor = holder.AddComponent<UserUpdateController>();
  GameObject& root = GameObject::CreateUI("Container", &holder.transform());
  Rt(root).Stretch();
  UiKit::CreateBackdrop("Backdrop", &root.transform(), UiPalette::backdrop.WithAlpha(0.85f));
  UiImage& window = UiKit::CreatePanel("Window", &root.transform(), UiPalette::surface, UiMetrics::panelRadius);
  window.rectTransform().sizeDelta = {560, 400};
  Label("Title", &window.transform(), "Your nickname", UiType::title, UiPalette::textPrimary, TextAnchor::MiddleCenter,
        true, {0.5f, 1}, {0, -44}, {500, 48});
  engine::Text& msg = Label("Message", &window.transform(), "5 to 20 letters", UiType::caption,
                            UiPalette::textSecondary, TextAnchor::MiddleCenter, false, {0.5f, 1}, {0, -96}, {500, 32});
  engine::InputField& field = UiKit::CreateInputField("NameInput", &window.transform(), "Nickname");
  Place(Rt(field.gameObject()), {0.5f, 0.5f}, {0, 10}, {460, 72});
  engine::Button& ok = PillButton("OkButton", &window.transform(), "OK", UiKit::ButtonKind::Primary, {0.5f, 0},
                                  {-90, 40}, {160, 72});
  engine::Button& close = PillButton("CloseButton", &window.transform(), "Cancel", UiKit::ButtonKind::Ghost,
                                     {0.5f, 0}, {90, 40}, {160, 72});
  engine::Ref<UserUpdateController> ref(&editor);
  ok.onClick.AddListener([ref] {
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

engine::RecyclingCell& BuildRankingRow(RectTransform& parent) {
  GameObject& root = GameObject::CreateUI("PlayerRankingUI", &parent);
  auto& ui = root.AddComponent<PlayerRankingUI>();
  UiImage& card = UiKit::CreatePanel("Card", &root.transform(), UiPalette::surfaceRaised, UiMetrics::cardRadius, false);
  card.rectTransform().Stretch(16, 12, 16, 12);
  UiImage& top = Shape("IconTop", &card.transform(), kGold, 34, {0, 0.5f}, {24, 0}, {68, 68});
  ui.iconTop = &top;
  ui.rankText = &Label("Rank", &card.transform(), "", UiType::heading, UiPalette::textPrimary, TextAnchor::MiddleCenter,
                       true, {0, 0.5f}, {24, 0}, {68, 68});
  ui.userNameText = &Label("Name", &card.transform(), "", UiType::body, UiPalette::textPrimary, TextAnchor::MiddleLeft,
                           true, {0, 0.5f}, {112, 18}, {360, 32});
  ui.scoreText = &Label("Score", &card.transform(), "", UiType::caption, UiPalette::textSecondary,
                        TextAnchor::MiddleLeft, false, {0, 0.5f}, {112, -20}, {360, 28});
  return ui;
}

LeaderBoardController& BuildLeaderBoard(engine::Transform* parent) {
  GameObject& holder = GameObject::CreateUI("LeaderBoard", parent);
  Rt(holder).Stretch();
  auto& board = holder.AddComponent<LeaderBoardController>();
  GameObject& root = GameObject::CreateUI("Container", &holder.transform());
  Rt(root).Stretch();
  UiImage& backdrop = UiKit::CreateBackdrop("Backdrop", &root.transform(), UiPalette::backdrop.WithAlpha(0.9f));
  UiImage& window = UiKit::CreatePanel("Window", &root.transform(), UiPalette::surface, UiMetrics::panelRadius);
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
  TabHeader& daily = MakeTab("Daily", &tabs, "Today", 6, 172);
  TabHeader& weekly = MakeTab("Weekly", &tabs, "This week", 184, 172);
  TabHeader& all = MakeTab("All", &tabs, "All time", 362, 172);
  engine::RecyclingList& list = UiKit::CreateRecyclingList("List", &wr);
  Rt(list.gameObject()).Stretch(8, 24, 8, 210);
  auto& ranking = holder.AddComponent<ListPlayerRanking>();
  ranking.scroller = &list;
  ranking.playerRankingTemplate = {"PlayerRankingUI", [](RectTransform& p) -> engine::RecyclingCell& {
                                     return WithButtonSounds(BuildRankingRow(p));
                                   }};
  engine::Text& loading = Label("Loading", &wr, "Loading...", UiType::body, UiPalette::textSecondary,
                                TextAnchor::MiddleCenter, false, {0.5f, 0.5f}, {0, -40}, {520, 80});
  loading.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  ranking.loadingText = &loading;
  engine::Button& close = IconButton("Close", &wr, "×", UiPalette::surfaceRaised, UiPalette::textSecondary, {1, 1},
                                     {-20, -20}, 52);
  engine::Ref<LeaderBoardController> ref(&board);
  close.onClick.AddListener([ref] {
    if (ref) ref->Hide();
  });
  auto& mask = backdrop.gameObject().AddComponent<engine::Button>();
  mask.targetGraphic = nullptr;
  mask.onClick.AddListener([ref] {
    if (ref) ref->Hide();
  });
  const std::pair<TabHeader*, int> tabButtons[] = {{&daily, 0}, {&weekly, 1}, {&all, 2}};
  for (const auto& [tab, which] : tabButtons) {
    tab->gameObject().GetComponent<engine::Button>()->onClick.AddListener([ref, which = which] {
      LeaderBoardController* b = ref.get();
      if (!b) return;
      if (which == 0) b->ShowListPlayerRankingDaily(false);
      if (which == 1) b->ShowListPlayerRankingWeekly(false);
      if (which == 2) b->ShowListPlayerRankingAll(false);
    });
  }
  all.active = true;
  board.container = &root;
  board.listPlayerRanking = &ranking;
  board.loadingText = &loading;
  board.dailyRankingBtn = &daily;
  board.weeklyRankingBtn = &weekly;
  board.allRankingBtn = &all;
  root.SetActive(false);
  return board;
}

// ---- the scene ----

void BuildHome(engine::Scene&) {
  engine::ResourceStore& store = engine::Resources::Store();
  if (!store.HasPrefab(kToastPrefabResource)) RegisterUiResources(store);
  if (!store.HasPrefab(kSceneLoadingCanvasResource)) RegisterLoadingOverlays(store);
  if (!store.HasPrefab(kOtherGamesAdsResource)) RegisterAdsResources(store);
  const GameConfig& config = *GameConfig::Instance();
  auto res = MakeSongResources();

  engine::Canvas& canvas = ScaledCanvas("HomeCanvas", 0);
  engine::Transform* root = &canvas.transform();
  auto& bg = UiKit::CreateBackdrop("Background", root, UiPalette::backgroundTop);
  bg.gradientBottom = UiPalette::backgroundBottom;
  bg.raycastTarget = false;

  // Top bar: the name and the coins.
  RectTransform& top = UiKit::CreateRect("MainMenu", root);
  top.anchorMin = {0, 1};
  top.anchorMax = {1, 1};
  top.pivot = {0.5f, 1};
  top.sizeDelta = {0, kTopBarHeight};
  Label("Logo", &top, "KELVORA", UiType::title, UiPalette::textPrimary, TextAnchor::MiddleLeft, true, {0, 0.5f},
        {UiMetrics::gutter + 52, -4}, {300, 48});
  UiImage& ball = Shape("Ball", &top, UiPalette::accent, 20, {0, 0.5f}, {UiMetrics::gutter, -4}, {40, 40});
  ball.shadowBlur = 14;
  ball.shadowColor = Color(0.9f, 0.35f, 0.05f, 0.45f);
  Shape("Seam", &ball.transform(), Color(0, 0, 0, 0.35f), 1, {0.5f, 0.5f}, {}, {40, 3});
  Shape("Seam2", &ball.transform(), Color(0, 0, 0, 0.35f), 1, {0.5f, 0.5f}, {}, {3, 40});
  UiImage& coinPill = UiKit::CreatePanel("StarMenu", &top, UiPalette::surfaceSunken, 26, false);
  Place(coinPill.rectTransform(), {1, 0.5f}, {-UiMetrics::gutter, -4}, {150, 52});
  coinPill.outlineWidth = 1.5f;
  coinPill.outlineColor = Color(1, 1, 1, 0.1f);
  // The nickname editor opens from here.
  engine::Button& nicknameButton = IconButton("NicknameButton", &top, "@", UiPalette::surfaceSunken,
                                              UiPalette::textSecondary, {1, 0.5f}, {-UiMetrics::gutter - 168, -4}, 52);
  UiImage& coinDot = Shape("Coin", &coinPill.transform(), kGold, 15, {0, 0.5f}, {12, 0}, {30, 30});
  coinDot.outlineWidth = 4;
  coinDot.outlineColor = Color::FromRGBA8(0xE0, 0x9A, 0x20);
  engine::Text& coins = Label("Coins", &coinPill.transform(), "0", UiType::heading, UiPalette::textPrimary,
                              TextAnchor::MiddleRight, true, {1, 0.5f}, {-18, 0}, {90, 40});
  auto& coinAnim = coins.gameObject().AddComponent<engine::Animator>();
  engine::AnimationClip idle{"Idle", 0.1f, false, {}, {}};
  engine::AnimationClip pop{"ScoreAnimation", 0.4f, false,
                            {engine::AnimationTrack::ScaleXY("", {{0, 1}, {0.12f, 1.35f}, {0.4f, 1}})}, {}};
  coinAnim.states = {idle, pop};
  coinAnim.defaultState = "Idle";

  // Tabs.
  RectTransform& tabBar = UiKit::CreateRect("Tabs", root);
  tabBar.anchorMin = {0, 1};
  tabBar.anchorMax = {1, 1};
  tabBar.pivot = {0.5f, 1};
  tabBar.anchoredPosition = {0, -kTopBarHeight};
  tabBar.sizeDelta = {-2 * UiMetrics::gutter, 64};
  UiImage& tabTrack = tabBar.gameObject().AddComponent<UiImage>();
  tabTrack.color = UiPalette::surfaceSunken;
  tabTrack.cornerRadius = 32;
  tabTrack.outlineWidth = 1.5f;
  tabTrack.outlineColor = Color(1, 1, 1, 0.06f);
  const float tabW = (640 - 2 * UiMetrics::gutter - 12) / 4;
  TabHeader& tabHome = MakeTab("TabHome", &tabBar, "Home", 6, tabW);
  TabHeader& tabAll = MakeTab("TabAllSongs", &tabBar, config.GetGameString(GameConfig::GAME_STRING::TAB_ALL_SONG),
                              6 + tabW, tabW);
  TabHeader& tabFav = MakeTab("TabFavorite", &tabBar, config.GetGameString(GameConfig::GAME_STRING::TAB_FAVORITE),
                              6 + 2 * tabW, tabW);
  TabHeader& tabChart = MakeTab("TabChart", &tabBar, "Chart", 6 + 3 * tabW, tabW);

  const float viewsTop = kTopBarHeight + kTabBarHeight + 8;
  // The home view.
  RectTransform& homeView = UiKit::CreateStretched("HomeView", root);
  homeView.Stretch(0, 0, 0, viewsTop);
  engine::RecyclingList& homeList = UiKit::CreateRecyclingList("HomeList", &homeView);
  Rt(homeList.gameObject()).Stretch();
  homeList.paddingBottom = 40;
  auto& homeUI = homeView.gameObject().AddComponent<HomeUI>();
  homeUI.scroller = &homeList;
  homeUI.mainSongTemplate = {"MainSong", [res](RectTransform& p) -> engine::RecyclingCell& { return WithButtonSounds(BuildFeaturedCell(p, res)); }};
  homeUI.songTemplate = {"SongUI", [res](RectTransform& p) -> engine::RecyclingCell& { return WithButtonSounds(BuildSongCell(p, res)); }};
  homeUI.songLockTemplate = {"SongUILock", [res](RectTransform& p) -> engine::RecyclingCell& { return WithButtonSounds(BuildLockCell(p, res)); }};
  homeUI.otherGameTemplate = {kOtherGamesAdsResource, [](RectTransform& p) -> engine::RecyclingCell& {
                                 return WithButtonSounds(BuildOtherGamesCell(p));
                               }};
  homeUI.blankTemplate = {"Blank", [](RectTransform& p) -> engine::RecyclingCell& { return BuildBlankCell(p); }};

  // The song views: search bar, notices, list and slider.
  RectTransform& allView = UiKit::CreateStretched("AllSongView", root);
  allView.Stretch(0, 0, 0, viewsTop);
  RectTransform& search = UiKit::CreateRect("Search", &allView);
  search.anchorMin = {0, 1};
  search.anchorMax = {1, 1};
  search.pivot = {0.5f, 1};
  search.sizeDelta = {-2 * UiMetrics::gutter, 116};
  engine::InputField& field = UiKit::CreateInputField("SearchInput", &search, config.GetGameString(GameConfig::GAME_STRING::FIND_SONG));
  Place(Rt(field.gameObject()), {0, 1}, {0, 0}, {440, 60});
  field.characterLimit = 64;
  engine::Button& searchButton =
      PillButton("SearchButton", &search, "Search", UiKit::ButtonKind::Primary, {1, 1}, {0, 0}, {136, 60});
  engine::Toggle& bySong = UiKit::CreateToggle("ToggleSong", &search, "Title", true);
  Place(Rt(bySong.gameObject()), {0, 0}, {0, 0}, {220, 44});
  engine::Toggle& bySinger = UiKit::CreateToggle("ToggleSinger", &search, "Singer", true);
  Place(Rt(bySinger.gameObject()), {0, 0}, {250, 0}, {220, 44});

  engine::Text& listText = Label("ListSongText", &allView, "", UiType::body, UiPalette::textSecondary,
                                 TextAnchor::MiddleCenter, true, {0.5f, 1}, {0, -20}, {560, 40});
  engine::RecyclingList& songList = UiKit::CreateRecyclingList("SongList", &allView);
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
  listStatus.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
  statusPill.gameObject().AddComponent<StatusPill>().label = &listStatus;
  engine::Slider& slider = UiKit::CreateSlider("VerticalSlider", &allView, 1);
  slider.direction = engine::Slider::Direction::BottomToTop;
  RectTransform& sr = Rt(slider.gameObject());
  sr.anchorMin = {1, 0};
  sr.anchorMax = {1, 1};
  sr.pivot = {1, 0.5f};
  sr.anchoredPosition = {-4, -60};
  sr.sizeDelta = {14, -200};
  for (engine::Transform* child : slider.transform().children()) {
    auto* c = dynamic_cast<RectTransform*>(child);
    if (!c) continue;
    if (c->gameObject().name == "Track") {
      c->anchorMin = {0.5f, 0};
      c->anchorMax = {0.5f, 1};
      c->sizeDelta = {4, 0};
      c->gameObject().GetComponent<UiImage>()->color = Color(1, 1, 1, 0.06f);
    } else if (c->gameObject().name == "Fill Area") {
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

  auto& listCtl = allView.gameObject().AddComponent<ListSongController>();
  listCtl.scroller = &songList;
  listCtl.songTemplate = homeUI.songTemplate;
  listCtl.songTemplateLock = homeUI.songLockTemplate;
  listCtl.textNoticeSongTemplate = {"SongUITextNotice",
                                    [](RectTransform& p) -> engine::RecyclingCell& { return BuildNoticeCell(p); }};
  listCtl.verticalSlider = &slider;
  listCtl.searchInputField = &field;
  listCtl.toggleSearchSong = &bySong;
  listCtl.toggleSearchSinger = &bySinger;
  listCtl.searchComponent = &search.gameObject();
  listCtl.listSongText = &listText;
  listCtl.listSongStatus = &listStatus;
  engine::Ref<ListSongController> listRef(&listCtl);
  searchButton.onClick.AddListener([listRef] {
    if (listRef) listRef->searchSong();
  });
  field.onEndEdit.AddListener([listRef](const std::string&) {
    if (listRef) listRef->searchSong();
  });
  field.onValueChanged.AddListener([listRef](const std::string&) {
    if (listRef) listRef->searchSongValueChange();
  });
  bySong.onValueChanged.AddListener([listRef](bool) {
    if (listRef) listRef->onToggleSearchBySongName();
  });
  bySinger.onValueChanged.AddListener([listRef](bool) {
    if (listRef) listRef->onToggleSearchBySinger();
  });

  RectTransform& chartView = UiKit::CreateStretched("ChartView", root);
  chartView.Stretch(0, 0, 0, viewsTop);
  chartView.gameObject().SetActive(false);

  // Overlays: panels, popups and toasts, each on its own canvas above the screen.
  engine::Canvas& panelCanvas = ScaledCanvas("PanelCanvas", 5);
  LeaderBoardController& board = BuildLeaderBoard(&panelCanvas.transform());
  HomeSettings& settings = BuildHomeSettings(top, {-UiMetrics::gutter - 150 - 12, -4}, panelCanvas.transform());
  BuildAccountPanel<GameUpdatePopup>("GameUpdatePopup", &panelCanvas.transform(), "Update available", "Update now");
  BuildAccountPanel<BannedPopup>("BannedPopup", &panelCanvas.transform(), "Account locked", "Contact support");
  engine::Ref<UserUpdateController> nickname(&BuildNicknamePanel(&panelCanvas.transform()));
  nicknameButton.onClick.AddListener([nickname] {
    GSM* gsm = engine::FindObjectOfType<GSM>();
    if (UserUpdateController* editor = nickname.get()) editor->Show(gsm ? gsm->playerID : std::string());
  });

  engine::Canvas& popupCanvas = ScaledCanvas("PopupCanvas", 10);
  auto& popups = GameObject::Create("PopupWindowManager").AddComponent<PopupWindowManager>();
  popups.popupWindownParentTransform = &popupCanvas.transform();
  popups.popupWindowTemplateList.push_back(UITemplate::FromResource(kCommonPopupWindowResource));
  popups.popupWindowTemplateList.push_back(
      {"UnlockSongPopup", [res](engine::Transform* parent) -> GameObject& { return BuildUnlockSongPopup(parent, res); }});
  engine::Canvas& toastCanvas = ScaledCanvas("ToastCanvas", 20);
  UiKit::CreateStretched("ToastHolder", &toastCanvas.transform()).gameObject().AddComponent<ToastHolder>();

  GameObject::Create("PlaySong").AddComponent<PlaySong>();

  auto& controller = canvas.gameObject().AddComponent<HomeMainController>();
  controller.popupWindowManager = &popups;
  controller.settings = &settings;
  popups.sceneController = &controller;
  controller.playerCoinText = &coins;
  controller.playerCoinAnim = &coinAnim;
  controller.mainMenu = &top.gameObject();
  controller.starMenu = &coinPill.gameObject();
  controller.homeView = &homeView.gameObject();
  controller.allSongView = &allView.gameObject();
  controller.chartView = &chartView.gameObject();
  controller.tabHome = &tabHome;
  controller.tabAllSongs = &tabAll;
  controller.tabFavoriteSongs = &tabFav;
  controller.tabChart = &tabChart;
  controller.listSongController = &listCtl;
  controller.homeUI = &homeUI;
  controller.leaderBoard = &board;
}

}  // namespace

void RegisterSceneHome(engine::SceneManager& scenes) {
  if (!scenes.IsRegistered(kSceneHomeName)) {
    scenes.Register(kSceneHomeName, [](engine::Scene& scene) {
      BuildHome(scene);
      AddButtonSounds(scene);
    });
  }
}

}  // namespace kelvora
