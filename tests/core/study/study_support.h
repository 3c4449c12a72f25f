#pragma once
// Real study databases in fresh temporary folders, and raw SQL to look at
// (or prepare) what the store keeps.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "core/study/db.h"
#include "core/study/store.h"

namespace tolvane::test {

// A folder removed with everything in it when the test ends.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tolvane-study-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path db() const { return path_ / "study.sqlite"; }

 private:
  std::filesystem::path path_;
};

inline study::StudyStore open_store(const std::filesystem::path& path) {
  auto store = study::StudyStore::open(path);
  if (!store) ADD_FAILURE() << "open: " << store.error().full();
  return std::move(store).value();
}

// A bare second connection to the same file, as the sync engine has.
inline study::Connection raw_connection(const std::filesystem::path& path) {
  auto db = study::open_connection(path);
  if (!db) ADD_FAILURE() << "open_connection: " << db.error().full();
  return std::move(db).value();
}

inline void exec(study::Connection& db, const std::string& sql) {
  auto r = db.exec(sql.c_str());
  ASSERT_TRUE(r) << sql << ": " << r.error().full();
}

// The first column of the first row, as an integer; -1 when no row.
inline std::int64_t int_of(study::Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << sql << ": " << stmt.error().full();
    return -1;
  }
  auto row = stmt->step();
  if (!row || !*row) return -1;
  return stmt->integer(0);
}

// The first column of the first row, as text; none when no row or NULL.
inline std::optional<std::string> text_of(study::Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << sql << ": " << stmt.error().full();
    return std::nullopt;
  }
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->optional_text(0);
}

}  // namespace tolvane::test
