// SPDX-License-Identifier: MIT
// Coin events logged offline reach the backend exactly once after the next sign-in, also when the
// first flush fails, on SQLite and PostgreSQL.
#include "online/gs_log.h"
#include "support/online_scenario.h"

namespace kelvora::testing {
namespace {

std::vector<int> Indexes(const std::vector<GSData>& entries) {
  std::vector<int> out;
  for (const auto& e : entries) out.push_back(e["index"]);
  return out;
}

using OnlineEventLog = OnlineScenario;

TEST_P(OnlineEventLog, OfflineCoinEventsReachTheServerOnceAfterAFailedFlush) {
  // Launch 1, offline: three coin events are kept on the device.
  GSM& offline = Launch(std::string());
  ASSERT_TRUE(StepUntil([&] { return offline.isLoginComplete; }, 25));
  ASSERT_FALSE(offline.isLogin);
  auto* coins = GSLogSystem::Instance()->GetLogController<GSLogPlayerCoin>();
  ASSERT_NE(coins, nullptr);
  coins->LogPlayerGetCoin(0, 200, "Default Coin");
  coins->LogPlayerGetCoin(200, 260, "Play Song");
  coins->LogPlayerUseCoin(260, 160, "Unlock x");
  GSLogSystem::Instance()->GetLogController<GSLogPlayerRevival>()->LogPlayerRevival("x", 1);
  ASSERT_EQ(Indexes(coins->GetLogLocal()), (std::vector<int>{0, 1, 2}));

  // Launch 2: signed in, but the server is gone by the time of the flush.
  Launch();
  ASSERT_TRUE(SignIn());
  backend_->Stop();
  GSLogSystem::Instance()->CheckAndLogAll();
  ASSERT_TRUE(Settle());
  coins = GSLogSystem::Instance()->GetLogController<GSLogPlayerCoin>();
  EXPECT_EQ(Indexes(coins->GetLogLocal()), (std::vector<int>{0, 1, 2})) << "kept, once each";
  EXPECT_EQ(coins->GetLogLocal()[2]["type"], GSLogPlayerCoin::LOG_USE_COIN);
  EXPECT_EQ(coins->GetLogLocal()[2]["action"], "Unlock x");

  // Launch 3: the flush goes through; a second flush finds nothing to send.
  StartBackend();
  Launch();
  ASSERT_TRUE(SignIn());
  GSLogSystem::Instance()->CheckAndLogAll();
  ASSERT_TRUE(Settle());
  coins = GSLogSystem::Instance()->GetLogController<GSLogPlayerCoin>();
  EXPECT_TRUE(coins->GetLogLocal().empty());
  EXPECT_TRUE(GSLogSystem::Instance()->GetLogController<GSLogPlayerRevival>()->GetLogLocal().empty());
  EXPECT_EQ(Rows("event_logs"), 4);  // three coin entries and one revival
  GSLogSystem::Instance()->CheckAndLogAll();
  EXPECT_EQ(GSM::Instance()->client()->pendingRequests(), 0);

  // Signed in, an event goes out at once and is not kept.
  coins->LogPlayerGetCoin(160, 190, "Play Song");
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(coins->GetLogLocal().empty());
  EXPECT_EQ(Rows("event_logs"), 5);
  EXPECT_EQ(coins->LogID(), 4);
}

INSTANTIATE_TEST_SUITE_P(Engines, OnlineEventLog, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres),
                         DbEngineName);

}  // namespace
}  // namespace kelvora::testing
