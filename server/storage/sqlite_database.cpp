// SPDX-License-Identifier: MIT
// SQLite engine: one file in WAL mode. Writers of this process queue on one mutex instead of
// spinning in SQLite's busy handler; other processes are waited for by the busy timeout.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "server/storage/sql.h"

namespace kelvora::server {

namespace {

SqlError ErrorOf(sqlite3* db, int rc) {
  SqlError e;
  const int primary = rc & 0xff;
  e.kind = primary == SQLITE_CONSTRAINT ? SqlErrorKind::Constraint
           : (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? SqlErrorKind::Busy
                                                                   : SqlErrorKind::Other;
  e.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return e;
}

// Our statements are written with PostgreSQL's $N; SQLite's ?N binds the same position.
std::string ToSqliteParams(const std::string& sql) {
  std::string out = sql;
  for (auto& c : out) {
    if (c == '$') c = '?';
  }
  return out;
}

class SqliteConnection final : public SqlConnection {
 public:
  SqliteConnection(sqlite3* db, std::shared_ptr<std::mutex> writeLock) : db_(db), writeLock_(std::move(writeLock)) {}
  ~SqliteConnection() override {
    for (auto& [name, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }

  std::string_view engine() const override { return "sqlite"; }

  SqlStatus Prepare(const std::string& name, const std::string& sql) override {
    sqlite3_stmt* stmt = nullptr;
    const std::string text = ToSqliteParams(sql);
    const int rc = sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return ErrorOf(db_, rc);
    auto [it, inserted] = statements_.emplace(name, stmt);
    if (!inserted) {
      sqlite3_finalize(it->second);
      it->second = stmt;
    }
    return engine::Ok{};
  }

  SqlOutcome<SqlResult> Run(const std::string& name, std::span<const SqlValue> params) override {
    auto it = statements_.find(name);
    if (it == statements_.end()) return SqlError{SqlErrorKind::Other, "statement not prepared: " + name};
    sqlite3_stmt* stmt = it->second;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int pos = static_cast<int>(i + 1);
      int rc = SQLITE_OK;
      if (auto* v = std::get_if<std::int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(stmt, pos, *v);
      } else if (auto* s = std::get_if<std::string>(&params[i])) {
        rc = sqlite3_bind_text(stmt, pos, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else if (auto* b = std::get_if<SqlBytes>(&params[i])) {
        rc = sqlite3_bind_blob(stmt, pos, b->data.data(), static_cast<int>(b->data.size()), SQLITE_STATIC);
      } else {
        rc = sqlite3_bind_null(stmt, pos);
      }
      if (rc != SQLITE_OK) return ErrorOf(db_, rc);
    }
    std::unique_lock<std::mutex> lock;
    if (!inTransaction_ && !sqlite3_stmt_readonly(stmt)) lock = std::unique_lock(*writeLock_);
    SqlResult result;
    const int columns = sqlite3_column_count(stmt);
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        SqlError e = ErrorOf(db_, rc);
        sqlite3_reset(stmt);
        return e;
      }
      SqlRow row;
      row.columns.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.columns.emplace_back(std::nullopt);
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.columns.emplace_back(std::string(text, sqlite3_column_bytes(stmt, c)));
        }
      }
      result.rows.push_back(std::move(row));
    }
    result.changes = sqlite3_changes64(db_);
    sqlite3_reset(stmt);
    return result;
  }

  SqlStatus Execute(const std::string& sql) override {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
      SqlError e = ErrorOf(db_, rc);
      if (message) {
        e.message = message;
        sqlite3_free(message);
      }
      return e;
    }
    return engine::Ok{};
  }

  SqlStatus Begin() override {
    std::unique_lock lock(*writeLock_);
    if (auto status = Execute("BEGIN IMMEDIATE"); !status) return status;
    held_ = std::move(lock);
    inTransaction_ = true;
    return engine::Ok{};
  }

  SqlStatus Commit() override {
    auto committed = Execute("COMMIT");
    if (!committed) {
      Rollback();
      return committed;
    }
    inTransaction_ = false;
    if (held_.owns_lock()) held_.unlock();
    return engine::Ok{};
  }

  void Rollback() override {
    // Best effort: the caller already reports the failure that led here.
    if (inTransaction_) static_cast<void>(Execute("ROLLBACK"));
    inTransaction_ = false;
    if (held_.owns_lock()) held_.unlock();
  }

 private:
  sqlite3* db_;
  std::shared_ptr<std::mutex> writeLock_;
  std::unique_lock<std::mutex> held_;
  bool inTransaction_ = false;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

class SqliteDatabase final : public SqlDatabase {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)) {}
  std::string_view engine() const override { return "sqlite"; }

  SqlOutcome<std::unique_ptr<SqlConnection>> Connect() override {
    // The database holds the API secrets and the URL key: made owner-only before SQLite makes
    // it with the umask's mode (its journal files copy the database's mode).
    if (path_ != ":memory:" && path_.rfind("file:", 0) != 0) {
      if (const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      SqlError e = ErrorOf(db, rc);
      sqlite3_close_v2(db);
      return e;
    }
    sqlite3_busy_timeout(db, 10000);
    auto conn = std::make_unique<SqliteConnection>(db, writeLock_);
    // WAL: readers never wait for the writer. FULL syncs the log at every commit, so a write the
    // client was told about survives a power cut (NORMAL could roll the last ones back).
    if (auto status = conn->Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
        !status)
      return status.error();
    return std::unique_ptr<SqlConnection>(std::move(conn));
  }

 private:
  std::string path_;
  std::shared_ptr<std::mutex> writeLock_ = std::make_shared<std::mutex>();
};

}  // namespace

std::unique_ptr<SqlDatabase> OpenSqliteDatabase(const std::string& path) { return std::make_unique<SqliteDatabase>(path); }

}  // namespace kelvora::server
