#pragma once
// A thin layer over one SQLite connection: prepared statements (cached by
// their SQL text), typed binds and columns, and errors as `tolvane::Error`
// carrying SQLite's own message. Every value reaches SQL through a bind.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane::study {

struct Null {};
inline constexpr Null NULL_VALUE{};

class Connection;

// A prepared statement. Cached statements are borrowed from their
// connection and reset when the handle goes out of scope.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept { *this = std::move(other); }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Binds by 1-based index.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }
  Statement& bind(int index, std::uint32_t value) { return bind(index, std::int64_t{value}); }
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, Null);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, NULL_VALUE);
  }
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Steps once: true when a row is ready, false when done.
  Result<bool> step();
  // Steps to the end, for statements without rows.
  Result<void> run();
  template <class... Args>
  Result<void> run(const Args&... args) {
    bind_all(args...);
    return run();
  }

  bool is_null(int column) const;
  // SQLITE_INTEGER, SQLITE_TEXT …
  int type(int column) const;
  std::int64_t integer(int column) const;
  // Text of a column; valid until the next step.
  std::string_view text(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  std::optional<std::string> optional_text(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* owner, sqlite3_stmt* stmt, bool cached) : owner_(owner), stmt_(stmt), cached_(cached) {}
  Error error() const;

  Connection* owner_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
  // The first failed bind, reported by the next step.
  int bind_error_ = 0;
};

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept { *this = std::move(other); }
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Opens (creating when missing) without URI parsing; the caller sets the
  // journal and the time-outs.
  static Result<Connection> open_file(const std::filesystem::path& path);
  bool is_open() const { return db_ != nullptr; }

  // Runs a script of statements; the first failure ends it.
  Result<void> exec(const char* sql);
  // A statement kept in the connection's cache, ready to bind.
  Result<Statement> cached(const char* sql);
  // A statement of its own, finalised when the handle goes.
  Result<Statement> prepare(std::string_view sql);

  // Whether an explicit transaction is open.
  bool in_transaction() const;
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // The main database's file name; none for a temporary or in-memory one.
  std::optional<std::string> filename() const;

  // The connection's last error, as SQLite words it.
  Error error() const;
  sqlite3* raw() const { return db_; }

 private:
  friend class Statement;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// Waits up to `busy_ms` for another process's locks from now on, and
// switches the file to WAL. The switch reads the file before it takes the
// write lock, and SQLite refuses a reader's wait for a writer at once
// (waiting could deadlock), so a busy switch is tried again within the
// same time: processes opening one new file together all get it.
Result<void> use_wal(Connection& db, int busy_ms);

// One query's single integer ("SELECT COUNT(*) …").
Result<std::int64_t> query_integer(Connection& db, const char* sql);

// Runs `body` inside BEGIN IMMEDIATE … COMMIT. After a failure of the body
// or of the commit the transaction is rolled back (a failing rollback is
// ignored) and the first error returned.
template <class F>
auto in_immediate(Connection& db, F&& body) -> decltype(body()) {
  using R = decltype(body());
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return R(std::unexpected(std::move(begun).error()));
  R result = body();
  if (result) {
    if (auto committed = db.exec("COMMIT"); !committed) result = R(std::unexpected(std::move(committed).error()));
  }
  if (!result && db.in_transaction()) (void)db.exec("ROLLBACK");
  return result;
}

}  // namespace tolvane::study
