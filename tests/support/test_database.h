// SPDX-License-Identifier: MIT
// The database a test's backend runs on, chosen by the test's parameter: a PostgreSQL cluster of
// its own, or SQLite.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "support/pg_cluster.h"

namespace kelvora::testing {

enum class DbEngine { Sqlite, Postgres };
inline std::string DbEngineName(const ::testing::TestParamInfo<DbEngine>& info) {
  return info.param == DbEngine::Sqlite ? "Sqlite" : "Postgres";
}

class TestDatabase {
 public:
  // For Postgres, starts a cluster: the test is skipped where PostgreSQL is not installed and
  // fails where the cluster does not start, so a caller returns when the test has a fatal
  // failure or is skipped. For Sqlite the URL is `sqliteUrl` (empty: the backend's own file).
  void Open(DbEngine engine, std::string sqliteUrl) {
    if (engine == DbEngine::Sqlite) {
      url_ = std::move(sqliteUrl);
      return;
    }
    if (!PgCluster::Available()) GTEST_SKIP() << "PostgreSQL server binaries not installed at " << KELVORA_PG_BIN_DIR;
    std::string error;
    pg_ = PgCluster::Start(&error);
    ASSERT_TRUE(pg_) << error;
    url_ = pg_->url();
  }

  // Stops the cluster (after the servers on it).
  void Close() { pg_.reset(); }

  const std::string& url() const { return url_; }
  // The Postgres cluster, for outages; only after Open(DbEngine::Postgres).
  PgCluster& cluster() { return *pg_; }

 private:
  std::unique_ptr<PgCluster> pg_;
  std::string url_;
};

}  // namespace kelvora::testing
