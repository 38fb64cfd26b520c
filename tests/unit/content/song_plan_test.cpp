// SPDX-License-Identifier: MIT
// Beat grids of the synthesised songs: tempo maps with a change, swung off-beats, and the
// catalogue's songs that rely on both.
#include <gtest/gtest.h>

#include <cmath>

#include "synth/catalogue.h"
#include "synth/song_plan.h"

namespace kelvora::content {
namespace {

TEST(TempoMapTest, TimesFollowEachSegment) {
  TempoMap map(0.25, 120);  // 0.5 s per beat
  map.ChangeAt(8, 150);     // 0.4 s per beat from beat 8
  map.ChangeAt(4, 60);      // not after the last change: ignored
  struct Case {
    double beat, seconds, bpm;
  } const cases[] = {
      {0, 0.25, 120}, {1, 0.75, 120}, {7.5, 4.0, 120}, {8, 4.25, 150}, {9, 4.65, 150}, {10.5, 5.25, 150},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(map.TimeAt(c.beat), c.seconds, 1e-12) << "beat " << c.beat;
    EXPECT_EQ(map.BpmAt(c.beat), c.bpm) << "beat " << c.beat;
  }
  EXPECT_EQ(map.changeCount(), 1u);
}

TEST(SongPlanTest, SwingMovesOnlyTheOffBeats) {
  SongRecipe recipe;
  recipe.id = "test_swing";
  recipe.bpm = 90;
  recipe.style = Style::Swing;
  recipe.seed = 1;
  SongPlan straight = PlanSong(recipe);
  recipe.swing = 2.0 / 3.0;
  SongPlan swung = PlanSong(recipe);
  const double beat = 60.0 / 90;
  for (int b : {0, 5, 17}) {
    EXPECT_DOUBLE_EQ(swung.BeatTime(b), straight.BeatTime(b));
    EXPECT_DOUBLE_EQ(swung.StepTime(b, 0), swung.BeatTime(b));
    EXPECT_NEAR(straight.StepTime(b, 2) - straight.BeatTime(b), beat / 2, 1e-9);
    EXPECT_NEAR(swung.StepTime(b, 2) - swung.BeatTime(b), beat * 2 / 3, 1e-9);
    // The sixteenths keep their order around the swung eighth.
    for (int step = 0; step < 3; ++step) EXPECT_LT(swung.StepTime(b, step), swung.StepTime(b, step + 1));
    EXPECT_LT(swung.StepTime(b, 3), swung.BeatTime(b + 1));
  }
}

TEST(SongPlanTest, CatalogueSongsHaveTheirTempoChangeAndSwing) {
  int changes = 0, swung = 0, softIntros = 0;
  for (const SongRecipe& s : AllSongs()) {
    const SongPlan plan = PlanSong(s);
    const std::vector<double> beats = plan.BeatTimes();
    ASSERT_EQ(static_cast<int>(beats.size()), plan.totalBars * 4) << s.id;
    EXPECT_GT(beats.front(), 0.0) << s.id;
    EXPECT_LT(beats.back(), plan.length) << s.id;
    EXPECT_GE(plan.length, 30.0) << s.id;
    EXPECT_LE(plan.length, 102.0) << s.id;
    int bridgeBeat = -1;
    for (const Section& sec : plan.sections)
      if (sec.kind == SectionKind::Bridge) bridgeBeat = sec.startBar * 4;
    ASSERT_GT(bridgeBeat, 0) << s.id;
    for (std::size_t i = 1; i < beats.size(); ++i) {
      // Each interval is one beat at the tempo in force; the change lands on the bridge.
      const bool after = s.Has(kTempoChange) && static_cast<int>(i) > bridgeBeat;
      const double expected = 60.0 / (after ? s.bpm2 : s.bpm);
      ASSERT_NEAR(beats[i] - beats[i - 1], expected, 1e-9) << s.id << " beat " << i;
    }
    EXPECT_EQ(plan.tempo.changeCount(), s.Has(kTempoChange) ? 1u : 0u) << s.id;
    EXPECT_EQ(plan.sections.front().soft, s.Has(kSoftIntro)) << s.id;
    changes += s.Has(kTempoChange);
    swung += s.swing > 0.5;
    softIntros += s.Has(kSoftIntro);
    EXPECT_GE(s.bpm, 70) << s.id;
    EXPECT_LE(s.bpm, 175) << s.id;
  }
  EXPECT_GE(changes, 1);
  EXPECT_GE(swung, 3);
  EXPECT_GE(softIntros, 3);
}

TEST(SongPlanTest, SameSpecSamePlanAndMaxLengthPicksAShorterForm) {
  const SongRecipe& s = *FindSong(BuildDefaultTables().listSongIds.front());
  const SongPlan a = PlanSong(s), b = PlanSong(s);
  EXPECT_EQ(a.BeatTimes(), b.BeatTimes());
  ASSERT_EQ(a.chords.size(), b.chords.size());
  for (std::size_t i = 0; i < a.chords.size(); ++i) EXPECT_EQ(a.chords[i].tones, b.chords[i].tones);
  const SongPlan shortPlan = PlanSong(s, 50);
  EXPECT_LT(shortPlan.totalBars, a.totalBars);
  EXPECT_LE(shortPlan.BeatTime(shortPlan.totalBeats()), 50.0);
}

}  // namespace
}  // namespace kelvora::content
