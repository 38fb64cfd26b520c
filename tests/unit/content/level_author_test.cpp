// SPDX-License-Identifier: MIT
// Built-in levels authored from the beat grid: density rules per section, the play window,
// and level files that read the same in long and short member names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "synth/catalogue.h"
#include "synth/level_author.h"
#include "synth/song_plan.h"

namespace kelvora::content {
namespace {

// The loader's key rewrite, applied the way the game applies it.
std::string ExpandShortKeys(std::string text) {
  static const char* kKeys[][2] = {{"a1", "singer"},     {"b1", "songName"},   {"c1", "min_length"},
                                   {"d1", "max_length"}, {"e1", "num_note"},   {"f1", "speed_offset"},
                                   {"g1", "track_1"},    {"h1", "note_id"},    {"i1", "sub_size_y"},
                                   {"k1", "size_y"},     {"l1", "extra_notes"}, {"n1", "length"},
                                   {"o1", "notes"},      {"p1", "num"},        {"q1", "start_time"},
                                   {"t1", "end_time"}};
  for (const auto& k : kKeys) {
    const std::string from = k[0], to = k[1];
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

bool OnGrid(const SongPlan& plan, double t) {
  for (int b = 0; b < plan.totalBeats(); ++b) {
    if (std::fabs(plan.BeatTime(b) - t) < 1e-4) return true;
    if (std::fabs(plan.StepTime(b, 2) - t) < 1e-4) return plan.swing == 0.5;  // straight off-beats only
  }
  return false;
}

TEST(LevelAuthorTest, EverySongFollowsTheDensityRules) {
  for (const SongRecipe& s : AllSongs()) {
    SCOPED_TRACE(s.id);
    const SongPlan plan = PlanSong(s);
    const AuthoredLevel level = AuthorLevel(plan);
    ASSERT_GE(level.notes.size(), 30u);
    EXPECT_EQ(level.songName, s.songName);
    double notesIn[5] = {0, 0, 0, 0, 0}, beatsIn[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < level.notes.size(); ++i) {
      const double t = level.notes[i];
      if (i > 0) ASSERT_GE(t - level.notes[i - 1], kMinNoteGap - 1e-4) << "note " << i;
      ASSERT_TRUE(OnGrid(plan, t)) << "note " << i << " at " << t;
      if (level.startTime > 0) EXPECT_GE(t, level.startTime);
      if (level.endTime > 0) EXPECT_LT(t, level.endTime);
    }
    for (const Section& sec : plan.sections) {
      const double from = plan.BeatTime(sec.startBar * 4), to = plan.BeatTime((sec.startBar + sec.bars) * 4);
      const auto n = std::count_if(level.notes.begin(), level.notes.end(),
                                   [&](double t) { return t >= from - 1e-4 && t < to - 1e-4; });
      notesIn[static_cast<int>(sec.kind)] += static_cast<double>(n);
      beatsIn[static_cast<int>(sec.kind)] += sec.bars * 4;
      if (sec.soft) EXPECT_EQ(n, 0) << "soft intro has notes";
    }
    const double verse = notesIn[1] / beatsIn[1], chorus = notesIn[2] / beatsIn[2];
    EXPECT_GT(chorus, verse) << "choruses are denser than verses";
    EXPECT_LT(verse, 0.9) << "verses leave beats out";
    EXPECT_GT(verse, 0.3);
  }
}

TEST(LevelAuthorTest, PlayWindowSkipsIntroAndOutro) {
  int windows = 0;
  for (const SongRecipe& s : AllSongs()) {
    const SongPlan plan = PlanSong(s);
    const PlayWindow w = PlayWindowOf(plan);
    if (!s.Has(kPlayWindow)) {
      EXPECT_EQ(w.timeStart, 0.0) << s.id;
      EXPECT_EQ(w.timeEnd, 0.0) << s.id;
      continue;
    }
    ++windows;
    EXPECT_GT(w.timeStart, plan.BeatTime(4)) << s.id;  // after the intro's first bar
    EXPECT_GT(w.timeEnd, w.timeStart + 20) << s.id;
    EXPECT_LT(w.timeEnd, plan.length) << s.id;
  }
  EXPECT_GE(windows, 3);
}

TEST(LevelAuthorTest, ShortKeyFileReadsLikeTheLongOne) {
  for (const SongRecipe& s : AllSongs()) {
    SCOPED_TRACE(s.id);
    const AuthoredLevel level = AuthorLevel(PlanSong(s));
    const auto longForm = nlohmann::json::parse(LevelToJson(level, false));
    const auto shortForm = nlohmann::json::parse(ExpandShortKeys(LevelToJson(level, true)));
    // The rewrite touches the whole text, names included: nothing of ours may contain a key.
    EXPECT_EQ(nlohmann::json::parse(ExpandShortKeys(LevelToJson(level, false))), longForm);
    EXPECT_EQ(shortForm, longForm);
    EXPECT_EQ(longForm["songName"], s.songName);
    ASSERT_EQ(longForm["notes"].size(), level.notes.size());
    EXPECT_EQ(longForm["num_note"], level.notes.size());
    for (std::size_t i = 0; i < level.notes.size(); ++i) EXPECT_DOUBLE_EQ(longForm["notes"][i].get<double>(), level.notes[i]);
  }
}

}  // namespace
}  // namespace kelvora::content
