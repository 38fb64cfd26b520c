// SPDX-License-Identifier: MIT
// A database made by an older server keeps its players' places when a newer one migrates it:
// scores stored before the boards kept their own copy of each name still show the right name,
// and a player banned before still stays off the boards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "server/storage/sql.h"
#include "server/storage/store.h"
#include "support/result_assertions.h"

namespace kelvora::server::testing {
namespace {

namespace fs = std::filesystem;

TEST(StoreMigration, ScoresStoredBeforeBoardsKeptNamesShowTheirPlayersAndLeaveOutTheBanned) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("kelvora-migration-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto opened = OpenDatabase("sqlite:" + (dir / "old.db").string());
  ASSERT_TRUE(Succeeded(opened));
  std::unique_ptr<SqlDatabase> db = std::move(*opened);
  {
    auto connected = db->Connect();
    ASSERT_TRUE(connected.ok()) << connected.error().message;
    SqlConnection& old = *connected.value();
    // The schema as the server before the boards' own names left it, with its players and scores.
    auto migrated = ApplyMigrations(old, 7);
    ASSERT_TRUE(migrated.ok()) << migrated.error().message;
    for (const char* sql : {
             "INSERT INTO players (player_id, user_name, display_name, password_hash, created_at)"
             " VALUES ('p_ann', 'ann', 'Ann \"the ace\"', 'x', 1), ('p_bob', 'bob', 'Bob', 'x', 2),"
             " ('p_cat', 'cat', 'Cát', 'x', 3)",
             "UPDATE players SET banned_at = 5, banned_reason = 'cheating' WHERE player_id = 'p_bob'",
             "INSERT INTO best_scores (song_id, period_kind, period_key, player_id, score, achieved_at)"
             " VALUES ('s1', 0, 0, 'p_ann', 300, 10), ('s1', 0, 0, 'p_bob', 900, 11), ('s1', 0, 0, 'p_cat', 500, 12)",
         }) {
      ASSERT_TRUE(Succeeded(old.Execute(sql))) << sql;
    }
  }
  auto store = Store::Open(*db, true);
  ASSERT_TRUE(store.ok()) << store.error().message;
  auto board = (*store)->Ranking("s1", RankingPeriod::All, 0, 10);
  ASSERT_TRUE(board.ok()) << board.error().message;
  ASSERT_EQ(board->size(), 2u);
  EXPECT_EQ((*board)[0].playerId, "p_cat");
  EXPECT_EQ((*board)[0].userName, "Cát");
  EXPECT_EQ((*board)[0].score, 500);
  EXPECT_EQ((*board)[1].playerId, "p_ann");
  EXPECT_EQ((*board)[1].userName, "Ann \"the ace\"");

  // The copied names follow a later unban like those of scores stored after the migration.
  auto unbanned = (*store)->SetBan("p_bob", std::nullopt, 20);
  ASSERT_TRUE(unbanned.ok()) << unbanned.error().message;
  board = (*store)->Ranking("s1", RankingPeriod::All, 0, 10);
  ASSERT_TRUE(board.ok()) << board.error().message;
  ASSERT_EQ(board->size(), 3u);
  EXPECT_EQ((*board)[0].userName, "Bob");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvora::server::testing
