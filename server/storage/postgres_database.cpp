// SPDX-License-Identifier: MIT
// PostgreSQL engine on libpq: one connection per worker, statements prepared by name on each
// connection, parameters always sent separately from the SQL text.
#include <libpq-fe.h>

#include <map>

#include "server/storage/sql.h"

namespace kelvora::server {

namespace {

constexpr Oid kByteaOid = 17;

// A BYTEA value in the text result format ("\\x" and two hex digits a byte) as its bytes.
std::string FromByteaText(const char* text, int length) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  if (length < 2 || text[0] != '\\' || text[1] != 'x') return out;
  out.reserve(static_cast<std::size_t>(length - 2) / 2);
  for (int i = 2; i + 1 < length; i += 2) out.push_back(static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return out;
}

SqlError ErrorOf(PGconn* conn, PGresult* res) {
  SqlError e;
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state ? state : "";
  if (code.rfind("23", 0) == 0) {
    e.kind = SqlErrorKind::Constraint;
  } else if (code == "40001" || code == "40P01") {
    e.kind = SqlErrorKind::Busy;
  } else if (PQstatus(conn) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0) {
    e.kind = SqlErrorKind::Connection;
  }
  e.message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!e.message.empty() && (e.message.back() == '\n' || e.message.back() == ' ')) e.message.pop_back();
  return e;
}

class PostgresConnection final : public SqlConnection {
 public:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
  ~PostgresConnection() override { PQfinish(conn_); }

  std::string_view engine() const override { return "postgres"; }

  SqlStatus Prepare(const std::string& name, const std::string& sql) override {
    if (statements_.count(name)) {
      if (auto status = Execute("DEALLOCATE \"" + name + "\""); !status) return status;
    }
    PGresult* res = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
    const bool ok = res && PQresultStatus(res) == PGRES_COMMAND_OK;
    SqlStatus status = ok ? SqlStatus(engine::Ok{}) : SqlStatus(ErrorOf(conn_, res));
    PQclear(res);
    if (ok) statements_[name] = sql;
    return status;
  }

  SqlOutcome<SqlResult> Run(const std::string& name, std::span<const SqlValue> params) override {
    if (!statements_.count(name)) return SqlError{SqlErrorKind::Other, "statement not prepared: " + name};
    auto outcome = RunOnce(name, params);
    // A dropped connection is reopened once, outside a transaction only (inside one, the
    // transaction is lost and the caller must see the failure).
    if (!outcome && outcome.error().kind == SqlErrorKind::Connection && !inTransaction_) {
      if (Reconnect()) outcome = RunOnce(name, params);
    }
    return outcome;
  }

  SqlStatus Execute(const std::string& sql) override {
    PGresult* res = PQexec(conn_, sql.c_str());
    const auto result = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    const bool ok = result == PGRES_COMMAND_OK || result == PGRES_TUPLES_OK;
    SqlStatus status = ok ? SqlStatus(engine::Ok{}) : SqlStatus(ErrorOf(conn_, res));
    PQclear(res);
    return status;
  }

  SqlStatus Begin() override {
    if (PQstatus(conn_) != CONNECTION_OK && !Reconnect()) return SqlError{SqlErrorKind::Connection, PQerrorMessage(conn_)};
    if (auto status = Execute("BEGIN"); !status) return status;
    inTransaction_ = true;
    return engine::Ok{};
  }

  SqlStatus Commit() override {
    inTransaction_ = false;
    return Execute("COMMIT");
  }

  void Rollback() override {
    // Best effort: the caller already reports the failure that led here.
    if (inTransaction_) static_cast<void>(Execute("ROLLBACK"));
    inTransaction_ = false;
  }

  // BEGIN, the statements and COMMIT go out in one pipeline and are answered together: one
  // network round trip for the whole transaction instead of one per statement.
  SqlOutcome<std::vector<SqlResult>> RunTransaction(std::span<const SqlStatement> statements) override {
    if (inTransaction_) return SqlConnection::RunTransaction(statements);
    for (const auto& statement : statements) {
      if (!statements_.count(statement.name)) return SqlError{SqlErrorKind::Other, "statement not prepared: " + statement.name};
    }
    // Reconnecting is safe only before anything was sent: afterwards the commit may have happened.
    if (PQstatus(conn_) != CONNECTION_OK && !Reconnect()) return SqlError{SqlErrorKind::Connection, PQerrorMessage(conn_)};
    if (PQenterPipelineMode(conn_) != 1) return SqlError{SqlErrorKind::Other, PQerrorMessage(conn_)};
    bool sent = PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    for (std::size_t i = 0; sent && i < statements.size(); ++i) {
      Params params(statements[i].params);
      sent = PQsendQueryPrepared(conn_, statements[i].name.c_str(), params.count(), params.values(), params.lengths(),
                                  params.formats(), 0) == 1;
    }
    sent = sent && PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    sent = sent && PQpipelineSync(conn_) == 1;
    if (!sent) {
      SqlError e{SqlErrorKind::Connection, PQerrorMessage(conn_)};
      LeavePipeline();
      return e;
    }
    // Every command answers with its result(s) and a null; the first failure aborts the rest.
    std::vector<SqlResult> results;
    results.reserve(statements.size());
    std::optional<SqlError> error;
    const std::size_t commands = statements.size() + 2;
    for (std::size_t i = 0; i < commands; ++i) {
      bool first = true;
      while (PGresult* res = PQgetResult(conn_)) {
        const auto status = PQresultStatus(res);
        if (first && !error) {
          if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (i > 0 && i <= statements.size()) results.push_back(ResultOf(res));
          } else if (status != PGRES_PIPELINE_ABORTED) {
            error = ErrorOf(conn_, res);
          }
        }
        first = false;
        PQclear(res);
      }
      if (first && PQstatus(conn_) != CONNECTION_OK) {
        if (!error) error = SqlError{SqlErrorKind::Connection, PQerrorMessage(conn_)};
        break;
      }
    }
    LeavePipeline();
    if (!error && results.size() != statements.size()) error = SqlError{SqlErrorKind::Other, "pipeline answered too few results"};
    if (error) {
      // A failed statement leaves the transaction open and aborted; end it.
      if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
        static_cast<void>(Execute("ROLLBACK"));
      return *error;
    }
    return results;
  }

 private:
  // Parameters as the text libpq sends; borrowed from `params`, which must outlive this.
  class Params {
   public:
    explicit Params(std::span<const SqlValue> params)
        : texts_(params.size()), values_(params.size(), nullptr), lengths_(params.size(), 0), formats_(params.size(), 0) {
      for (std::size_t i = 0; i < params.size(); ++i) {
        if (auto* v = std::get_if<std::int64_t>(&params[i])) {
          texts_[i] = std::to_string(*v);
          values_[i] = texts_[i].c_str();
        } else if (auto* s = std::get_if<std::string>(&params[i])) {
          values_[i] = s->c_str();
        } else if (auto* b = std::get_if<SqlBytes>(&params[i])) {
          // Binary format: the bytes as they are, no escaping.
          values_[i] = b->data.data();
          lengths_[i] = static_cast<int>(b->data.size());
          formats_[i] = 1;
        }
      }
    }
    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return values_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

   private:
    std::vector<std::string> texts_;
    std::vector<const char*> values_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
  };

  // Reads what is left of the pipeline (up to its sync point) and returns to normal mode.
  void LeavePipeline() {
    for (int guard = 0; guard < 64 && PQexitPipelineMode(conn_) != 1; ++guard) {
      PGresult* res = PQgetResult(conn_);
      if (!res && PQstatus(conn_) != CONNECTION_OK) break;
      PQclear(res);
    }
  }

  SqlOutcome<SqlResult> RunOnce(const std::string& name, std::span<const SqlValue> params) {
    Params bound(params);
    PGresult* res = PQexecPrepared(conn_, name.c_str(), bound.count(), bound.values(), bound.lengths(), bound.formats(), 0);
    const auto status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      SqlError e = ErrorOf(conn_, res);
      PQclear(res);
      return e;
    }
    SqlResult result = ResultOf(res);
    PQclear(res);
    return result;
  }

  static SqlResult ResultOf(PGresult* res) {
    SqlResult result;
    const int rows = PQntuples(res);
    const int cols = PQnfields(res);
    result.rows.resize(rows);
    for (int r = 0; r < rows; ++r) {
      auto& row = result.rows[r].columns;
      row.reserve(cols);
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back(std::nullopt);
        } else if (PQftype(res, c) == kByteaOid) {
          row.emplace_back(FromByteaText(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
        } else {
          row.emplace_back(std::string(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
        }
      }
    }
    const char* changed = PQcmdTuples(res);
    if (changed && *changed) result.changes = std::atoll(changed);
    return result;
  }

  bool Reconnect() {
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) return false;
    auto statements = std::move(statements_);
    statements_.clear();
    for (const auto& [name, sql] : statements) {
      if (!Prepare(name, sql).ok()) return false;
    }
    return true;
  }

  PGconn* conn_;
  bool inTransaction_ = false;
  std::map<std::string, std::string, std::less<>> statements_;
};

class PostgresDatabase final : public SqlDatabase {
 public:
  explicit PostgresDatabase(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  std::string_view engine() const override { return "postgres"; }

  SqlOutcome<std::unique_ptr<SqlConnection>> Connect() override {
    PGconn* conn = PQconnectdb(conninfo_.c_str());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
      SqlError e{SqlErrorKind::Connection, conn ? PQerrorMessage(conn) : "out of memory"};
      PQfinish(conn);
      return e;
    }
    PGresult* res = PQexec(conn, "SET client_min_messages TO warning");
    PQclear(res);
    return std::unique_ptr<SqlConnection>(std::make_unique<PostgresConnection>(conn));
  }

 private:
  std::string conninfo_;
};

}  // namespace

std::unique_ptr<SqlDatabase> OpenPostgresDatabase(const std::string& conninfo) {
  return std::make_unique<PostgresDatabase>(conninfo);
}

}  // namespace kelvora::server
