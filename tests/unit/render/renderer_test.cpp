// SPDX-License-Identifier: MIT
// The renderer: depth order, screenshots in headless runs, textures, overlay
// layers and the 2D drawing API, read back from captured frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/render/painter.h"
#include "engine/render/renderers.h"
#include "support/result_assertions.h"
#include "unit/render/render_fixture.h"

namespace kelvora::render_test {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Rect;
using engine::Vector3;

engine::SpriteRenderer& MakeSprite(Vector3 at, Color color, float size = 2, int order = 0) {
  auto& s = GameObject::Create("Sprite").AddComponent<engine::SpriteRenderer>();
  s.transform().localPosition = at;
  s.color = color;
  s.size = {size, size};
  s.sortingOrder = order;
  return s;
}

engine::Image Capture(RenderHost& h) {
  auto image = h.renderer().CaptureFrame();
  EXPECT_TRUE(Succeeded(image));
  return image ? *image : engine::Image{};
}

// Width and height from a PNG's IHDR chunk, read straight from the bytes.
std::pair<int, int> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return {-1, -1};
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
  };
  return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

TEST(RendererTest, HeadlessRunsWithoutAScreenshotRequestMakeNoBackEnd) {
  RenderHost h;
  MakeCamera();
  MakeSprite({0, 0, 5}, Color(1, 0, 0));
  int overlayCalls = 0;
  h.renderer().AddOverlay(0, [&](engine::Painter&) { ++overlayCalls; });
  h.runtime().StepFrames(30);
  EXPECT_FALSE(h.renderer().hasBackend());
  EXPECT_FALSE(h.renderer().hasWindow());
  EXPECT_EQ(h.renderer().framesDrawn(), 0u);
  EXPECT_EQ(overlayCalls, 0);
}

TEST(RendererTest, DrawListSortsByOrderThenFarthestFirst) {
  RenderHost h;
  engine::Camera& cam = MakeCamera();
  auto& nearest = MakeSprite({0, 0, 5}, Color(1, 0, 0));
  auto& farthest = MakeSprite({0, 0, 15}, Color(0, 1, 0));
  auto& middle = MakeSprite({0, 0, 10}, Color(0, 0, 1));
  auto& floor = MakeSprite({0, 0, 2}, Color(1, 1, 1), 2, -1);  // nearest, but a lower order
  auto& behind = MakeSprite({0, 0, -3}, Color(1, 1, 0));        // behind the camera: clipped away
  (void)behind;
  const engine::WorldDrawList list = engine::CollectWorld(cam.projection());
  std::vector<float> depths;
  for (const auto& item : list.items()) depths.push_back(item.depth);
  EXPECT_THAT(depths, testing::ElementsAre(2.0f, 15.0f, 10.0f, 5.0f));
  (void)nearest, (void)farthest, (void)middle, (void)floor;

  // On screen the low-order sprite is drawn first, so the nearest of the rest shows.
  EXPECT_THAT(PixelAt(Capture(h), 360, 640), IsRgb(255, 0, 0, 2));
}

TEST(RendererTest, NearestOverlappingSpriteCoversTheOthersWhateverTheCreationOrder) {
  RenderHost h;
  MakeCamera();
  MakeSprite({0, 0, 5}, Color(1, 0, 0), 1);    // made first, nearest
  MakeSprite({0, 0, 10}, Color(0, 0, 1), 4);   // bigger, farther
  const engine::Image image = Capture(h);
  EXPECT_THAT(PixelAt(image, 360, 640), IsRgb(255, 0, 0, 2));
  // Beside the red sprite, the blue one shows.
  EXPECT_THAT(PixelAt(image, 360 + 150, 640), IsRgb(0, 0, 255, 2));
  // Outside both, the camera's background.
  EXPECT_THAT(PixelAt(image, 5, 5), IsRgb(0, 0, 0, 0));
}

TEST(RendererTest, ScreenshotWritesAPngOfTheFrameAtTheRequestedTime) {
  RenderHost h;
  engine::Camera& cam = MakeCamera();
  cam.backgroundColor = Color::FromRGBA8(10, 20, 30);
  auto& sprite = MakeSprite({0, 0, 5}, Color::FromRGBA8(200, 100, 50));
  const std::string path = h.dir() + "/shot.png";
  h.renderer().RequestScreenshot(path, 0.5);
  h.runtime().StepFrames(29);
  EXPECT_FALSE(engine::FileExists(path));
  EXPECT_FALSE(h.renderer().hasBackend());
  sprite.color = Color::FromRGBA8(40, 220, 90);  // the colour at the screenshot's frame
  h.runtime().StepFrames(1);
  ASSERT_TRUE(h.renderer().screenshotWritten());
  EXPECT_FALSE(h.renderer().screenshotPending());

  auto bytes = engine::ReadFile(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(PngSize(*bytes), std::make_pair(720, 1280));
  auto image = engine::LoadImageFile(path);
  ASSERT_TRUE(Succeeded(image));
  ASSERT_EQ(image->width, 720);
  ASSERT_EQ(image->height, 1280);
  EXPECT_THAT(PixelAt(*image, 360, 640), IsRgb(40, 220, 90, 1));
  EXPECT_THAT(PixelAt(*image, 10, 10), IsRgb(10, 20, 30, 1));
  // The sprite is 2 units wide at depth 5: half width 1 * focal / 5.
  const float halfPx = 1 * cam.projection().focalPixels() / 5;
  EXPECT_THAT(PixelAt(*image, 360 + static_cast<int>(halfPx) - 3, 640), IsRgb(40, 220, 90, 1));
  EXPECT_THAT(PixelAt(*image, 360 + static_cast<int>(halfPx) + 3, 640), IsRgb(10, 20, 30, 1));
}

TEST(RendererTest, ScreenshotOfACustomHeadlessSize) {
  RenderHost h;
  ASSERT_TRUE(h.renderer().SetHeadlessSize(90, 160));
  EXPECT_FALSE(h.renderer().SetHeadlessSize(0, 160));
  MakeCamera();
  const std::string path = h.dir() + "/small.png";
  h.renderer().RequestScreenshot(path, 0.0);
  h.runtime().StepFrames(1);
  auto image = engine::LoadImageFile(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 90);
  EXPECT_EQ(image->height, 160);
}

// Host runs with the screenshot options, as the kelvora flags set them.
struct HostRunCase {
  const char* name;
  std::optional<double> at;
  std::optional<double> quitAfter;
  bool badFolder;
  int status;
  bool written;
  std::uint64_t frames;  // frames run before quitting
};

class ScreenshotRunTest : public testing::TestWithParam<HostRunCase> {};

TEST_P(ScreenshotRunTest, RunWritesTheScreenshotOrFailsWithStatus2) {
  const HostRunCase& c = GetParam();
  const std::string dir = MakeTempFolder();
  const std::string path = dir + (c.badFolder ? "/missing/shot.png" : "/shot.png");
  engine::HostOptions options;
  options.screenshotPath = path;
  options.screenshotAt = c.at;
  options.quitAfter = c.quitAfter;
  {
    RenderHost h(options);
    MakeCamera().backgroundColor = Color(0, 1, 0);
    engine::LogCapture capture;
    EXPECT_EQ(h.host().Run(), c.status);
    EXPECT_EQ(engine::FileExists(path), c.written);
    EXPECT_EQ(h.runtime().time().frameCount, c.frames);
    EXPECT_EQ(h.renderer().screenshotError().has_value(), c.status != 0);
    if (c.written) {
      auto image = engine::LoadImageFile(path);
      ASSERT_TRUE(image);
      EXPECT_THAT(PixelAt(*image, 1, 1), IsRgb(0, 255, 0, 0));
    }
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenshotRunTest,
    testing::Values(HostRunCase{"FirstFrameThenQuit", std::nullopt, std::nullopt, false, 0, true, 1},
                    HostRunCase{"AtHalfASecondThenQuit", 0.5, std::nullopt, false, 0, true, 30},
                    HostRunCase{"LastFrameBeforeQuitAfter", std::nullopt, 1.0, false, 0, true, 60},
                    HostRunCase{"TimedWithinQuitAfter", 0.25, 1.0, false, 0, true, 60},
                    HostRunCase{"TimeNeverReached", 2.0, 1.0, false, 2, false, 60},
                    HostRunCase{"UnwritableFolder", std::nullopt, std::nullopt, true, 2, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RendererTest, TexturesAreValidatedUpdatedAndDestroyed) {
  RenderHost h;
  engine::Renderer& r = h.renderer();
  const auto tooShort = r.CreateTexture(2, 2, std::vector<std::uint8_t>(15));
  ASSERT_FALSE(tooShort.ok());
  EXPECT_THAT(tooShort.error().message, testing::HasSubstr("16 bytes"));
  EXPECT_FALSE(r.CreateTexture(0, 2, {}).ok());
  EXPECT_FALSE(r.CreateTexture(engine::kMaxImageSide + 1, 1, {}).ok());

  std::vector<std::uint8_t> green(4 * 4 * 4), magenta(4 * 4 * 4);
  for (std::size_t i = 0; i < green.size(); i += 4) {
    green[i + 1] = 255, green[i + 3] = 255;
    magenta[i] = 255, magenta[i + 2] = 255, magenta[i + 3] = 255;
  }
  auto made = r.CreateTexture(4, 4, green);
  ASSERT_TRUE(Succeeded(made));
  engine::Texture tex = *made;
  ASSERT_TRUE(tex.valid());
  EXPECT_EQ(tex.width(), 4);
  EXPECT_EQ(r.textureCount(), 1u);

  MakeCamera();
  auto& sprite = MakeSprite({0, 0, 5}, Color::white());
  sprite.sprite = tex;
  EXPECT_THAT(PixelAt(Capture(h), 360, 640), IsRgb(0, 255, 0, 1));
  // An update shows in the next frame drawn, though the old pixels were uploaded.
  EXPECT_TRUE(r.UpdateTexture(tex, magenta));
  EXPECT_FALSE(r.UpdateTexture(tex, std::vector<std::uint8_t>(8)));
  EXPECT_THAT(PixelAt(Capture(h), 360, 640), IsRgb(255, 0, 255, 1));

  const engine::Texture copy = tex;
  r.DestroyTexture(tex);
  EXPECT_FALSE(copy.valid());
  EXPECT_EQ(copy.width(), 0);
  EXPECT_FALSE(r.UpdateTexture(copy, magenta));
  r.DestroyTexture(copy);  // twice is harmless
  // A sprite holding a destroyed texture draws as its plain colour.
  EXPECT_THAT(PixelAt(Capture(h), 360, 640), IsRgb(255, 255, 255, 1));

  const engine::Texture survivor = r.CreateTexture(4, 4, green).value_or({});
  ASSERT_TRUE(survivor.valid());
  h.Reset();  // the renderer is gone
  EXPECT_FALSE(survivor.valid());
  EXPECT_EQ(survivor.height(), 0);
}

TEST(RendererTest, TexturesMadeBeforeTheOffscreenSurfaceAreUploadedWhenItAppears) {
  RenderHost h;
  std::vector<std::uint8_t> blue(4, 0);
  blue[2] = 255, blue[3] = 255;
  auto& sprite = MakeSprite({0, 0, 5}, Color::white());
  sprite.sprite = h.renderer().CreateTexture(1, 1, blue).value_or({});
  MakeCamera();
  h.runtime().StepFrames(10);
  ASSERT_FALSE(h.renderer().hasBackend());
  EXPECT_THAT(PixelAt(Capture(h), 360, 640), IsRgb(0, 0, 255, 1));
}

TEST(RendererTest, PngAndImageRoundTripAndBadFilesAreRejected) {
  RenderHost h;
  engine::Image image;
  image.width = 3;
  image.height = 2;
  image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 128, 1, 2, 3, 4, 250, 251, 252, 0};
  const std::string path = h.dir() + "/tiny.png";
  ASSERT_TRUE(Succeeded(engine::SavePng(image, path)));
  auto loaded = engine::LoadImageFile(path);
  ASSERT_TRUE(Succeeded(loaded));
  EXPECT_EQ(loaded->width, 3);
  EXPECT_EQ(loaded->height, 2);
  EXPECT_EQ(loaded->pixels, image.pixels);
  const auto tex = h.renderer().LoadTexture(path);
  ASSERT_TRUE(Succeeded(tex));
  EXPECT_TRUE(tex->valid());
  EXPECT_EQ(tex->width(), 3);

  const auto missing = engine::LoadImageFile(h.dir() + "/missing.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message, testing::HasSubstr("missing.png"));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(h.dir() + "/junk.png", "not an image at all")));
  EXPECT_FALSE(engine::LoadImageFile(h.dir() + "/junk.png").ok());
  const auto junk = h.renderer().LoadTexture(h.dir() + "/junk.png");
  ASSERT_FALSE(junk.ok());
  EXPECT_THAT(junk.error().message, testing::HasSubstr("junk.png"));

  engine::Image malformed = image;
  malformed.pixels.pop_back();
  EXPECT_FALSE(engine::EncodePng(malformed).ok());
  const auto unwritable = engine::SavePng(image, h.dir() + "/no/such/folder.png");
  ASSERT_FALSE(unwritable.ok());
  EXPECT_THAT(unwritable.error().message, testing::HasSubstr("folder.png"));
}

TEST(PainterTest, OverlaysDrawAfterTheWorldInOrder) {
  RenderHost h;
  MakeCamera();
  MakeSprite({0, 0, 5}, Color(1, 0, 0), 100);  // covers the screen
  std::vector<int> calls;
  engine::Renderer& r = h.renderer();
  r.AddOverlay(10, [&](engine::Painter& p) {
    calls.push_back(10);
    p.FillRect({0, 0, 100, 100}, Color(0, 1, 0));
  });
  const int removed = r.AddOverlay(20, [&](engine::Painter&) { calls.push_back(20); });
  r.AddOverlay(5, [&](engine::Painter& p) {
    calls.push_back(5);
    p.FillRect({0, 0, 200, 200}, Color(0, 0, 1));
  });
  r.AddOverlay(10, [&](engine::Painter&) { calls.push_back(11); });
  r.RemoveOverlay(removed);
  r.RemoveOverlay(12345);
  const engine::Image image = Capture(h);
  EXPECT_THAT(calls, testing::ElementsAre(5, 10, 11));
  // Bottom-left origin: the green square sits in the bottom-left corner, over the blue one.
  EXPECT_THAT(PixelAt(image, 50, 50), IsRgb(0, 255, 0, 1));
  EXPECT_THAT(PixelAt(image, 150, 150), IsRgb(0, 0, 255, 1));
  EXPECT_THAT(PixelAt(image, 50, 1279 - 50), IsRgb(255, 0, 0, 1));
}

// After the first frame, headless frames draw again only where they can
// differ from the frame before. A small square crossing the rim of a
// triangle-fan circle and a stretched texture (both sampled differently
// when clipped) must leave the same pixels as a frame drawn in full.
TEST(PainterTest, FramesDrawnWhereTheyChangedMatchFullFrames) {
  RenderHost h;
  engine::Renderer& r = h.renderer();
  std::vector<std::uint8_t> checker(4 * 4 * 4, 255);
  for (int i = 0; i < 16; ++i) checker[static_cast<std::size_t>(i) * 4 + 1] = ((i + i / 4) % 2) ? 0 : 255;
  const engine::Texture texture = r.CreateTexture(4, 4, checker).value_or({});
  float squareX = 100;
  r.AddOverlay(0, [&](engine::Painter& p) {
    p.FillRect({0, 0, 720, 1280}, Color(0.1f, 0.1f, 0.2f));
    p.FillCircle({300, 600}, 180, Color(0.9f, 0.5f, 0.1f, 0.8f));
    p.DrawTexture(texture, {380, 380, 150, 150}, Color(1, 1, 1, 0.9f));
    p.FillRect({squareX, 420, 40, 40}, Color(0.2f, 0.8f, 1, 0.6f));
  });
  (void)Capture(h);
  EXPECT_EQ(r.lastRedrawnPixels(), 720 * 1280) << "the first frame is drawn in full";
  (void)Capture(h);
  EXPECT_EQ(r.lastRedrawnPixels(), 0) << "nothing changed";
  for (int step = 0; step < 12; ++step) {
    squareX += 37;
    const engine::Image drawn = Capture(h);
    EXPECT_GT(r.lastRedrawnPixels(), 0);
    EXPECT_LT(r.lastRedrawnPixels(), 720 * 1280 / 2) << "step " << step;
    EXPECT_THAT(PixelAt(drawn, static_cast<int>(squareX) + 20, 440), testing::Not(IsRgb(26, 26, 51, 0)));
    r.InvalidateFrame();
    const engine::Image full = Capture(h);
    EXPECT_EQ(r.lastRedrawnPixels(), 720 * 1280);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < full.pixels.size(); ++i) differing += drawn.pixels[i] != full.pixels[i];
    EXPECT_EQ(differing, 0u) << "step " << step;
  }
}

TEST(PainterTest, ShapesClipsAndBlendModes) {
  RenderHost h;
  std::optional<Rect> clipInside, clipAfter;
  h.renderer().AddOverlay(0, [&](engine::Painter& p) {
    EXPECT_EQ(p.width(), 720);
    EXPECT_EQ(p.height(), 1280);
    // Rounded rect: the very corner stays empty, the middle of an edge is filled.
    p.FillRoundedRect({100, 100, 200, 100}, 40, Color(1, 1, 1));
    p.FillCircle({500, 500}, 50, Color(1, 1, 0));
    // Clips nest and intersect.
    p.PushClip({0, 700, 360, 300});
    p.PushClip({200, 800, 500, 500});
    clipInside = p.clipRect();
    p.FillRect({0, 600, 720, 600}, Color(0, 1, 1));
    p.PopClip();
    p.PopClip();
    p.PopClip();  // unbalanced: ignored
    clipAfter = p.clipRect();
    // Alpha: half white over black.
    p.FillRect({600, 100, 50, 50}, Color(1, 1, 1, 0.5f));
    // Additive: red + green.
    p.FillRect({600, 300, 50, 50}, Color(1, 0, 0));
    p.SetBlendMode(engine::BlendMode::Additive);
    p.FillRect({600, 300, 50, 50}, Color(0, 1, 0));
    // Out-of-range indices are refused, not read.
    const engine::Vertex2D tri[3] = {{{0, 0}}, {{720, 0}}, {{0, 1280}}};
    const int bad[3] = {0, 1, 7};
    p.DrawTriangles(tri, bad);
  });
  const engine::Image image = Capture(h);
  EXPECT_THAT(PixelAt(image, 101, 101), IsRgb(0, 0, 0, 0));
  EXPECT_THAT(PixelAt(image, 200, 102), IsRgb(255, 255, 255, 0));
  EXPECT_THAT(PixelAt(image, 102, 150), IsRgb(255, 255, 255, 0));
  EXPECT_THAT(PixelAt(image, 500, 500), IsRgb(255, 255, 0, 0));
  EXPECT_THAT(PixelAt(image, 460, 460), IsRgb(0, 0, 0, 0));  // inside the box, outside the circle
  ASSERT_TRUE(clipInside);
  EXPECT_EQ(*clipInside, (Rect{200, 800, 160, 200}));
  EXPECT_FALSE(clipAfter);
  EXPECT_THAT(PixelAt(image, 250, 900), IsRgb(0, 255, 255, 0));
  EXPECT_THAT(PixelAt(image, 100, 900), IsRgb(0, 0, 0, 0));   // left of the inner clip
  EXPECT_THAT(PixelAt(image, 250, 1050), IsRgb(0, 0, 0, 0));  // above the outer clip
  EXPECT_THAT(PixelAt(image, 400, 900), IsRgb(0, 0, 0, 0));   // right of the outer clip
  EXPECT_THAT(PixelAt(image, 620, 120), IsRgb(128, 128, 128, 2));
  EXPECT_THAT(PixelAt(image, 620, 320), IsRgb(255, 255, 0, 0));
  EXPECT_THAT(PixelAt(image, 10, 10), IsRgb(0, 0, 0, 0));  // the bad triangle drew nothing
}

TEST(PainterTest, TessellatedShapesStayInsideTheirBounds) {
  std::vector<engine::Vertex2D> v;
  std::vector<int> idx;
  engine::TessellateRoundedRect({10, 20, 100, 40}, 500, Color::white(), v, idx);  // radius clamps to 20
  ASSERT_FALSE(v.empty());
  for (const auto& vert : v) {
    EXPECT_GE(vert.position.x, 10 - 1e-3f);
    EXPECT_LE(vert.position.x, 110 + 1e-3f);
    EXPECT_GE(vert.position.y, 20 - 1e-3f);
    EXPECT_LE(vert.position.y, 60 + 1e-3f);
    EXPECT_GE(vert.uv.x, -1e-4f);
    EXPECT_LE(vert.uv.x, 1 + 1e-4f);
  }
  EXPECT_EQ(idx.size() % 3, 0u);
  for (int i : idx) EXPECT_LT(i, static_cast<int>(v.size()));
  const std::size_t before = v.size();
  engine::TessellateRoundedRect({0, 0, 0, 10}, 5, Color::white(), v, idx);  // empty: nothing
  engine::TessellateCircle({0, 0}, -1, Color::white(), v, idx);
  EXPECT_EQ(v.size(), before);
}

}  // namespace
}  // namespace kelvora::render_test
