/*
 * Wraps SQLite connections, prepared statements and transactions in owning types that report
 * failures as Result values. A connection prepares a statement, the caller binds its parameters
 * and steps it, then reads columns while a row is current. Bind errors are held back until the
 * first step, which lets binds be chained. Cached statements belong to the connection's cache and
 * are only lent out, while others are finalized by their Statement. A transaction rolls back on
 * destruction unless its commit succeeded.
 */
#include "core/storage/sqlite.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace hourloom::sqlite {

namespace {

// Copies the connection's latest message, so call it before any other SQLite call on that
// connection replaces it.
Error error_of(sqlite3* db) { return Error{sqlite3_errmsg(db)}; }

// Clamping avoids a negative int, which SQLite would take to mean text that runs up to its
// terminator.
int checked_int(std::size_t size) {
  // Larger texts or blobs are refused by SQLite's own limits long before this.
  return static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
}

}  // namespace

// The source is left with a null handle, so its destructor does not reset or finalize the
// statement now held here.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), cached_(other.cached_),
      bind_error_(other.bind_error_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check, self-assignment would release the statement and keep nothing.
  if (this != &other) {
    release();
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = other.cached_;
    bind_error_ = other.bind_error_;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  // The cache still owns this one. Resetting it ends the query, so that prepare_cached no longer
  // finds it busy; bindings survive a reset and are cleared separately.
  if (cached_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

// After a failed bind the later ones are skipped, so step() reports the first error. Parameter
// indexes start at 1.
Statement& Statement::bind(int index, std::int64_t value) {
  if (bind_error_ == SQLITE_OK) bind_error_ = sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLite binds NULL for a null pointer, and an empty view may have one; empty text must stay text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go away
  // before the statement runs.
  if (bind_error_ == SQLITE_OK)
    bind_error_ = sqlite3_bind_text(stmt_, index, data, checked_int(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob must stay a blob, never NULL, so the pointer may not be null.
  static constexpr std::uint8_t kEmpty = 0;
  const void* data = bytes.empty() ? &kEmpty : bytes.data();
  if (bind_error_ == SQLITE_OK)
    bind_error_ = sqlite3_bind_blob(stmt_, index, data, checked_int(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}

// True means a row is ready to read, false that the statement has finished. A bind error is
// returned without running anything.
Result<bool> Statement::step() {
  if (bind_error_ != SQLITE_OK) return std::unexpected(Error{sqlite3_errstr(bind_error_)});
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied before the reset, which is another call on the same connection.
  Error error = error_of(db_);
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

// Discards any rows but steps through them all, so a statement that returns rows still runs to
// completion.
Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return pass_on(row);
    if (!*row) return {};
  }
}

// A NULL reads as 0; use column_is_null to tell them apart.
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

// The text is fetched before its length because fetching may convert the value and change its byte
// count. The explicit length keeps embedded zero bytes.
std::string Statement::column_text(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::vector<std::uint8_t> Statement::column_blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back
  // empty.
  if (data == nullptr) return {};
  return {data, data + size};
}

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// With statements still open, sqlite3_close_v2 defers the actual close until the last is
// finalized.
void Connection::Closer::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

// Finalizes what cached Statement objects merely borrow, so those must be gone before the cache
// is.
Connection::Cache::~Cache() {
  for (auto& entry : entries) sqlite3_finalize(entry.stmt);
}

Connection::~Connection() = default;

Result<Connection> Connection::open(const std::string& path, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed. It
    // is null when SQLite could not allocate it; closing null does nothing.
    Error error{db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Result<void> Connection::execute_batch(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  // SQLite allocates the message, so it is copied and then freed.
  Error error{message != nullptr ? message : sqlite3_errmsg(db_.get())};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

Result<Statement> Connection::prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) return std::unexpected(error_of(db_.get()));
  return Statement(db_.get(), stmt, false);
}

// Entries run from least to most recently used. A hit moves to the back, and a miss on a full
// cache drops the front.
Result<Statement> Connection::prepare_cached(const char* sql) {
  auto& entries = cache_->entries;
  auto hit = std::find_if(entries.begin(), entries.end(), [&](const CachedStatement& e) { return e.sql == sql; });
  if (hit != entries.end()) {
    // A caller is still stepping it (a query made while visiting rows of the same
    // query): sharing it would rebind and reset the outer iteration.
    if (sqlite3_stmt_busy(hit->stmt) != 0) return prepare(sql);
    // Moves the hit to the back and keeps the others in order: using A in [A, B, C] leaves [B, C,
    // A].
    std::rotate(hit, hit + 1, entries.end());
    return Statement(db_.get(), entries.back().stmt, true);
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    return std::unexpected(error_of(db_.get()));
  // Evicting only after the new statement has compiled means a failed prepare leaves the cache
  // unchanged.
  if (entries.size() == kStatementCacheCapacity) {
    sqlite3_finalize(entries.front().stmt);
    entries.erase(entries.begin());
  }
  entries.push_back({sql, stmt});
  return Statement(db_.get(), stmt, true);
}

// Read this before another insert on the connection replaces it.
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

// SQLite turns autocommit off while a transaction is open, including one begun through
// execute_batch.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

Error Connection::last_error() const { return error_of(db_.get()); }

Result<Transaction> Transaction::begin(Connection& connection) {
  // A deferred transaction takes no lock until its first read or write.
  if (auto done = connection.execute_batch("BEGIN DEFERRED"); !done) return pass_on(done);
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  // SQLite rolls back by itself after some errors, so it is asked first whether a transaction is
  // still open.
  if (connection_ != nullptr && connection_->in_transaction()) (void)connection_->execute_batch("ROLLBACK");
}

Result<void> Transaction::commit() {
  auto done = connection_->execute_batch("COMMIT");
  // Cleared only on success: after a failed COMMIT the caller can try again, or the destructor
  // rolls back.
  if (done) connection_ = nullptr;
  return done;
}

}  // namespace hourloom::sqlite
