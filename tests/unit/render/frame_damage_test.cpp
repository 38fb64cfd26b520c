// SPDX-License-Identifier: MIT
// The damage tracker on small recorded frames: what must be drawn again after a change, and when
// the whole surface must be.
#include "engine/render/detail/frame_damage.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine::detail {
namespace {

constexpr int kWidth = 200, kHeight = 200;

struct Quad {
  PixelRect at;
  Color color = Color::white();
  bool clipExact = true;
  std::uint64_t textureVersion = 0;
};

// A frame as the back end records it: a clear, then one command per quad, its vertices in
// bottom-left-origin pixels and its bounds in top-left-origin ones.
RecordedFrame Record(const std::vector<Quad>& quads, Color background = Color::black()) {
  RecordedFrame f;
  f.Clear(background, {0, 0, kWidth, kHeight});
  for (const Quad& q : quads) {
    const float x0 = static_cast<float>(q.at.x), x1 = static_cast<float>(q.at.x + q.at.w);
    const float y1 = static_cast<float>(kHeight - q.at.y), y0 = static_cast<float>(kHeight - q.at.y - q.at.h);
    const Vertex2D v[4] = {{{x0, y0}, q.color, {0, 1}}, {{x1, y0}, q.color, {1, 1}},
                           {{x1, y1}, q.color, {1, 0}}, {{x0, y1}, q.color, {0, 0}}};
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    DrawCommand c;
    c.bounds = q.at;
    c.clipExact = q.clipExact;
    c.textureId = q.textureVersion ? 7 : 0;
    c.textureVersion = q.textureVersion;
    f.Add(c, v, 4, indices, 6);
  }
  return f;
}

bool Covers(const std::vector<PixelRect>& rects, const PixelRect& r) {
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      bool in = false;
      for (const PixelRect& d : rects) in = in || Contains(d, {x, y, 1, 1});
      if (!in) return false;
    }
  }
  return true;
}

std::int64_t TotalArea(const std::vector<PixelRect>& rects) {
  std::int64_t a = 0;
  for (const PixelRect& r : rects) a += Area(r);
  return a;
}

const PixelRect kA{10, 10, 20, 20}, kB{100, 10, 20, 20}, kC{10, 120, 30, 30};

TEST(DamageTrackerTest, RedrawsWhatChangedAndLeavesWhatStayed) {
  struct Case {
    std::string name;
    std::vector<Quad> before, now;
    std::vector<PixelRect> mustCover;  // pixels that can differ
    std::vector<PixelRect> mustSpare;  // pixels no change touches
  };
  const Color red{1, 0, 0, 1};
  const std::vector<Case> cases = {
      {"nothing changed", {{kA}, {kB}, {kC}}, {{kA}, {kB}, {kC}}, {}, {kA, kB, kC}},
      {"one quad moved", {{kA}, {kB}}, {{kA}, {{100, 60, 20, 20}}}, {kB, {100, 60, 20, 20}}, {kA}},
      {"one quad recoloured", {{kA}, {kB}, {kC}}, {{kA}, {kB, red}, {kC}}, {kB}, {kA, kC}},
      // The draws after an insertion are the same draws in the same order: only the new one counts.
      {"a quad inserted in the middle", {{kA}, {kC}}, {{kA}, {kB}, {kC}}, {kB}, {kA, kC}},
      {"a quad removed", {{kA}, {kB}, {kC}}, {{kA}, {kC}}, {kB}, {kA, kC}},
      {"a texture changed under a quad", {{kA, Color::white(), true, 1}, {kB}}, {{kA, Color::white(), true, 2}, {kB}},
       {kA}, {kB}},
      // Overlapping draws in another order give other pixels where they overlap.
      {"two overlapping quads swapped", {{kA}, {{20, 20, 20, 20}, red}, {kC}}, {{{20, 20, 20, 20}, red}, {kA}, {kC}},
       {{20, 20, 10, 10}}, {kC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto damage = FrameDamage(Record(c.before), Record(c.now), kWidth, kHeight);
    ASSERT_TRUE(damage.has_value());
    for (const PixelRect& r : c.mustCover) EXPECT_TRUE(Covers(*damage, r)) << r.x << "," << r.y;
    for (const PixelRect& r : c.mustSpare) {
      for (const PixelRect& d : *damage) EXPECT_FALSE(Overlaps(d, r)) << r.x << "," << r.y << " redrawn";
    }
    if (c.mustCover.empty()) {
      EXPECT_TRUE(damage->empty());
    }
  }
}

TEST(DamageTrackerTest, ChangesCloseTogetherAreOneRectangleAndFarApartStaySeparate) {
  const Color red{1, 0, 0, 1};
  const PixelRect nearA{kA.x + kA.w + 4, kA.y, 10, 10};
  const auto close = FrameDamage(Record({{kA}, {nearA}}), Record({{kA, red}, {nearA, red}}), kWidth, kHeight);
  ASSERT_TRUE(close.has_value());
  ASSERT_EQ(close->size(), 1u);
  EXPECT_TRUE(Covers(*close, kA) && Covers(*close, nearA));

  const auto apart = FrameDamage(Record({{kA}, {kC}}), Record({{kA, red}, {kC, red}}), kWidth, kHeight);
  ASSERT_TRUE(apart.has_value());
  EXPECT_EQ(apart->size(), 2u);
  EXPECT_EQ(TotalArea(*apart), Area(kA) + Area(kC));
}

TEST(DamageTrackerTest, ADrawThatSamplesDifferentlyWhenClippedIsRedrawnWhole) {
  // A scaled picture under a changed quad: clipping it to the change would sample it anew, so all
  // of it is drawn again, even the part the change does not reach.
  const PixelRect picture{10, 10, 60, 60}, badge{50, 50, 10, 10};
  const Color red{1, 0, 0, 1};
  const auto damage = FrameDamage(Record({{picture, Color::white(), false}, {badge}}),
                                  Record({{picture, Color::white(), false}, {badge, red}}), kWidth, kHeight);
  ASSERT_TRUE(damage.has_value());
  EXPECT_TRUE(Covers(*damage, picture));

  // A flat fill under the same change is drawn again only where the change is.
  const auto flat = FrameDamage(Record({{picture}, {badge}}), Record({{picture}, {badge, red}}), kWidth, kHeight);
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(TotalArea(*flat), Area(badge));
}

TEST(DamageTrackerTest, WholeSurfaceWhenTheChangeIsLargeOrTheFramesCannotBeCompared) {
  const Color red{1, 0, 0, 1};
  const PixelRect big{0, 0, 150, 150};
  struct Case {
    std::string name;
    std::function<std::optional<std::vector<PixelRect>>()> damage;
  };
  const std::vector<Case> cases = {
      {"over half the surface changed", [&] { return FrameDamage(Record({{big}}), Record({{big, red}}), kWidth, kHeight); }},
      {"another background",
       [&] { return FrameDamage(Record({{kA}}), Record({{kA}}, Color::white()), kWidth, kHeight); }},
      {"no frame before", [&] { return FrameDamage(RecordedFrame{}, Record({{kA}}), kWidth, kHeight); }},
      {"a frame that does not start with a clear",
       [&] {
         RecordedFrame noClear = Record({{kA}});
         noClear.commands.erase(noClear.commands.begin());
         return FrameDamage(noClear, noClear, kWidth, kHeight);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.damage().has_value()) << c.name;
  }
}

TEST(DamageTrackerTest, ManyScatteredChangesStayAFewRectanglesCoveringThemAll) {
  // A scrolling list: every row moves by one pixel, so nothing matches and every row is damaged.
  std::vector<Quad> before, now;
  for (int i = 0; i < 40; ++i) {
    before.push_back({{(i % 2) * 150, i * 4, 8, 2}});
    now.push_back({{(i % 2) * 150, i * 4 + 1, 8, 2}});
  }
  const auto damage = FrameDamage(Record(before), Record(now), kWidth, kHeight);
  ASSERT_TRUE(damage.has_value());
  EXPECT_LE(damage->size(), 24u);
  for (const Quad& q : before) EXPECT_TRUE(Covers(*damage, q.at));
  for (const Quad& q : now) EXPECT_TRUE(Covers(*damage, q.at));
}

}  // namespace
}  // namespace engine::detail
