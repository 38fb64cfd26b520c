// SPDX-License-Identifier: MIT
// The tween module on a headless runtime stepped by hand: eases at known
// points, rows of (time, value), sequences, loops, kills, time scale, rotation
// past 360°, shakes, jumps and tweens whose objects are destroyed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/tween/ease.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tween.h"
#include "engine/tween/tweens.h"

namespace engine {
namespace {

constexpr float kEps = 1e-4f;

// Something with a colour, as interface images and labels have.
class Tint final : public Component {
 public:
  Color color = Color::white();
};

class TweenTest : public ::testing::Test {
 protected:
  Transform& NewTransform(const char* name = "Thing", Vector3 at = {}) {
    Transform& t = GameObject::Create(name).transform();
    t.localPosition = at;
    return t;
  }
  // Exact binary fractions, so rows land on their times without drift.
  void Advance(double seconds, double step = 0.125) {
    const int frames = static_cast<int>(std::lround(seconds / step));
    for (int i = 0; i < frames; ++i) runtime.Step(step);
  }

  Runtime runtime;
};

void ExpectNear(Vector3 actual, Vector3 expected, float eps = kEps) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

// ---- eases ----

TEST(EaseTest, KnownPoints) {
  struct Row {
    Ease ease;
    float t;
    float expected;
  };
  const Row rows[] = {
      {Ease::Linear, 0.3f, 0.3f},
      {Ease::InSine, 0.5f, 0.2928932f},
      {Ease::OutSine, 0.5f, 0.7071068f},
      {Ease::InOutSine, 0.5f, 0.5f},
      {Ease::InOutSine, 0.25f, 0.1464466f},
      {Ease::InQuad, 0.5f, 0.25f},
      {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InOutQuad, 0.25f, 0.125f},
      {Ease::InOutQuad, 0.75f, 0.875f},
      {Ease::InCubic, 0.5f, 0.125f},
      {Ease::OutCubic, 0.5f, 0.875f},
      {Ease::InOutCubic, 0.25f, 0.0625f},
      {Ease::InOutCubic, 0.75f, 0.9375f},
      {Ease::InQuart, 0.5f, 0.0625f},
      {Ease::OutQuart, 0.5f, 0.9375f},
      {Ease::InOutQuart, 0.25f, 0.03125f},
      {Ease::InQuint, 0.5f, 0.03125f},
      {Ease::OutQuint, 0.5f, 0.96875f},
      {Ease::InOutQuint, 0.75f, 0.984375f},
      {Ease::InExpo, 0.5f, 0.03125f},
      {Ease::OutExpo, 0.5f, 0.96875f},
      {Ease::InOutExpo, 0.5f, 0.5f},
      {Ease::InOutExpo, 0.25f, 0.015625f},
      {Ease::InCirc, 0.5f, 0.1339746f},
      {Ease::OutCirc, 0.5f, 0.8660254f},
      {Ease::InOutCirc, 0.5f, 0.5f},
      {Ease::InElastic, 0.5f, -0.015625f},
      {Ease::OutElastic, 0.5f, 1.015625f},
      {Ease::InOutElastic, 0.5f, 0.5f},
      {Ease::InBack, 0.5f, -0.0876975f},
      {Ease::OutBack, 0.5f, 1.0876975f},
      {Ease::OutBack, 0.6f, 1.0993517f},  // the overshoot, about 10 % past the end
      {Ease::InOutBack, 0.5f, 0.5f},
      {Ease::OutBounce, 0.5f, 0.765625f},
      {Ease::OutBounce, 1.0f, 1.0f},
      {Ease::InBounce, 0.5f, 0.234375f},
      {Ease::InOutBounce, 0.5f, 0.5f},
      {Ease::InOutBounce, 0.25f, 0.1171875f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(EaseName(r.ease)) + " at " + std::to_string(r.t));
    EXPECT_NEAR(EvaluateEase(r.ease, r.t), r.expected, 2e-6f);
  }
}

TEST(EaseTest, EveryEaseStartsAtZeroEndsAtOneAndHasItsName) {
  for (int i = 0; i <= static_cast<int>(Ease::InOutBounce); ++i) {
    const auto ease = static_cast<Ease>(i);
    SCOPED_TRACE(std::string(EaseName(ease)));
    EXPECT_NEAR(EvaluateEase(ease, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(EvaluateEase(ease, 1.0f), 1.0f, 1e-6f);
    EXPECT_EQ(EaseFromName(EaseName(ease)), ease);
  }
  EXPECT_EQ(EaseFromName("outback"), Ease::OutBack);
  EXPECT_EQ(EaseFromName("INOUTSINE"), Ease::InOutSine);
  EXPECT_FALSE(EaseFromName("OutBackk").has_value());
  EXPECT_FALSE(EaseFromName("").has_value());
  // Outside [0, 1] the curve holds its ends.
  EXPECT_FLOAT_EQ(EvaluateEase(Ease::OutBack, 1.5f), 1.0f);
  EXPECT_FLOAT_EQ(EvaluateEase(Ease::InQuad, -0.5f), 0.0f);
}

TEST(EaseTest, OvershootParameterChangesBack) {
  EXPECT_GT(EvaluateEase(Ease::OutBack, 0.6f, 3.0f), EvaluateEase(Ease::OutBack, 0.6f));
  EXPECT_NEAR(EvaluateEase(Ease::OutBack, 0.6f, 0.0f), EvaluateEase(Ease::OutCubic, 0.6f), 1e-6f);
}

// ---- moves on a manual clock ----

TEST_F(TweenTest, MoveFollowsRowsOfTimeAndValue) {
  struct Row {
    double time;
    float x;
  };
  struct Case {
    Ease ease;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {Ease::Linear, {{0.0, 0}, {0.25, 2.5f}, {0.5, 5}, {0.75, 7.5f}, {1.0, 10}, {1.5, 10}}},
      {Ease::OutQuad, {{0.25, 4.375f}, {0.5, 7.5f}, {0.75, 9.375f}, {1.0, 10}}},
      {Ease::InOutSine, {{0.5, 5}, {1.0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EaseName(c.ease)));
    Transform& t = NewTransform("Mover", {0, 1, 0});
    auto tween = DOMove(t, {10, 1, 0}, 1.0f).SetEase(c.ease);
    double now = 0;
    for (const Row& r : c.rows) {
      Advance(r.time - now);
      now = r.time;
      SCOPED_TRACE("t=" + std::to_string(r.time));
      ExpectNear(t.position(), {r.x, 1, 0});
    }
    EXPECT_FALSE(tween.IsActive());
  }
}

TEST_F(TweenTest, DefaultEaseIsOutQuadAndCanBeChanged) {
  EXPECT_EQ(Tweens::defaultEase(), Ease::OutQuad);
  Transform& a = NewTransform("A");
  DOMoveX(a, 10, 1);
  Tweens::SetDefaultEase(Ease::Linear);
  Transform& b = NewTransform("B");
  DOMoveX(b, 10, 1);
  Advance(0.5);
  EXPECT_NEAR(a.position().x, 7.5f, kEps);
  EXPECT_NEAR(b.position().x, 5.0f, kEps);
}

TEST_F(TweenTest, WorldAndLocalMovesUnderAParent) {
  Transform& parent = NewTransform("Parent", {5, 0, 0});
  Transform& world = GameObject::Create("World", &parent).transform();
  Transform& local = GameObject::Create("Local", &parent).transform();
  DOMove(world, {1, 0, 0}, 1).SetEase(Ease::Linear);
  DOLocalMove(local, {1, 0, 0}, 1).SetEase(Ease::Linear);
  Advance(1.0);
  ExpectNear(world.position(), {1, 0, 0});
  ExpectNear(world.localPosition, {-4, 0, 0});
  ExpectNear(local.position(), {6, 0, 0});
}

TEST_F(TweenTest, PerAxisMovesAndScalesLeaveTheOtherAxesAlone) {
  Transform& t = NewTransform("T", {1, 2, 3});
  DOMoveY(t, 8, 1).SetEase(Ease::Linear);
  DOScaleX(t, 3, 1).SetEase(Ease::Linear);
  Advance(0.5);
  t.localPosition.x = 7;  // moved by something else meanwhile
  Advance(0.5);
  ExpectNear(t.position(), {7, 8, 3});
  ExpectNear(t.localScale, {3, 1, 1});
}

TEST_F(TweenTest, InterfaceLayoutTweens) {
  auto& rect = static_cast<RectTransform&>(GameObject::CreateUI("Toast").transform());
  rect.anchoredPosition = {10, 20};
  DOAnchorPosY(rect, 50, 2.5f).SetRelative().SetEase(Ease::OutQuad);
  DOSizeDelta(rect, {300, 60}, 1).SetEase(Ease::Linear);
  Advance(1.25);
  EXPECT_NEAR(rect.anchoredPosition.y, 20 + 50 * 0.75f, kEps);
  EXPECT_FLOAT_EQ(rect.anchoredPosition.x, 10);
  EXPECT_FLOAT_EQ(rect.sizeDelta.x, 300);
  Advance(1.25);
  EXPECT_FLOAT_EQ(rect.anchoredPosition.y, 70);
}

TEST_F(TweenTest, RelativeMoveAddsToTheStart) {
  Transform& t = NewTransform("T", {2, 0, 0});
  DOMove(t, {1, 1, 0}, 1).SetRelative();
  Advance(1.0);
  ExpectNear(t.position(), {3, 1, 0});
}

// A tween made before a frame moves in that frame; one made during a frame
// (here in Update) first moves in the next one.
class MakesTweenInUpdate final : public Component {
 public:
  void Update() override {
    if (made) return;
    made = true;
    handle = DOMoveX(transform(), 10, 1).SetEase(Ease::Linear);
  }
  bool made = false;
  TweenHandle handle;
};

TEST_F(TweenTest, ATweenFirstAdvancesInTheFrameAfterItsCreation) {
  Transform& before = NewTransform("Before");
  DOMoveX(before, 10, 1).SetEase(Ease::Linear);
  auto& maker = GameObject::Create("Maker").AddComponent<MakesTweenInUpdate>();
  runtime.Step(0.25);
  EXPECT_NEAR(before.position().x, 2.5f, kEps);
  ASSERT_TRUE(maker.made);
  EXPECT_EQ(maker.transform().position().x, 0.0f);
  EXPECT_FLOAT_EQ(maker.handle.Elapsed(), 0.0f);
  runtime.Step(0.25);
  EXPECT_NEAR(maker.transform().position().x, 2.5f, kEps);
}

TEST_F(TweenTest, DelayHoldsAndStartValuesAreReadWhenTheTweenStarts) {
  Transform& t = NewTransform("T");
  int starts = 0;
  auto tween = DOMoveX(t, 10, 1).SetEase(Ease::Linear).SetDelay(0.5f).OnStart([&] { ++starts; });
  Advance(0.25);
  EXPECT_EQ(starts, 0);
  t.localPosition.x = 4;  // moved during the delay
  Advance(0.25);
  EXPECT_EQ(starts, 1);
  EXPECT_NEAR(t.position().x, 4, kEps);
  Advance(0.5);
  EXPECT_NEAR(t.position().x, 7, kEps);
  EXPECT_NEAR(tween.Elapsed(), 0.5f, kEps);
  EXPECT_FLOAT_EQ(tween.Duration(), 1.0f);
  Advance(0.5);
  EXPECT_NEAR(t.position().x, 10, kEps);
  EXPECT_EQ(starts, 1);
}

// ---- callbacks and controls ----

TEST_F(TweenTest, CallbacksFireInOrderAndOnCompleteExactlyOnce) {
  Transform& t = NewTransform("T");
  std::vector<std::string> log;
  int updates = 0;
  auto tween = DOMoveX(t, 1, 0.5f)
                   .OnStart([&] { log.push_back("start"); })
                   .OnUpdate([&] { ++updates; })
                   .OnStepComplete([&] { log.push_back("step"); })
                   .OnComplete([&] { log.push_back("complete"); })
                   .OnKill([&] { log.push_back("kill"); });
  Advance(2.0);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "step", "complete", "kill"}));
  EXPECT_EQ(updates, 4);
  EXPECT_FALSE(tween.IsActive());
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, WithoutAutoKillACompletedTweenStaysAndRestarts) {
  Transform& t = NewTransform("T");
  int starts = 0, completes = 0;
  auto tween = DOMoveX(t, 10, 0.5f)
                   .SetEase(Ease::Linear)
                   .SetAutoKill(false)
                   .OnStart([&] { ++starts; })
                   .OnComplete([&] { ++completes; });
  Advance(1.0);
  EXPECT_TRUE(tween.IsActive());
  EXPECT_TRUE(tween.IsComplete());
  EXPECT_FALSE(tween.IsPlaying());
  EXPECT_EQ(Tweens::PlayingCount(), 0);
  tween.Restart();
  EXPECT_NEAR(t.position().x, 0, kEps);  // start values back at once
  Advance(0.25);
  EXPECT_NEAR(t.position().x, 5, kEps);
  Advance(0.25);
  EXPECT_EQ(completes, 2);
  EXPECT_EQ(starts, 1);
}

TEST_F(TweenTest, PausePlayCompleteAndKill) {
  Transform& t = NewTransform("T");
  auto tween = DOMoveX(t, 10, 1).SetEase(Ease::Linear);
  Advance(0.25);
  tween.Pause();
  EXPECT_FALSE(tween.IsPlaying());
  Advance(0.5);
  EXPECT_NEAR(t.position().x, 2.5f, kEps);
  tween.Play();
  Advance(0.25);
  EXPECT_NEAR(t.position().x, 5, kEps);

  int completes = 0;
  tween.OnComplete([&] { ++completes; });
  tween.Complete();
  EXPECT_NEAR(t.position().x, 10, kEps);
  EXPECT_EQ(completes, 1);
  EXPECT_FALSE(tween.IsActive());
  // Every call on a dead handle is ignored.
  tween.Complete();
  tween.Kill(true);
  tween.SetEase(Ease::InBack).SetLoops(3).Restart();
  EXPECT_EQ(completes, 1);
  EXPECT_FALSE(tween.IsActive());

  Transform& u = NewTransform("U");
  int kills = 0, uCompletes = 0;
  auto other = DOMoveX(u, 10, 1).OnKill([&] { ++kills; }).OnComplete([&] { ++uCompletes; });
  Advance(0.25);
  other.Kill();
  Advance(0.5);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(uCompletes, 0);
  EXPECT_LT(u.position().x, 10);
}

TEST_F(TweenTest, HandlesOutliveTheirRuntime) {
  TweenHandle survivor;
  {
    Runtime inner;
    Transform& t = GameObject::Create("Inner").transform();
    survivor = DOMoveX(t, 1, 1);
    EXPECT_TRUE(survivor.IsActive());
  }
  EXPECT_FALSE(survivor.IsActive());
  survivor.Kill();
  survivor.Complete();
}

TEST_F(TweenTest, GetAddsTheServiceOnce) {
  EXPECT_EQ(runtime.GetService<Tweens>(), nullptr);
  Tweens& first = Tweens::Get();
  EXPECT_EQ(&first, runtime.GetService<Tweens>());
  EXPECT_EQ(&first, &Tweens::Get());
}

// ---- generic values and colours ----

TEST_F(TweenTest, GetterSetterTweensOfEveryValueType) {
  float f = 0;
  Vector2 v2{0, 0};
  Vector3 v3{1, 1, 1};
  Color c = Color::black();
  Tweens::To([&] { return f; }, [&](float x) { f = x; }, 4.0f, 1).SetEase(Ease::Linear);
  Tweens::To([&] { return v2; }, [&](Vector2 x) { v2 = x; }, Vector2{2, -2}, 1).SetEase(Ease::Linear);
  Tweens::To([&] { return v3; }, [&](Vector3 x) { v3 = x; }, Vector3{3, 3, 3}, 1).SetEase(Ease::Linear);
  Tweens::To([&] { return c; }, [&](Color x) { c = x; }, Color{1, 0.5f, 0, 0}, 1).SetEase(Ease::Linear);
  Advance(0.5);
  EXPECT_NEAR(f, 2, kEps);
  EXPECT_NEAR(v2.x, 1, kEps);
  EXPECT_NEAR(v2.y, -1, kEps);
  ExpectNear(v3, {2, 2, 2});
  EXPECT_NEAR(c.r, 0.5f, kEps);
  EXPECT_NEAR(c.g, 0.25f, kEps);
  EXPECT_NEAR(c.a, 0.5f, kEps);
  Advance(0.5);
  EXPECT_EQ(f, 4.0f);
  EXPECT_EQ(c, (Color{1, 0.5f, 0, 0}));
}

TEST_F(TweenTest, FadeMovesOnlyAlphaAndColourTweensTheWholeColour) {
  auto& tint = GameObject::Create("Label").AddComponent<Tint>();
  tint.color = Color{1, 0, 0, 1};
  DOFade(tint, 0.0f, 1).SetEase(Ease::Linear);
  Advance(0.5);
  tint.color.g = 1;  // set by someone else mid-fade: kept
  Advance(0.25);
  EXPECT_NEAR(tint.color.a, 0.25f, kEps);
  EXPECT_FLOAT_EQ(tint.color.g, 1.0f);
  Advance(0.25);
  EXPECT_EQ(tint.color.a, 0.0f);
  DOColor(tint, Color{0, 0, 1, 1}, 1).SetEase(Ease::Linear);
  Advance(1.0);
  EXPECT_EQ(tint.color, (Color{0, 0, 1, 1}));
}

// ---- loops ----

TEST_F(TweenTest, LoopsRestartYoyoIncremental) {
  struct Row {
    double time;
    float x;
  };
  struct Case {
    LoopType type;
    int loops;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {LoopType::Restart, 3, {{0.5, 5}, {1.25, 2.5f}, {2.75, 7.5f}, {3.0, 10}, {4.0, 10}}},
      {LoopType::Yoyo, 2, {{0.5, 5}, {1.0, 10}, {1.25, 7.5f}, {1.75, 2.5f}, {2.0, 0}, {3.0, 0}}},
      {LoopType::Yoyo, 3, {{1.5, 5}, {2.5, 5}, {3.0, 10}}},
      {LoopType::Incremental, 3, {{0.5, 5}, {1.5, 15}, {2.5, 25}, {3.0, 30}, {4.0, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Transform& t = NewTransform("Looper");
    int steps = 0, completes = 0;
    auto tween = DOMoveX(t, 10, 1)
                     .SetEase(Ease::Linear)
                     .SetLoops(c.loops, c.type)
                     .OnStepComplete([&] { ++steps; })
                     .OnComplete([&] { ++completes; });
    EXPECT_FLOAT_EQ(tween.Duration(), static_cast<float>(c.loops));
    double now = 0;
    for (const Row& r : c.rows) {
      Advance(r.time - now);
      now = r.time;
      SCOPED_TRACE("t=" + std::to_string(r.time));
      EXPECT_NEAR(t.position().x, r.x, kEps);
    }
    EXPECT_EQ(steps, c.loops);
    EXPECT_EQ(completes, 1);
  }
}

TEST_F(TweenTest, InfiniteLoopsKeepGoingAndCannotBeCompleted) {
  Transform& t = NewTransform("T");
  int steps = 0;
  auto tween = DOMoveX(t, 10, 1).SetEase(Ease::Linear).SetLoops(-1).OnStepComplete([&] { ++steps; });
  Advance(10.25);
  EXPECT_NEAR(t.position().x, 2.5f, kEps);
  EXPECT_EQ(steps, 10);
  EXPECT_TRUE(std::isinf(tween.Duration()));
  tween.Complete();
  EXPECT_TRUE(tween.IsPlaying());
  EXPECT_EQ(Tweens::PlayingCount(), 1);
}

TEST_F(TweenTest, EasedYoyoPlaysTheCurveBackwards) {
  Transform& t = NewTransform("T");
  DOMoveX(t, 10, 1).SetEase(Ease::OutQuad).SetLoops(2, LoopType::Yoyo);
  Advance(1.25);
  // Backwards at normalised 0.75 of the curve: OutQuad(0.75) = 0.9375.
  EXPECT_NEAR(t.position().x, 9.375f, kEps);
}

// ---- game time and real time ----

TEST_F(TweenTest, TimeScaleZeroFreezesGameTweensButNotRealTimeOnes) {
  Transform& game = NewTransform("Game");
  Transform& real = NewTransform("Real");
  DOMoveX(game, 10, 1).SetEase(Ease::Linear);
  DOMoveX(real, 10, 1).SetEase(Ease::Linear).SetUpdate(true);
  int gameCalls = 0, realCalls = 0;
  Tweens::DelayedCall(0.5f, [&] { ++gameCalls; });
  Tweens::DelayedCall(0.5f, [&] { ++realCalls; }, /*ignoreTimeScale=*/true);
  Time::SetTimeScale(0);
  Advance(0.5);
  EXPECT_EQ(game.position().x, 0.0f);
  EXPECT_NEAR(real.position().x, 5, kEps);
  EXPECT_EQ(gameCalls, 0);
  EXPECT_EQ(realCalls, 1);
  Time::SetTimeScale(2);
  Advance(0.25);
  EXPECT_NEAR(game.position().x, 5, kEps);
  EXPECT_NEAR(real.position().x, 7.5f, kEps);
  EXPECT_EQ(gameCalls, 1);
}

// ---- sequences ----

TEST_F(TweenTest, SequenceAppendJoinIntervalCallbackOrderAndTiming) {
  Transform& t = NewTransform("T");
  std::vector<std::string> log;
  int callbackRuns = 0;
  auto seq = Tweens::Sequence();
  seq.Append(DOMoveX(t, 10, 1).SetEase(Ease::Linear).OnComplete([&] { log.push_back("moveX done"); }))
      .Join(DOScale(t, 2, 1).SetEase(Ease::Linear))
      .AppendInterval(0.5f)
      .AppendCallback([&] {
        log.push_back("callback");
        ++callbackRuns;
      })
      .Append(DOMoveY(t, 4, 0.5f).SetEase(Ease::Linear))
      .InsertCallback(0.25f, [&] { log.push_back("inserted"); })
      .OnComplete([&] { log.push_back("sequence done"); });
  EXPECT_FLOAT_EQ(seq.Duration(), 2.0f);
  EXPECT_EQ(Tweens::ActiveCount(), 1);  // the nested tweens belong to the sequence

  struct Row {
    double time;
    float x, y, scale;
    std::size_t logSize;
  };
  const Row rows[] = {
      {0.125, 1.25f, 0, 1.125f, 0}, {0.25, 2.5f, 0, 1.25f, 1}, {0.5, 5, 0, 1.5f, 1},  {1.0, 10, 0, 2, 2},
      {1.375, 10, 0, 2, 2},         {1.5, 10, 0, 2, 3},        {1.75, 10, 2, 2, 3},     {2.0, 10, 4, 2, 4},
  };
  double now = 0;
  for (const Row& r : rows) {
    Advance(r.time - now);
    now = r.time;
    SCOPED_TRACE("t=" + std::to_string(r.time));
    ExpectNear(t.position(), {r.x, r.y, 0});
    EXPECT_NEAR(t.localScale.x, r.scale, kEps);
    EXPECT_EQ(log.size(), r.logSize);
  }
  Advance(1.0);
  EXPECT_EQ(log, (std::vector<std::string>{"inserted", "moveX done", "callback", "sequence done"}));
  EXPECT_EQ(callbackRuns, 1);
  EXPECT_FALSE(seq.IsActive());
}

TEST_F(TweenTest, SequencedTweenReadsItsStartWhenItsTurnComes) {
  Transform& t = NewTransform("T");
  Tweens::Sequence()
      .Append(DOMove(t, {10, 0, 0}, 1).SetEase(Ease::Linear))
      .Append(DOMove(t, {10, 5, 0}, 1).SetEase(Ease::Linear));
  Advance(1.5);
  ExpectNear(t.position(), {10, 2.5f, 0});
}

TEST_F(TweenTest, SequencePrependAndInsert) {
  Transform& t = NewTransform("T");
  std::vector<std::string> log;
  auto seq = Tweens::Sequence();
  seq.Append(DOMoveX(t, 10, 1).SetEase(Ease::Linear))
      .PrependInterval(0.5f)
      .Prepend(DOMoveY(t, 2, 0.5f).SetEase(Ease::Linear).OnComplete([&] { log.push_back("y"); }))
      .Insert(0.25f, DOScale(t, 3, 0.5f).SetEase(Ease::Linear))
      .AppendCallback([&] { log.push_back("end"); });
  EXPECT_FLOAT_EQ(seq.Duration(), 2.0f);
  Advance(0.5);
  ExpectNear(t.position(), {0, 2, 0});
  EXPECT_NEAR(t.localScale.x, 2, kEps);
  Advance(0.5);  // inside the prepended interval: x still waits
  EXPECT_EQ(t.position().x, 0.0f);
  Advance(0.5);
  EXPECT_NEAR(t.position().x, 5, kEps);
  Advance(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"y", "end"}));
}

TEST_F(TweenTest, SequenceLoopsRestartAndYoyoAndEaseTheWholeTimeline) {
  {
    Transform& t = NewTransform("Restart");
    int calls = 0;
    Tweens::Sequence()
        .Append(DOMoveX(t, 10, 1).SetEase(Ease::Linear))
        .AppendCallback([&] { ++calls; })
        .SetLoops(2, LoopType::Restart)
        .SetEase(Ease::Linear);
    Advance(1.0);
    EXPECT_EQ(calls, 1);
    Advance(0.5);
    EXPECT_NEAR(t.position().x, 5, kEps);
    Advance(0.5);
    EXPECT_NEAR(t.position().x, 10, kEps);
    EXPECT_EQ(calls, 2);
  }
  {
    Transform& t = NewTransform("Yoyo");
    Tweens::Sequence().Append(DOMoveX(t, 10, 1).SetEase(Ease::Linear)).SetLoops(2, LoopType::Yoyo).SetEase(Ease::Linear);
    Advance(1.25);
    EXPECT_NEAR(t.position().x, 7.5f, kEps);
    Advance(0.75);
    EXPECT_NEAR(t.position().x, 0, kEps);
  }
  {
    // The sequence's ease warps the time of everything inside it.
    Transform& t = NewTransform("Eased");
    Tweens::Sequence().Append(DOMoveX(t, 10, 1).SetEase(Ease::Linear)).SetEase(Ease::OutQuad);
    Advance(0.5);
    EXPECT_NEAR(t.position().x, 7.5f, kEps);
  }
}

TEST_F(TweenTest, NestedSequencesAndRefusedAdditions) {
  Transform& t = NewTransform("T");
  auto inner = Tweens::Sequence();
  inner.Append(DOMoveX(t, 4, 1).SetEase(Ease::Linear));
  auto outer = Tweens::Sequence();
  outer.AppendInterval(1).Append(inner);
  EXPECT_FLOAT_EQ(outer.Duration(), 2.0f);
  // Controls of a nested item are the sequence's business.
  inner.Pause();
  inner.Kill();
  EXPECT_TRUE(inner.IsActive());
  Advance(1.5);
  EXPECT_NEAR(t.position().x, 2, kEps);
  // Once it plays, nothing more goes in.
  Transform& u = NewTransform("U");
  outer.Append(DOMoveX(u, 1, 1));
  EXPECT_FLOAT_EQ(outer.Duration(), 2.0f);
  Advance(0.5);
  EXPECT_NEAR(t.position().x, 4, kEps);
  EXPECT_FALSE(outer.IsActive());
  EXPECT_FALSE(inner.IsActive());
}

TEST_F(TweenTest, KillingASequenceFromItsOwnCallbackStopsIt) {
  Transform& t = NewTransform("T");
  int kills = 0, completes = 0;
  auto seq = Tweens::Sequence();
  seq.Append(DOMoveX(t, 10, 1).SetEase(Ease::Linear))
      .AppendCallback([&] { seq.Kill(); })
      .Append(DOMoveY(t, 10, 1))
      .OnKill([&] { ++kills; })
      .OnComplete([&] { ++completes; });
  Advance(3.0);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(completes, 0);
  ExpectNear(t.position(), {10, 0, 0});
}

// ---- kills ----

TEST_F(TweenTest, KillByTargetAndById) {
  Transform& a = NewTransform("A");
  Transform& b = NewTransform("B");
  Transform& c = NewTransform("C");
  int aKills = 0, bCompletes = 0;
  auto ta = DOMoveX(a, 10, 1).SetEase(Ease::Linear).OnKill([&] { ++aKills; });
  DOMoveX(b, 10, 1).OnComplete([&] { ++bCompletes; });
  DOMoveX(c, 10, 1).SetEase(Ease::Linear).SetId("slide");
  auto seq = Tweens::Sequence();
  seq.Append(DOScale(c, 2, 1)).SetId(7);
  Advance(0.25);

  EXPECT_EQ(Tweens::Kill(&a), 1);
  EXPECT_FALSE(ta.IsActive());
  EXPECT_EQ(aKills, 1);
  EXPECT_EQ(Tweens::Kill(&b.gameObject()), 0);  // the object is not the tween's target: its transform is

  EXPECT_EQ(Tweens::Kill(b, /*complete=*/true), 1);
  EXPECT_EQ(b.position().x, 10.0f);
  EXPECT_EQ(bCompletes, 1);

  EXPECT_EQ(Tweens::KillById("nothing"), 0);
  EXPECT_EQ(Tweens::KillById(7), 1);
  EXPECT_FALSE(seq.IsActive());
  EXPECT_EQ(Tweens::PlayingCount(), 1);
  EXPECT_EQ(Tweens::KillById(std::string("slide")), 1);
  EXPECT_EQ(Tweens::PlayingCount(), 0);

  Advance(1.0);
  EXPECT_NEAR(a.position().x, 2.5f, kEps);
  EXPECT_NEAR(c.position().x, 2.5f, kEps);
}

TEST_F(TweenTest, KillByTargetReachesIntoSequencesAndPlainKeys) {
  Transform& ball = NewTransform("Ball");
  auto seq = Tweens::Sequence();
  seq.Append(DOJump(ball, {0, 0, 5}, 2, 1, 1)).Join(DOLocalRotate(ball, {0, 0, 360}, 1, RotateMode::FastBeyond360));
  int counter = 0;
  int key = 0;
  Tweens::To([&] { return static_cast<float>(counter); }, [&](float v) { counter = static_cast<int>(v); }, 100.0f, 1)
      .SetTarget(static_cast<const void*>(&key));
  EXPECT_TRUE(Tweens::IsTweening(&ball));
  EXPECT_EQ(Tweens::Kill(&ball), 1);
  EXPECT_FALSE(seq.IsActive());
  EXPECT_FALSE(Tweens::IsTweening(&ball));
  EXPECT_EQ(Tweens::Kill(static_cast<const void*>(&key)), 1);
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, KillAllAndCreatingFromCallbacksIsSafe) {
  Transform& t = NewTransform("T");
  std::vector<TweenHandle> made;
  int followUps = 0;
  // A callback that creates a tween and one that kills everything, mid-update.
  DOMoveX(t, 1, 0.25f).OnComplete([&] {
    made.push_back(DOMoveY(t, 1, 0.25f).SetEase(Ease::Linear).OnComplete([&] { ++followUps; }));
  });
  for (int i = 0; i < 5; ++i) DOScale(NewTransform("Other"), 2, 10);
  Advance(0.25);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(t.position().y, 0.0f);  // made this frame: moves from the next
  Advance(0.25);
  EXPECT_EQ(followUps, 1);
  EXPECT_EQ(Tweens::PlayingCount(), 5);
  Tweens::To([] { return 0.0f; }, [](float) { Tweens::KillAll(); }, 1.0f, 5);
  Advance(0.125);
  EXPECT_EQ(Tweens::ActiveCount(), 0);
  EXPECT_EQ(Tweens::KillAll(), 0);
}

// ---- destroyed targets ----

TEST_F(TweenTest, DestroyedTargetKillsItsTweensWithoutTouchingThem) {
  GameObject& go = GameObject::Create("Doomed");
  Transform& other = NewTransform("Other");
  auto& tint = go.AddComponent<Tint>();
  int kills = 0;
  auto move = DOMoveX(go.transform(), 10, 1).OnKill([&] { ++kills; });
  auto fade = DOFade(tint, 0, 1);
  auto seq = Tweens::Sequence();
  seq.Append(DOMoveX(other, 10, 1).SetEase(Ease::Linear)).Join(DOScale(go.transform(), 3, 1));
  Advance(0.25);
  Destroy(go);
  runtime.Step(0.125);  // destroyed at the end of this frame
  Advance(0.5);
  EXPECT_FALSE(move.IsActive());
  EXPECT_FALSE(fade.IsActive());
  EXPECT_FALSE(seq.IsActive());
  EXPECT_EQ(kills, 1);
  // The sequence stopped as a whole, including the part on the surviving object.
  const float frozen = other.position().x;
  Advance(0.5);
  EXPECT_EQ(other.position().x, frozen);
  EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, ObjectFreedAtOnceBetweenFramesAndCompletingItsTween) {
  GameObject& go = GameObject::Create("Unloaded");
  auto move = DOMoveX(go.transform(), 10, 1);
  auto later = DOScale(go.transform(), 2, 1);
  Advance(0.25);
  runtime.DestroyImmediate(go);
  // Neither completing nor the next frame may write into the freed transform.
  later.Complete();
  EXPECT_FALSE(later.IsActive());
  EXPECT_EQ(Tweens::Complete(nullptr), 0);
  Advance(0.25);
  EXPECT_FALSE(move.IsActive());
}

// ---- rotation ----

TEST_F(TweenTest, RotateBeyond360TurnsTheLiteralAngle) {
  Transform& t = NewTransform("Spinner");
  DOLocalRotate(t, {0, 0, 720}, 1, RotateMode::FastBeyond360).SetEase(Ease::Linear);
  struct Row {
    double time;
    float degrees;
  };
  const Row rows[] = {{0.125, 90}, {0.25, 180}, {0.375, 270}, {0.5, 360}, {0.75, 540}, {1.0, 720}};
  double now = 0;
  for (const Row& r : rows) {
    Advance(r.time - now);
    now = r.time;
    SCOPED_TRACE("t=" + std::to_string(r.time));
    const float half = r.degrees * 0.5f * kDeg2Rad;
    // w = cos(angle / 2) tells 360° (w = −1) from 0° (w = +1).
    EXPECT_NEAR(t.localRotation.w, std::cos(half), 1e-4f);
    EXPECT_NEAR(t.localRotation.z, std::sin(half), 1e-4f);
  }
}

TEST_F(TweenTest, RotateModes) {
  {
    // Shortest way: 0 → 270 is a quarter turn backwards.
    Transform& t = NewTransform("Fast");
    DOLocalRotate(t, {0, 0, 270}, 1, RotateMode::Fast).SetEase(Ease::Linear);
    Advance(0.5);
    EXPECT_NEAR(t.localRotation.z, std::sin(-45.0f * 0.5f * kDeg2Rad), 1e-4f);
    Advance(0.5);
    EXPECT_NEAR(t.localEulerAngles().z, 270, 1e-2f);
  }
  {
    // Whole turns in Fast mode are no turn at all.
    Transform& t = NewTransform("FastFull");
    DOLocalRotate(t, {0, 0, 720}, 1, RotateMode::Fast).SetEase(Ease::Linear);
    Advance(0.5);
    EXPECT_NEAR(t.localRotation.w, 1, 1e-5f);
  }
  {
    // Added about the object's own axis, from where it already is.
    Transform& t = NewTransform("Add");
    t.localRotation = Quaternion::Euler(0, 0, 90);
    DOLocalRotate(t, {0, 0, 360}, 1, RotateMode::LocalAxisAdd).SetEase(Ease::Linear);
    Advance(0.5);
    EXPECT_NEAR(std::fabs(t.localRotation.z), std::fabs(std::sin(270.0f * 0.5f * kDeg2Rad)), 1e-4f);
    ExpectNear(t.localRotation * Vector3::right(), {0, -1, 0});
  }
  {
    Transform& t = NewTransform("World");
    DORotate(t, {0, 90, 0}, 1).SetEase(Ease::Linear);
    Advance(1.0);
    ExpectNear(t.forward(), {1, 0, 0});
  }
}

// ---- shake ----

TEST_F(TweenTest, ShakeStaysWithinStrengthAndEndsExactlyAtTheStart) {
  struct Case {
    Vector3 strength;
    int vibrato;
    float randomness;
    bool fadeOut;
  };
  const Case cases[] = {{{0.2f, 0.4f, 0}, 10, 180, true}, {{0.1f, 0.2f, 0}, 10, 90, false}, {{1, 1, 1}, 30, 90, true}};
  for (const Case& c : cases) {
    Transform& t = NewTransform("Ring", {1, 2, 3});
    DOShakePosition(t, 0.3f, c.strength, c.vibrato, c.randomness, false, c.fadeOut);
    float widest = 0;
    for (int frame = 0; frame < 20; ++frame) {
      runtime.Step(1.0 / 60.0);
      const Vector3 d = t.localPosition - Vector3{1, 2, 3};
      EXPECT_LE(std::fabs(d.x), c.strength.x + 1e-5f);
      EXPECT_LE(std::fabs(d.y), c.strength.y + 1e-5f);
      EXPECT_LE(std::fabs(d.z), c.strength.z + 1e-5f);
      widest = std::max(widest, d.Magnitude());
    }
    EXPECT_GT(widest, 0.25f * c.strength.Magnitude());  // it really shook
    EXPECT_EQ(t.localPosition, (Vector3{1, 2, 3}));
    EXPECT_FALSE(Tweens::IsTweening(&t));
  }
}

std::vector<Vector3> RecordShake() {
  Runtime runtime;
  Transform& t = GameObject::Create("Ring").transform();
  DOShakePosition(t, 0.5f, Vector3{1, 1, 0});
  std::vector<Vector3> path;
  for (int i = 0; i < 30; ++i) {
    runtime.Step(1.0 / 60.0);
    path.push_back(t.localPosition);
  }
  return path;
}

TEST_F(TweenTest, ShakeIsDeterministicAndScaleShakeReturnsToItsScale) {
  EXPECT_EQ(RecordShake(), RecordShake());
  Transform& t = NewTransform("Star");
  t.localScale = {2, 2, 2};
  DOShakeScale(t, 0.25f, 0.5f);
  runtime.Step(0.1);
  EXPECT_NE(t.localScale, (Vector3{2, 2, 2}));
  Advance(0.25);
  EXPECT_EQ(t.localScale, (Vector3{2, 2, 2}));
}

// ---- jump ----

TEST_F(TweenTest, JumpReachesItsHeightAndItsEnd) {
  Transform& t = NewTransform("Ball", {-2, 0, 11});
  DOJump(t, {-2, 0, 0}, 5.5f, 1, 1.7f).SetEase(Ease::Linear);
  runtime.Step(0.85);
  ExpectNear(t.position(), {-2, 5.5f, 5.5f});
  runtime.Step(0.425);
  ExpectNear(t.position(), {-2, 5.5f * 0.75f, 2.75f});
  runtime.Step(0.425);
  runtime.Step(0.1);  // past the end whatever the float sum of the steps
  EXPECT_EQ(t.position(), (Vector3{-2, 0, 0}));
}

TEST_F(TweenTest, SeveralJumpsTouchTheLineBetweenArcs) {
  Transform& t = NewTransform("Ball");
  float highest = 0;
  DOJump(t, {8, 2, 0}, 1, 2, 1).SetEase(Ease::Linear).OnUpdate([&] { highest = std::max(highest, t.position().y); });
  struct Row {
    double time;
    Vector3 at;
  };
  const Row rows[] = {{0.25, {2, 1.5f, 0}}, {0.5, {4, 1, 0}}, {0.75, {6, 2.5f, 0}}, {1.0, {8, 2, 0}}};
  double now = 0;
  for (const Row& r : rows) {
    Advance(r.time - now, 1.0 / 64);
    now = r.time;
    SCOPED_TRACE("t=" + std::to_string(r.time));
    ExpectNear(t.position(), r.at);
  }
  // The second arc rides a rising line: its top is past 0.75 s, at 0.8125 s.
  EXPECT_NEAR(highest, 2.5625f, 1e-3f);
}

}  // namespace
}  // namespace engine
