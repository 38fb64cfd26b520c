// SPDX-License-Identifier: MIT
// A real window (needs a display, such as Xvfb): the software window draws again and sends only
// what changed, and nothing for a frame that changed nothing; the OpenGL window draws a changed
// frame in full and skips an unchanged one; the window reopens where the last run left it; an
// unknown renderer is refused with a reason; a picture copied as it is shows its current pixels; a
// window asked for with OpenGL where there is none is drawn in software.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/core/file_util.h"
#include "engine/render/painter.h"
#include "support/result_assertions.h"
#include "unit/render/render_fixture.h"

namespace kelvora::render_test {
namespace {

using engine::Color;
using engine::Rect;

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

class WindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY: the window tests need a display (Xvfb)";
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    engine::WindowOptions options;
    options.width = 160;
    options.height = 200;
    options.vsync = false;
    options.renderer = GetParam();
    ASSERT_TRUE(Succeeded(h.renderer().OpenWindow(options)));
    h.renderer().AddOverlay(0, [this](engine::Painter& p) {
      p.FillRect({0, 0, 160, 200}, Color::FromRGBA8(10, 20, 40));
      p.FillRect({boxX, 20, 20, 20}, Color(1, 0.5f, 0));
    });
  }
  RenderHost h;
  float boxX = 10;
};

TEST_P(WindowTest, OnlyAChangeIsDrawnAgain) {
  const std::string kind = GetParam();
  engine::Renderer& r = h.renderer();
  // The OpenGL renderer may not be there; the window then draws in software, as asked to.
  const bool software = r.windowRendererName() == "software";
  if (kind == "software") EXPECT_TRUE(software);
  const std::int64_t whole = static_cast<std::int64_t>(r.width()) * r.height();
  h.runtime().StepFrames(1);
  EXPECT_EQ(r.lastRedrawnPixels(), whole);
  h.runtime().StepFrames(1);
  EXPECT_EQ(r.lastRedrawnPixels(), 0) << "an unchanged frame draws nothing";

  boxX = 60;
  h.runtime().StepFrames(1);
  if (software) {
    EXPECT_GT(r.lastRedrawnPixels(), 0);
    EXPECT_LT(r.lastRedrawnPixels(), whole / 4) << "only around the old and new places of the box";
  } else {
    EXPECT_EQ(r.lastRedrawnPixels(), whole);
  }
  // What the window holds is the new frame: the box moved, nothing left behind.
  auto image = r.CaptureFrame();
  ASSERT_TRUE(Succeeded(image));
  auto red = [&](int x, int yFromBottom) {
    const std::size_t at = (static_cast<std::size_t>(image->height - 1 - yFromBottom) * image->width + x) * 4;
    return static_cast<int>(image->pixels[at]);
  };
  EXPECT_GT(red(70, 30), 200);
  EXPECT_LT(red(20, 30), 40);
}

// A picture copied as it is (the backdrop's way) shows its pixels as they are now, after they were
// replaced; opaque and translucent triangles drawn over it keep their colour and their blend.
TEST_P(WindowTest, ACopiedPictureAndTrianglesOverItShowTheirCurrentColours) {
  engine::Renderer& r = h.renderer();
  auto filled = [](Color c) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(160) * 200 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = static_cast<std::uint8_t>(c.r * 255), rgba[i + 1] = static_cast<std::uint8_t>(c.g * 255);
      rgba[i + 2] = static_cast<std::uint8_t>(c.b * 255), rgba[i + 3] = 255;
    }
    return rgba;
  };
  const auto made = r.CreateTexture(160, 200, filled(Color(0, 0, 1)));
  ASSERT_TRUE(Succeeded(made));
  const engine::Texture picture = *made;
  r.AddOverlay(1, [&](engine::Painter& p) {
    p.SetBlendMode(engine::BlendMode::None);
    p.DrawTexture(picture, {0, 0, 160, 200});
    p.SetBlendMode(engine::BlendMode::Alpha);
    auto triangle = [&](float x, Color c) {
      const engine::Vertex2D v[3] = {{{x, 100}, c, {}}, {{x + 40, 100}, c, {}}, {{x, 180}, c, {}}};
      p.DrawTriangles(v);
    };
    triangle(10, Color(1, 0, 0));
    triangle(90, Color(1, 0, 0, 0.5f));
  });
  auto pixel = [&](int x, int yFromBottom) {
    auto image = r.CaptureFrame();
    EXPECT_TRUE(Succeeded(image));
    if (!image) return std::array<int, 3>{};
    const std::size_t at = (static_cast<std::size_t>(image->height - 1 - yFromBottom) * image->width + x) * 4;
    return std::array<int, 3>{image->pixels[at], image->pixels[at + 1], image->pixels[at + 2]};
  };
  h.runtime().StepFrames(1);
  EXPECT_EQ(pixel(140, 30), (std::array<int, 3>{0, 0, 255}));
  ASSERT_TRUE(r.UpdateTexture(picture, filled(Color(0, 1, 0))));
  h.runtime().StepFrames(1);
  EXPECT_EQ(pixel(140, 30), (std::array<int, 3>{0, 255, 0})) << "the replaced pixels, not the first ones";
  EXPECT_EQ(pixel(15, 110), (std::array<int, 3>{255, 0, 0}));
  const auto half = pixel(95, 110);
  EXPECT_NEAR(half[0], 128, 2);
  EXPECT_NEAR(half[1], 128, 2) << "a translucent triangle still blends with what is under it";
  EXPECT_EQ(half[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowTest, ::testing::Values("software", "opengl"));

TEST(WindowPlaceTest, TheWindowReopensAsTheLastRunLeftItAndIgnoresADamagedRecord) {
  if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY: the window tests need a display (Xvfb)";
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string dir = MakeTempFolder();
  auto open = [&](bool restore) {
    engine::HostOptions options;
    options.headless = false;
    options.dataDir = dir;
    options.contentDir = KELVORA_TEST_CONTENT_DIR;
    options.deviceId = "window-test";
    options.window.width = 300;
    options.window.height = 200;
    options.window.vsync = false;
    options.restoreWindow = restore;
    options.quitAfter = 0.05;
    auto host = engine::Host::Create(options);
    EXPECT_TRUE(Succeeded(host));
    return host ? std::move(*host) : nullptr;
  };
  struct Case {
    const char* record;  // "" : none written
    bool restore;
    int width, height;
    bool offScreen = false;
  };
  const Case cases[] = {
      {R"({"x":10,"y":20,"width":320,"height":240,"fullscreen":false})", true, 320, 240},
      {R"({"x":10,"y":20,"width":320,"height":240,"fullscreen":false})", false, 300, 200},  // size given
      {"{not json", true, 300, 200},
      {R"({"x":10,"y":20,"width":5,"height":240})", true, 300, 200},
      {R"({"x":10,"y":20,"width":320,"height":240,"fullscreen":"yes"})", true, 320, 240},
      // A display unplugged since: the size is kept, the window comes back to the middle of a screen.
      {R"({"x":-90000,"y":90000,"width":320,"height":240,"fullscreen":false})", true, 320, 240, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(dir + "/window.json", c.record)));
    auto host = open(c.restore);
    ASSERT_TRUE(host);
    auto place = host->renderer().windowGeometry();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->width, c.width);
    EXPECT_EQ(place->height, c.height);
    if (c.offScreen) {
      // The test display (one screen at the origin) holds it.
      EXPECT_GE(place->x, 0);
      EXPECT_GE(place->y, 0);
      EXPECT_LT(place->x, 8192);
      EXPECT_LT(place->y, 8192);
    }
  }
  // The end of a run writes where the window was.
  std::filesystem::remove(dir + "/window.json");
  {
    auto host = open(false);
    ASSERT_TRUE(host);
    host->Run();
  }
  auto saved = engine::ReadFile(dir + "/window.json");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("\"width\":300"), std::string::npos) << *saved;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(WindowOptionsTest, AnUnknownRendererIsRefusedWithAReason) {
  RenderHost h;
  engine::WindowOptions options;
  options.renderer = "vulkan";
  const auto opened = h.renderer().OpenWindow(options);
  ASSERT_FALSE(opened.ok());
  EXPECT_THAT(opened.error().message, testing::HasSubstr("vulkan"));
  EXPECT_FALSE(h.renderer().hasWindow());
}

}  // namespace
}  // namespace kelvora::render_test

namespace kelvora::render_test {
namespace {

// A display that cannot give OpenGL (an X server without GLX, here a GL library that is not
// there) still opens the window asked for with OpenGL, drawn in software.
TEST(WindowFallbackTest, AnOpenGLWindowWithoutOpenGLIsDrawnInSoftware) {
  if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY: the window tests need a display (Xvfb)";
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1", 1);
  RenderHost h;
  engine::WindowOptions options;
  options.width = 120;
  options.height = 80;
  options.vsync = false;
  options.renderer = "opengl";
  const auto opened = h.renderer().OpenWindow(options);
  unsetenv("SDL_OPENGL_LIBRARY");
  ASSERT_TRUE(Succeeded(opened));
  EXPECT_EQ(h.renderer().windowRendererName(), "software");
  h.renderer().AddOverlay(0, [](engine::Painter& p) { p.FillRect({0, 0, 120, 80}, Color(1, 0.5f, 0)); });
  h.runtime().StepFrames(1);
  auto image = h.renderer().CaptureFrame();
  ASSERT_TRUE(Succeeded(image));
  EXPECT_GT(image->pixels[0], 200) << "the window draws";
}

}  // namespace
}  // namespace kelvora::render_test
