// SPDX-License-Identifier: MIT
// The one seam between the service and its SQL engines (SQLite, PostgreSQL): named prepared
// statements with positional parameters ($1, $2, …), rows read back as text. Input only ever
// reaches the database as a bound parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/result.h"

namespace kelvora::server {

// Bytes for a BLOB (SQLite) or BYTEA (PostgreSQL) column; read back as the same bytes.
struct SqlBytes {
  std::string_view data;  // borrowed: must outlive the statement's run
};

using SqlValue = std::variant<std::monostate, std::int64_t, std::string, SqlBytes>;

struct SqlRow {
  std::vector<std::optional<std::string>> columns;  // null → nullopt
  std::string Text(std::size_t i) const { return i < columns.size() && columns[i] ? *columns[i] : std::string(); }
  std::int64_t Int(std::size_t i) const;
  bool IsNull(std::size_t i) const { return i >= columns.size() || !columns[i]; }
};

struct SqlResult {
  std::vector<SqlRow> rows;
  std::int64_t changes = 0;  // rows changed by an INSERT, UPDATE or DELETE
};

enum class SqlErrorKind { Constraint, Busy, Connection, Other };

struct SqlError {
  SqlErrorKind kind = SqlErrorKind::Other;
  std::string message;
};

template <class T>
using SqlOutcome = engine::Result<T, SqlError>;
using SqlStatus = engine::StatusOf<SqlError>;

// One prepared statement and its parameters, for RunTransaction.
struct SqlStatement {
  std::string name;
  std::vector<SqlValue> params;
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  virtual std::string_view engine() const = 0;  // "sqlite" or "postgres"

  // Prepares `sql` once under `name`; later Run calls use the prepared form.
  virtual SqlStatus Prepare(const std::string& name, const std::string& sql) = 0;
  virtual SqlOutcome<SqlResult> Run(const std::string& name, std::span<const SqlValue> params) = 0;
  // Fixed text with no parameters (schema migrations, transaction control).
  virtual SqlStatus Execute(const std::string& sql) = 0;

  // A write transaction; SQLite takes its write lock at once so two writers never deadlock.
  virtual SqlStatus Begin() = 0;
  virtual SqlStatus Commit() = 0;
  virtual void Rollback() = 0;

  // Runs the statements in order as one write transaction, committed when all succeed and
  // rolled back otherwise; one result per statement. PostgreSQL sends the whole transaction in
  // one round trip; the default runs them one by one between Begin and Commit.
  virtual SqlOutcome<std::vector<SqlResult>> RunTransaction(std::span<const SqlStatement> statements);
};

// Shared by all connections of one database, made once per server.
class SqlDatabase {
 public:
  virtual ~SqlDatabase() = default;
  virtual std::string_view engine() const = 0;
  // A new connection, or the reason it could not be opened.
  virtual SqlOutcome<std::unique_ptr<SqlConnection>> Connect() = 0;
};

// "sqlite:PATH" or "postgres://…" / "postgresql://…"; anything else fails with the reason.
engine::Result<std::unique_ptr<SqlDatabase>> OpenDatabase(const std::string& url);
std::unique_ptr<SqlDatabase> OpenSqliteDatabase(const std::string& path);
std::unique_ptr<SqlDatabase> OpenPostgresDatabase(const std::string& conninfo);

}  // namespace kelvora::server
