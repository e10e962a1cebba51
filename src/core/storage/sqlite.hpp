#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/error.hpp"

namespace hourloom::sqlite {

class Connection;

// A prepared statement. One obtained from the cache is reset and returned to it
// on destruction instead of being finalised.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);

  // true while a row is available, false once the statement is done.
  [[nodiscard]] Result<bool> step();
  // Steps to completion, for statements that return no rows.
  [[nodiscard]] Result<void> run();

  std::int64_t column_int64(int column) const;
  std::string column_text(int column) const;
  std::vector<std::uint8_t> column_blob(int column) const;
  bool column_is_null(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool cached) : db_(db), stmt_(stmt), cached_(cached) {}
  void release() noexcept;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
  int bind_error_ = SQLITE_OK;
};

class Connection {
 public:
  static constexpr std::size_t kStatementCacheCapacity = 16;

  // `vfs` names a registered SQLite VFS; null is the platform's default.
  [[nodiscard]] static Result<Connection> open(const std::string& path, int flags, const char* vfs = nullptr);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection();

  // Runs a batch of statements separated by semicolons.
  [[nodiscard]] Result<void> execute_batch(const char* sql);
  [[nodiscard]] Result<Statement> prepare(const char* sql);
  // Compiled once per connection and kept; least recently used is dropped first.
  // While the kept one is being stepped, a nested request gets a statement of its own.
  [[nodiscard]] Result<Statement> prepare_cached(const char* sql);

  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  Error last_error() const;
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  struct CachedStatement {
    std::string sql;
    sqlite3_stmt* stmt;
  };
  struct Cache {
    std::vector<CachedStatement> entries;  // most recently used last
    ~Cache();
  };

  explicit Connection(sqlite3* db) : db_(db), cache_(std::make_unique<Cache>()) {}

  std::unique_ptr<sqlite3, Closer> db_;
  std::unique_ptr<Cache> cache_;
};

// Rolls back on destruction unless committed, so an early return can never
// leave a transaction open on the shared connection.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  [[nodiscard]] Result<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

// Steps a prepared and bound statement to its end, turning every row into
// what `read` makes of it.
template <class Read>
[[nodiscard]] auto collect_rows(Statement& statement, Read read)
    -> Result<std::vector<std::invoke_result_t<Read&, const Statement&>>> {
  std::vector<std::invoke_result_t<Read&, const Statement&>> rows;
  for (;;) {
    auto row = statement.step();
    if (!row) return pass_on(row);
    if (!*row) return rows;
    rows.push_back(read(std::as_const(statement)));
  }
}

// The same for a fixed query without parameters.
template <class Read>
[[nodiscard]] auto collect_rows(Connection& db, const char* sql, Read read)
    -> Result<std::vector<std::invoke_result_t<Read&, const Statement&>>> {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  return collect_rows(*statement, read);
}

}  // namespace hourloom::sqlite
