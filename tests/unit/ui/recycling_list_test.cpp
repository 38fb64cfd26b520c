// SPDX-License-Identifier: MIT
// The recycling list: visible range, cells never more than fit plus one for
// 1,000 rows, reuse per template, refresh in place, jumps with an ease, the
// normalised position, drags with inertia and an elastic edge, content shorter than the
// view at rest, a finger on a moving list's button, and the mouse wheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <functional>
#include <set>
#include <vector>

#include "engine/input/scripted_input.h"
#include "engine/ui/recycling_list.h"
#include "support/result_assertions.h"
#include "unit/ui/ui_fixture.h"

namespace kelvora::ui_test {
namespace {

class CountingCell final : public engine::RecyclingCell {
 public:
  int refreshes = 0;
  void RefreshCellView() override { ++refreshes; }
};

class Rows final : public engine::IRecyclingListDelegate {
 public:
  int count = 1000;
  float height = 100;
  std::map<int, float> special;  // rows of another height
  int cellRequests = 0;
  int heightRequests = 0;
  engine::CellTemplate even{"even", Build};
  engine::CellTemplate odd{"odd", Build};

  static engine::RecyclingCell& Build(engine::RectTransform& parent) {
    return engine::GameObject::CreateUI("Cell", &parent).AddComponent<CountingCell>();
  }
  int GetNumberOfCells(engine::RecyclingList&) override { return count; }
  float GetCellViewSize(engine::RecyclingList&, int i) override {
    ++heightRequests;
    auto it = special.find(i);
    return it == special.end() ? height : it->second;
  }
  engine::RecyclingCell& GetCellView(engine::RecyclingList& list, int i, int) override {
    ++cellRequests;
    return list.GetCellView(i % 2 ? odd : even);
  }
};

class ListTest : public UiTest {
 protected:
  engine::RecyclingList& MakeList(float viewHeight = 550) {
    auto& canvas = MakeCanvas();
    auto& list = engine::UiKit::CreateRecyclingList("List", &canvas.transform());
    auto& rt = static_cast<engine::RectTransform&>(list.transform());
    rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
    rt.anchoredPosition = {0, 100};
    rt.sizeDelta = {400, viewHeight};
    list.SetDelegate(&rows);
    list.ReloadData();
    return list;
  }
  std::set<int> VisibleRows(engine::RecyclingList& list) {
    std::set<int> out;
    for (auto& c : list.activeCells()) {
      EXPECT_TRUE(c->gameObject().activeSelf());
      out.insert(c->dataIndex);
    }
    return out;
  }
  Rows rows;
};

TEST_F(ListTest, OnlyTheVisibleRowsHaveCells) {
  auto& list = MakeList();
  EXPECT_FLOAT_EQ(list.contentHeight(), 100000);
  EXPECT_EQ(list.startDataIndex(), 0);
  EXPECT_EQ(list.endDataIndex(), 5);  // 550 units: rows 0..5, the last in part
  EXPECT_EQ(VisibleRows(list), (std::set<int>{0, 1, 2, 3, 4, 5}));
  struct Case {
    float position;
    int first, last;
  };
  for (const Case c : {Case{50, 0, 5}, Case{100, 1, 6}, Case{450, 4, 9}, Case{99'450, 994, 999},
                       Case{1e9f, 994, 999}, Case{-50, 0, 5}}) {
    list.SetScrollPosition(c.position);
    SCOPED_TRACE(c.position);
    EXPECT_EQ(list.startDataIndex(), c.first);
    EXPECT_EQ(list.endDataIndex(), c.last);
    std::set<int> expected;
    for (int i = c.first; i <= c.last; ++i) expected.insert(i);
    EXPECT_EQ(VisibleRows(list), expected);
  }
  // Cells sit at their rows: row k's top is k * 100 below the content's top.
  for (auto& c : list.activeCells()) {
    EXPECT_FLOAT_EQ(c->rectTransform().anchoredPosition.y, -100.0f * c->dataIndex);
    EXPECT_FLOAT_EQ(c->rectTransform().sizeDelta.y, 100);
  }
}

TEST_F(ListTest, ScrollingAThousandRowsNeverMakesMoreCellsThanFitPlusOne) {
  auto& list = MakeList();
  const int fit = static_cast<int>(std::ceil(550 / 100.0));
  for (float p = 0; p <= list.scrollSize(); p += 37) {
    list.SetScrollPosition(p);
    ASSERT_LE(static_cast<int>(list.activeCells().size()), fit + 1) << "at " << p;
  }
  // Two templates (odd and even rows): each kind is made at most about half that.
  EXPECT_LE(list.createdCellCount(), fit + 1 + 1);
  const int made = list.createdCellCount();
  list.SetScrollPosition(0);
  list.ReloadData(0.5f);
  EXPECT_EQ(list.createdCellCount(), made) << "reloading reuses the pooled cells";
  EXPECT_NEAR(list.scrollPosition(), list.scrollSize() / 2, 1e-2f);
  EXPECT_NEAR(list.normalizedScrollPosition(), 0.5f, 1e-4f);
  // Cells come back with the template they were made from.
  for (auto& c : list.activeCells()) EXPECT_EQ(c->cellIdentifier, c->dataIndex % 2 ? "odd" : "even");
}

TEST_F(ListTest, RowsOfTheirOwnHeightsAndSpacing) {
  rows.special = {{0, 40}, {3, 300}};
  auto& list = MakeList(200);
  list.spacing = 10;
  list.paddingTop = 20;
  list.ReloadData();
  EXPECT_FLOAT_EQ(list.RowOffset(0), 20);
  EXPECT_FLOAT_EQ(list.RowOffset(1), 70);   // 20 + 40 + 10
  EXPECT_FLOAT_EQ(list.RowOffset(4), 600);  // 70 + 110 + 110 + 310
  EXPECT_EQ(list.RowAt(75), 1);
  // The view's top edge in the gap after row 2 does not keep row 2.
  list.SetScrollPosition(285);
  EXPECT_EQ(list.startDataIndex(), 3);
}

TEST_F(ListTest, ReloadingRowsAsksOnlyForTheRowsNotLaidOutBefore) {
  rows.special = {{3, 40}, {700, 300}};
  auto& list = MakeList(200);
  list.spacing = 10;
  list.ReloadData();
  Rows other;
  other.height = 50;
  struct Step {
    const char* what;
    std::function<void()> change;
    int rowsAsked;
  };
  const std::vector<Step> steps = {
      {"fewer rows", [&] { rows.count = 400; }, 0},
      {"more rows again", [&] { rows.count = 800; }, 400},
      {"the same rows", [] {}, 0},
      {"another spacing", [&] { list.spacing = 20; }, 800},
      {"another top padding", [&] { list.paddingTop = 5; }, 800},
      {"another delegate", [&] { list.SetDelegate(&other); }, 1000},
      {"the first delegate back", [&] { list.SetDelegate(&rows); }, 800},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const int asked = rows.heightRequests + other.heightRequests;
    list.ReloadRows();
    EXPECT_EQ(rows.heightRequests + other.heightRequests - asked, step.rowsAsked);
    // Laid out as a whole reload lays them out.
    Rows& d = *dynamic_cast<Rows*>(list.delegate());
    ASSERT_EQ(list.numberOfCells(), d.count);
    float y = list.paddingTop;
    for (int i = 0; i < d.count; ++i) {
      ASSERT_EQ(list.RowOffset(i), y) << "row " << i;
      y += d.GetCellViewSize(list, i) + (i + 1 < d.count ? list.spacing : 0);
    }
    EXPECT_EQ(list.contentHeight(), y + list.paddingBottom);
    EXPECT_FALSE(VisibleRows(list).empty());
  }
  // A whole reload asks for every row whatever it knew.
  const int asked = rows.heightRequests;
  list.ReloadData();
  EXPECT_EQ(rows.heightRequests - asked, rows.count);
}

TEST_F(ListTest, RefreshInPlaceAndJumpWithAnEase) {
  auto& list = MakeList();
  for (auto& c : list.activeCells()) static_cast<CountingCell&>(*c).refreshes = 0;
  const int requests = rows.cellRequests;
  list.RefreshActiveCellViews();
  for (auto& c : list.activeCells()) EXPECT_EQ(static_cast<CountingCell&>(*c).refreshes, 1);
  EXPECT_EQ(rows.cellRequests, requests) << "refreshing asks the delegate for nothing";
  EXPECT_FLOAT_EQ(list.scrollPosition(), 0);

  bool done = false;
  list.JumpToDataIndex(7, 0, 0, true, engine::Ease::InOutQuad, 1.0f, [&] { done = true; });
  host.Seconds(0.5);
  EXPECT_GT(list.scrollPosition(), 100);
  EXPECT_LT(list.scrollPosition(), 600);
  EXPECT_FALSE(done);
  host.Seconds(0.6);
  EXPECT_TRUE(done);
  EXPECT_FLOAT_EQ(list.scrollPosition(), 700);
  EXPECT_EQ(list.startDataIndex(), 7);
  // At once, to the bottom of the view, clamped to the end of the list.
  list.JumpToDataIndex(999, 1, 1, false);
  EXPECT_FLOAT_EQ(list.scrollPosition(), list.scrollSize());
  EXPECT_FLOAT_EQ(list.normalizedScrollPosition(), 1);
  list.SetNormalizedScrollPosition(0.25f);
  EXPECT_NEAR(list.scrollPosition(), 0.25f * (100000 - 550), 0.05f);
}

TEST_F(ListTest, DragsCoastWithInertiaAndSpringBackAtTheEdge) {
  auto& list = MakeList();
  host.Frames(1);
  // A quick flick upwards (content moves up: later rows come into view).
  Down(200, 200);
  MoveTo(200, 260);
  MoveTo(200, 340);
  MoveTo(200, 420);
  Up(200, 420);
  const float released = list.scrollPosition();
  EXPECT_GT(released, 150);
  host.Frames(10);
  const float coasting = list.scrollPosition();
  EXPECT_GT(coasting, released) << "keeps moving after release";
  host.Seconds(5);
  const float rest = list.scrollPosition();
  host.Frames(5);
  EXPECT_FLOAT_EQ(list.scrollPosition(), rest) << "and comes to rest";
  EXPECT_LE(list.createdCellCount(), 8);

  // Pulled down past the top, the list springs back to row 0.
  list.SetScrollPosition(0);
  host.Frames(1);
  Down(200, 500);
  MoveTo(200, 420);
  MoveTo(200, 300);
  EXPECT_LT(list.scrollPosition(), 0);
  EXPECT_GT(list.scrollPosition(), -200) << "rubber band: less than the finger moved";
  Up(200, 300);
  host.Seconds(1);
  EXPECT_NEAR(list.scrollPosition(), 0, 0.5f);
}

// A list shorter than its view has one place to be, at the top: idle, reloaded or let go
// after a pull either way, it comes to rest there and stays, frame after frame.
TEST_F(ListTest, AListShorterThanTheViewStaysAtTheTop) {
  rows.count = 2;  // 200 units in a view of 550
  auto& list = MakeList();
  int scrolled = 0;
  list.onScrolled.AddListener([&](float) { ++scrolled; });
  // The farthest the content strays from the top over `seconds`, frame by frame.
  auto drift = [&](double seconds) {
    float most = 0;
    for (int frame = 0; frame < static_cast<int>(seconds * 60); ++frame) {
      host.Frames(1);
      most = std::max(most, std::fabs(list.scrollPosition()));
    }
    return most;
  };
  EXPECT_LT(drift(5), 0.01f) << "idle";
  EXPECT_EQ(scrolled, 0);
  list.ReloadData();
  list.RefreshActiveCellViews();
  EXPECT_LT(drift(5), 0.01f) << "after a reload";
  EXPECT_EQ(scrolled, 0);

  struct Pull {
    float fromY, toY;
    const char* what;
  } pulls[] = {{500, 300, "pulled down past the top"}, {300, 500, "pushed up past the end"}};
  for (const Pull& pull : pulls) {
    SCOPED_TRACE(pull.what);
    Down(200, pull.fromY);
    MoveTo(200, (pull.fromY + pull.toY) / 2);
    MoveTo(200, pull.toY);
    EXPECT_GT(std::fabs(list.scrollPosition()), 20) << "the finger moves it";
    Up(200, pull.toY);
    host.Seconds(1);
    EXPECT_NEAR(list.scrollPosition(), 0, 1e-4f) << "springs back onto the top, not a hair short of it";
    EXPECT_LT(drift(5), 0.01f) << "and stays there";
  }
}

// A sideways strip narrower than its view rests at its left edge.
TEST_F(ListTest, AStripNarrowerThanTheViewStaysAtTheLeft) {
  auto& canvas = MakeCanvas();
  auto& strip = engine::UiKit::CreateScrollView("Strip", &canvas.transform());
  strip.horizontal = true;
  strip.vertical = false;
  auto& rt = static_cast<engine::RectTransform&>(strip.transform());
  rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
  rt.anchoredPosition = {0, 100};
  rt.sizeDelta = {400, 100};
  engine::RectTransform& content = *strip.content;
  content.anchorMin = content.anchorMax = content.pivot = {0, 1};
  content.anchoredPosition = {0, 0};
  content.sizeDelta = {150, 100};
  float most = 0;
  for (int frame = 0; frame < 300; ++frame) {
    host.Frames(1);
    most = std::max(most, std::fabs(content.anchoredPosition.x));
  }
  EXPECT_LT(most, 0.01f);
  EXPECT_NEAR(strip.ContentBounds().x, strip.ViewBounds().x, 0.01f);
}

TEST_F(ListTest, TheWheelStepsThroughTheRowsAndStopsAtBothEnds) {
  auto& list = MakeList();  // 1,000 rows of 100 in a view of 550, at (0, 100)
  host.Frames(1);
  const float last = 1000 * 100 - 550;
  const float step = static_cast<engine::ScrollRect*>(list.gameObject().GetComponent<engine::ScrollRect>())
                         ->scrollSensitivity;
  // The wheel as the window and a script give it: turned towards the user, later rows come up.
  auto script = engine::ParseInputScript(R"({"t": 0, "type": "scroll", "x": 200, "y": 300, "dy": -3})");
  ASSERT_TRUE(Succeeded(script));
  host.host().scriptedInput().Add(script->front());
  host.Frames(1);
  EXPECT_FLOAT_EQ(list.scrollPosition(), 3 * step);
  EXPECT_EQ(VisibleRows(list).count(static_cast<int>(3 * step / 100)), 1u) << "cells follow the wheel";
  struct Turn {
    float startAt, notches, expected;
    const char* what;
  } turns[] = {
      {300, 1, 300 - step, "away from the user: earlier rows"},
      {300, -0.25f, 300 + 0.25f * step, "a touchpad's fraction of a notch"},
      {50, 5, 0, "past the top stops at the top, without a rubber band"},
      {last - 50, -5, last, "past the bottom stops at the last row"},
  };
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.what);
    list.SetScrollPosition(t.startAt);
    host.Frames(1);
    Wheel(200, 300, 0, t.notches);
    EXPECT_NEAR(list.scrollPosition(), t.expected, 0.01f);
    host.Seconds(1);
    EXPECT_NEAR(list.scrollPosition(), t.expected, 0.01f) << "and stays there: nothing to spring back from";
  }
  // A wheel turned beside the list, or while a finger drags it, leaves it where it is.
  list.SetScrollPosition(300);
  host.Frames(1);
  Wheel(700, 300, 0, -2);
  Wheel(200, 50, 0, -2);
  EXPECT_NEAR(list.scrollPosition(), 300, 0.01f);
  Down(200, 300);
  MoveTo(200, 340);
  const float dragged = list.scrollPosition();
  Wheel(200, 340, 0, -2);
  EXPECT_NEAR(list.scrollPosition(), dragged, 0.01f);
  Up(200, 340);
  // A coasting list stops where the wheel puts it.
  Down(200, 200);
  MoveTo(200, 300);
  MoveTo(200, 420);
  Up(200, 420);
  host.Frames(3);
  const float coasting = list.scrollPosition();
  Wheel(200, 300, 0, -1);
  host.Seconds(1);
  EXPECT_NEAR(list.scrollPosition(), coasting + step, step * 0.2f);
}

// A finger held still on a cell's button of a list that is moving (coasting after a flick,
// jumping to a row or springing back from past its top) holds the list, so the button stays
// under it and the tap clicks it.
TEST_F(ListTest, AFingerOnAButtonOfAMovingListStopsItAndClicksThatButton) {
  std::vector<int> clicked;
  engine::CellTemplate withButton{"button", [&](engine::RectTransform& parent) -> engine::RecyclingCell& {
                                    auto& go = engine::GameObject::CreateUI("Cell", &parent);
                                    auto& cell = go.AddComponent<CountingCell>();
                                    go.AddComponent<engine::UiImage>();
                                    go.AddComponent<engine::Button>().onClick.AddListener(
                                        [&clicked, &cell] { clicked.push_back(cell.dataIndex); });
                                    return cell;
                                  }};
  rows.even = rows.odd = withButton;
  auto& list = MakeList();  // rows of 100 in a view of 550 whose top is at y 650
  host.Frames(1);
  struct Case {
    std::function<void()> setMoving;
    float restsAt;  // once the finger lifts; NaN: where it left the list
    const char* what;
  } cases[] = {
      {[&] {
         Down(200, 200);
         MoveTo(200, 300);
         MoveTo(200, 420);
         Up(200, 420);
       },
       NAN, "coasting after a flick"},
      {[&] { list.JumpToDataIndex(500, 0, 0, true, engine::Ease::Linear, 1.0f); }, NAN, "jumping to a row"},
      {[&] {
         Down(200, 500);
         MoveTo(200, 420);
         MoveTo(200, 250);
         Up(200, 250);
       },
       0, "springing back from past the top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list.SetScrollPosition(0);
    clicked.clear();
    c.setMoving();
    host.Frames(3);
    const float before = list.scrollPosition();
    host.Frames(1);
    ASSERT_GT(std::fabs(list.scrollPosition() - before), 5) << "the list is moving";
    Down(200, 400);
    const float pressedAt = list.scrollPosition();
    const int row = list.RowAt(pressedAt + 650 - 400);
    host.Frames(10);
    EXPECT_FLOAT_EQ(list.scrollPosition(), pressedAt) << "the finger holds the list still";
    Up(200, 400);
    EXPECT_EQ(clicked, std::vector<int>{row});
    host.Seconds(3);
    EXPECT_NEAR(list.scrollPosition(), std::isnan(c.restsAt) ? pressedAt : c.restsAt, 0.05f)
        << "at rest once the finger lifts";
  }
}

TEST_F(ListTest, ADestroyedDelegateIsNotCalled) {
  auto& list = MakeList();
  class Owner final : public engine::Component, public engine::IRecyclingListDelegate {
   public:
    int GetNumberOfCells(engine::RecyclingList&) override { return 3; }
    float GetCellViewSize(engine::RecyclingList&, int) override { return 10; }
    engine::RecyclingCell& GetCellView(engine::RecyclingList& l, int, int) override {
      static engine::CellTemplate t{"x", Rows::Build};
      return l.GetCellView(t);
    }
  };
  auto& holder = engine::GameObject::Create("Holder");
  auto& owner = holder.AddComponent<Owner>();
  list.SetDelegate(&owner);
  list.ReloadData();
  EXPECT_EQ(list.numberOfCells(), 3);
  engine::Destroy(holder);
  host.Frames(1);
  EXPECT_EQ(list.delegate(), nullptr);
  list.ReloadData();
  EXPECT_EQ(list.numberOfCells(), 0);
}

}  // namespace
}  // namespace kelvora::ui_test
