// SPDX-License-Identifier: MIT
// Still backdrops: the copied picture shows what the shapes drew, lights included at any
// strength; it is made again only when something in it changes, and a moved backdrop moves it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/renderers.h"
#include "engine/render/world_backdrop.h"
#include "unit/render/render_fixture.h"
#include "support/result_assertions.h"

namespace kelvora::render_test {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Vector3;

constexpr int kWidth = 180, kHeight = 320;

engine::Image Capture(RenderHost& h) {
  auto image = h.renderer().CaptureFrame();
  EXPECT_TRUE(Succeeded(image));
  return image ? *image : engine::Image{};
}

// Largest difference of any colour channel between two frames of one size.
int MostDifferent(const engine::Image& a, const engine::Image& b) {
  EXPECT_EQ(a.pixels.size(), b.pixels.size());
  int most = 0;
  for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    most = std::max(most, std::abs(a.pixels[i] - b.pixels[i]));
  }
  return most;
}

// A small court: a wall, a floor in perspective, a soft light low on the wall half covered by a
// translucent board over it, and a ball that is not part of the backdrop.
struct Court {
  engine::WorldBackdrop* backdrop = nullptr;
  engine::QuadRenderer* floor = nullptr;
  engine::SpriteRenderer* light = nullptr;
  GameObject* root = nullptr;

  explicit Court(engine::Renderer& renderer) {
    MakeCamera(60, {0, 1, -6}, {12, 0, 0});
    root = &GameObject::Create("Court");
    auto strip = [&](const char* name, Vector3 at, engine::Vector2 size, Color color, int order, bool horizontal) {
      auto& go = GameObject::Create(name, &root->transform());
      go.transform().localPosition = at;
      auto& q = go.AddComponent<engine::QuadRenderer>();
      q.size = size;
      q.color = color;
      q.horizontal = horizontal;
      q.subdivisions = 1;
      q.sortingOrder = order;
      return &q;
    };
    strip("Wall", {0, 2, 12}, {40, 16}, Color::FromRGBA8(0x10, 0x14, 0x30), -40, false);
    floor = strip("Floor", {0, -2, 4}, {6, 16}, Color::FromRGBA8(0x20, 0x28, 0x60), -30, true);
    strip("Board", {1, 1, 11.5f}, {3, 2}, Color::FromRGBA8(0x30, 0x40, 0x90, 0xC0), -20, false);
    // A soft round spot, brightest in the middle.
    std::vector<std::uint8_t> disc(32 * 32 * 4, 255);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const float dx = (x - 15.5f) / 16, dy = (y - 15.5f) / 16;
        disc[static_cast<std::size_t>(y * 32 + x) * 4 + 3] =
            static_cast<std::uint8_t>(255 * std::max(0.0f, 1 - (dx * dx + dy * dy)));
      }
    }
    auto& spot = GameObject::Create("Spot", &root->transform());
    spot.transform().localPosition = {0, 1, 11.8f};
    light = &spot.AddComponent<engine::SpriteRenderer>();
    light->sprite = renderer.CreateTexture(32, 32, disc).value_or({});
    light->size = {5, 5};
    light->billboard = false;
    light->blend = engine::BlendMode::Additive;
    light->color = Color::FromRGBA8(0xFF, 0x90, 0x40, 0xFF);
    light->sortingOrder = -25;  // under the board
    backdrop = &root->AddComponent<engine::WorldBackdrop>();
    backdrop->lights.emplace_back(light);
    auto& ball = GameObject::Create("Ball").AddComponent<engine::SphereRenderer>();
    ball.transform().localPosition = {-1, 0, 3};
    ball.radius = 0.5f;
  }
};

TEST(WorldBackdropTest, ThePictureShowsWhatTheShapesDrewAtEveryLightStrength) {
  RenderHost h;
  ASSERT_TRUE(h.renderer().SetHeadlessSize(kWidth, kHeight));
  Court court(h.renderer());
  engine::Image brightest, darkest;
  for (const float alpha : {1.0f, 0.55f, 0.2f, 0.0f}) {
    court.light->color.a = alpha;
    court.backdrop->SetEnabled(true);
    const engine::Image pictured = Capture(h);
    court.backdrop->SetEnabled(false);
    const engine::Image drawn = Capture(h);
    // Lights are added in whole steps of alpha from a picture of what they add, each step
    // rounded: a few levels at most (a light drawn over the board instead of under it is off by
    // tens).
    EXPECT_LE(MostDifferent(pictured, drawn), 3) << "light alpha " << alpha;
    if (alpha == 1.0f) brightest = pictured;
    if (alpha == 0.0f) darkest = pictured;
  }
  EXPECT_GT(MostDifferent(brightest, darkest), 60) << "the light shows";
  EXPECT_EQ(court.backdrop->picturesMade(), 1u) << "only the lights' strength changed";
}

TEST(WorldBackdropTest, ThePictureIsMadeAgainOnlyWhenSomethingInItChanges) {
  struct Case {
    const char* name;
    std::function<void(Court&, RenderHost&)> change;
    bool remade;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Court&, RenderHost&) {}, false},
      {"a light's strength", [](Court& c, RenderHost&) { c.light->color.a = 0.3f; }, false},
      {"the backdrop shaken", [](Court& c, RenderHost&) { c.root->transform().localPosition = {0.05f, 0.1f, 0}; },
       false},
      {"a ball outside it moved", [](Court&, RenderHost&) {
         engine::FindObjectOfType<engine::SphereRenderer>()->transform().localPosition = {1, 1, 3};
       }, false},
      {"a shape's colour", [](Court& c, RenderHost&) { c.floor->color = Color(0.5f, 0.2f, 0.2f); }, true},
      {"a shape moved", [](Court& c, RenderHost&) { c.floor->transform().localPosition = {0.5f, -2, 4}; }, true},
      {"a light's colour", [](Court& c, RenderHost&) { c.light->color = Color(0.2f, 1, 0.2f, 1); }, true},
      {"a light dimmed to dark", [](Court& c, RenderHost&) { c.light->color.a = 0; }, false},
      {"the screen size", [](Court&, RenderHost& h) { h.renderer().SetHeadlessSize(kWidth + 20, kHeight); }, true},
      {"a shape added", [](Court& c, RenderHost&) {
         auto& go = GameObject::Create("Line", &c.root->transform());
         go.AddComponent<engine::QuadRenderer>().sortingOrder = -29;
       }, true},
      {"a shape hidden", [](Court& c, RenderHost&) { c.floor->gameObject().SetActive(false); }, true},
  };
  for (const Case& test : cases) {
    RenderHost h;
    ASSERT_TRUE(h.renderer().SetHeadlessSize(kWidth, kHeight));
    Court court(h.renderer());
    (void)Capture(h);
    (void)Capture(h);
    ASSERT_EQ(court.backdrop->picturesMade(), 1u) << test.name;
    test.change(court, h);
    (void)Capture(h);
    EXPECT_EQ(court.backdrop->picturesMade(), test.remade ? 2u : 1u) << test.name;
    // What was drawn stays what the shapes draw.
    const engine::Image pictured = Capture(h);
    court.backdrop->SetEnabled(false);
    if (test.remade) EXPECT_LE(MostDifferent(pictured, Capture(h)), 3) << test.name;
  }
}

// Moving the backdrop's object moves the picture by as much as its origin moves on screen; the
// picture reaches past the screen's edges, so the edge the shake uncovers still shows the wall.
TEST(WorldBackdropTest, AShakeMovesThePictureWithoutMakingItAgain) {
  RenderHost h;
  ASSERT_TRUE(h.renderer().SetHeadlessSize(kWidth, kHeight));
  Court court(h.renderer());
  engine::FindObjectOfType<engine::SphereRenderer>()->gameObject().SetActive(false);
  court.light->color.a = 0;
  const engine::Image rest = Capture(h);
  court.root->transform().localPosition = {0, 0.15f, 0};
  const engine::Image shaken = Capture(h);
  EXPECT_EQ(court.backdrop->picturesMade(), 1u);
  const engine::Camera* camera = engine::Camera::main();
  const Vector3 moved = camera->WorldToScreenPoint({0, 0.15f, 0}) - camera->WorldToScreenPoint({0, 0, 0});
  const int dx = static_cast<int>(std::lround(moved.x)), dy = static_cast<int>(std::lround(moved.y));
  ASSERT_GT(dy, 2) << "a shake the test can see";
  int compared = 0, mismatched = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int fromX = x - dx, fromY = y - dy;
      if (fromX < 0 || fromY < 0 || fromX >= kWidth || fromY >= kHeight) continue;
      ++compared;
      const Rgba a = PixelAt(shaken, x, y), b = PixelAt(rest, fromX, fromY);
      mismatched += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  }
  EXPECT_GT(compared, kWidth * kHeight / 2);
  EXPECT_EQ(mismatched, 0);
  // The bottom rows came up from below the screen: the wall and floor, not the background.
  for (int y = 0; y < dy; ++y) EXPECT_THAT(PixelAt(shaken, kWidth / 2, y), testing::Not(IsRgb(0, 0, 0, 0)));
}

}  // namespace
}  // namespace kelvora::render_test
