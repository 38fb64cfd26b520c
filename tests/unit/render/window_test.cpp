// SPDX-License-Identifier: MIT
// A real window (needs a display, such as Xvfb): the software window draws again and sends only
// what changed, and nothing for a frame that changed nothing; the OpenGL window draws a changed
// frame in full and skips an unchanged one; an unknown renderer is refused with a reason.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/render/painter.h"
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
    std::string error;
    ASSERT_TRUE(h.renderer().OpenWindow(options, &error)) << error;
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
  std::string error;
  auto image = r.CaptureFrame(&error);
  ASSERT_TRUE(image) << error;
  auto red = [&](int x, int yFromBottom) {
    const std::size_t at = (static_cast<std::size_t>(image->height - 1 - yFromBottom) * image->width + x) * 4;
    return static_cast<int>(image->pixels[at]);
  };
  EXPECT_GT(red(70, 30), 200);
  EXPECT_LT(red(20, 30), 40);
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowTest, ::testing::Values("software", "opengl"));

TEST(WindowOptionsTest, AnUnknownRendererIsRefusedWithAReason) {
  RenderHost h;
  engine::WindowOptions options;
  options.renderer = "vulkan";
  std::string error;
  EXPECT_FALSE(h.renderer().OpenWindow(options, &error));
  EXPECT_NE(error.find("vulkan"), std::string::npos) << error;
  EXPECT_FALSE(h.renderer().hasWindow());
}

}  // namespace
}  // namespace kelvora::render_test
