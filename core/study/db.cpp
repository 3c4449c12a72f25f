/*
 * Wraps SQLite's C calls so that failures come back as Result values and handles are released by
 * destructors. A Connection owns the database handle and the cache of prepared statements; cached
 * lends one of these out, while prepare hands over a statement that its handle finalises. Use runs
 * from bind to step to the column readers, and a failed bind surfaces at the next step. A
 * Statement keeps a plain pointer to its Connection, so handles must be gone before that
 * connection is moved or destroyed.
 */
#include "core/study/db.h"

#include <sys/stat.h>

#include "core/files.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#ifdef TOLVANE_LAZY_SQLITE
#include "core/lazy_library.h"

extern "C" tolvane_lazy_library tolvane_lazy_libsqlite3_so_0;
#endif

namespace tolvane::study {

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    this->~Statement();
    owner_ = std::exchange(other.owner_, nullptr);
    // Taking the pointer out of the source leaves one handle responsible for the reset or
    // finalise; the source's destructor then returns at once.
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = other.cached_;
    bind_error_ = other.bind_error_;
  }
  return *this;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (cached_) {
    sqlite3_reset(stmt_);
    // A reset alone keeps the bound values, and the next user of this cached statement would
    // inherit them for any parameter it does not bind.
    sqlite3_clear_bindings(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // An empty view may carry a null pointer, which SQLite would bind as NULL.
  const char* data = value.data() ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go right after the
  // bind. The length is passed along, so the view needs no closing NUL.
  int rc = sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, Null) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
  return *this;
}

Error Statement::error() const { return owner_->error(); }

Result<bool> Statement::step() {
  // The statement is not run with a value missing. The error stays with this handle, so a retry
  // needs a fresh one.
  if (bind_error_) return fail(std::string(sqlite3_errstr(bind_error_)));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied before the reset, while it still describes the failed step.
  Error e = error();
  sqlite3_reset(stmt_);
  return fail(std::move(e));
}

Result<void> Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int Statement::type(int column) const { return sqlite3_column_type(stmt_, column); }
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Statement::text(int column) const {
  // The order matters: sqlite3_column_text may convert the value to UTF-8, and
  // sqlite3_column_bytes then gives the length of the converted text. NULL comes out as an empty
  // view, the same as empty text; is_null tells them apart.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  // Checked first because SQLite reads a NULL as the integer 0.
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return std::string(text(column));
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    this->~Connection();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() {
  // Cached statements go before the close: sqlite3_close_v2 keeps a connection alive for as long
  // as statements on it are left unfinalised.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Connection> Connection::open_file(const std::filesystem::path& path) {
  const std::string& name = path.native();
  // c_str() would end at the NUL and a different, shorter path would be opened.
  if (name.find('\0') != std::string::npos) return fail("path contains a NUL byte");
  // SQLite would open a named pipe in the database's place and wait on it
  // for ever at the first read.
  if (struct stat st {}; ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(files::not_regular(path));
#ifdef TOLVANE_LAZY_SQLITE
  // Opened on first use: a missing library is an error here, not the stop
  // a stub makes.
  if (auto opened = open_lazy_library(tolvane_lazy_libsqlite3_so_0); !opened)
    return fail(std::move(opened.error()).context("loading SQLite"));
#endif
  Connection c;
  // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
  // the same time.
  int rc = sqlite3_open_v2(name.c_str(), &c.db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and is closed by c's
    // destructor. It is null when SQLite could not allocate one.
    Error e = c.db_ ? c.error() : Error(sqlite3_errstr(rc));
    return fail(std::move(e));
  }
  sqlite3_extended_result_codes(c.db_, 1);
  return c;
}

Result<void> Connection::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return fail(std::move(text));
}

Result<void> use_wal(Connection& db, int busy_ms) {
  TRY(db.exec(fmt::format("PRAGMA busy_timeout = {}", busy_ms).c_str()));
  // The first try is made even with busy_ms at 0. A try begun just before the deadline may itself
  // wait, so the whole can last longer than busy_ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_ms);
  for (;;) {
    auto wal = db.exec("PRAGMA journal_mode = WAL");
    if (wal) return {};
    // Extended codes are on, so the mask brings back the primary one: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    if ((sqlite3_errcode(db.raw()) & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) return wal;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Result<Statement> Connection::cached(const char* sql) {
  // The map compares pointers, not characters. Pass string literals or other text that keeps its
  // address and content for the connection's life. Two live handles from the same pointer share
  // one statement, so let the first go before asking again.
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      return fail(error());
    it = cache_.emplace(sql, stmt).first;
  }
  return Statement(this, it->second, true);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return fail(error());
  return Statement(this, stmt, false);
}

// SQLite ends the transaction by itself on some errors, so in_immediate asks here before it sends
// a ROLLBACK.
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::optional<std::string> Connection::filename() const {
  const char* name = sqlite3_db_filename(db_, "main");
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

Error Connection::error() const { return Error(db_ ? sqlite3_errmsg(db_) : "no connection"); }

// Only the first row is read, and a NULL in it counts as 0; only a query without rows is an error.
Result<std::int64_t> query_integer(Connection& db, const char* sql) {
  auto stmt = TRY(db.prepare(sql));
  if (!TRY(stmt.step())) return fail("query gave no row");
  return stmt.integer(0);
}

}  // namespace tolvane::study
