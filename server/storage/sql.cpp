// SPDX-License-Identifier: MIT
// Engine choice from a database address, and row helpers.
#include "server/storage/sql.h"

#include <charconv>

namespace kelvora::server {

std::int64_t SqlRow::Int(std::size_t i) const {
  if (IsNull(i)) return 0;
  const std::string& s = *columns[i];
  std::int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

SqlOutcome<std::vector<SqlResult>> SqlConnection::RunTransaction(std::span<const SqlStatement> statements) {
  if (auto status = Begin(); !status) return status.error();
  std::vector<SqlResult> results;
  results.reserve(statements.size());
  for (const auto& statement : statements) {
    auto outcome = Run(statement.name, statement.params);
    if (!outcome) {
      SqlError error = std::move(outcome.error());
      Rollback();
      return error;
    }
    results.push_back(std::move(outcome.value()));
  }
  if (auto status = Commit(); !status) return status.error();
  return results;
}

engine::Result<std::unique_ptr<SqlDatabase>> OpenDatabase(const std::string& url) {
  if (url.rfind("sqlite:", 0) == 0) {
    const std::string path = url.substr(7);
    if (path.empty()) return engine::Fail("sqlite: needs a file path (sqlite:PATH)");
    return OpenSqliteDatabase(path);
  }
  if (url.rfind("postgres://", 0) == 0 || url.rfind("postgresql://", 0) == 0) return OpenPostgresDatabase(url);
  return engine::Fail("database must be sqlite:PATH or postgres://…");
}

}  // namespace kelvora::server
