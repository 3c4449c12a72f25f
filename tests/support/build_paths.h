#pragma once
// Folders and tools of this build. They live in one generated source file,
// not in compile flags, so the test sources compile the same in every
// checkout and a compiler cache can share them.

namespace tolvane::test_support::build_paths {
extern const char* const test_fixtures;
extern const char* const source_dir;
extern const char* const exe;
extern const char* const mkdata;
extern const char* const m4a;
extern const char* const photo_tool;
extern const char* const shot_path;
extern const char* const run_shot_path;
extern const char* const reader_shot_dir;
}  // namespace tolvane::test_support::build_paths

#define TOLVANE_TEST_FIXTURES (::tolvane::test_support::build_paths::test_fixtures)
#define TOLVANE_SOURCE_DIR (::tolvane::test_support::build_paths::source_dir)
#define TOLVANE_EXE (::tolvane::test_support::build_paths::exe)
#define TOLVANE_MKDATA (::tolvane::test_support::build_paths::mkdata)
#define TOLVANE_M4A (::tolvane::test_support::build_paths::m4a)
#define TOLVANE_PHOTO_TOOL (::tolvane::test_support::build_paths::photo_tool)
#define TOLVANE_SHOT_PATH (::tolvane::test_support::build_paths::shot_path)
#define TOLVANE_RUN_SHOT_PATH (::tolvane::test_support::build_paths::run_shot_path)
#define TOLVANE_READER_SHOT_DIR (::tolvane::test_support::build_paths::reader_shot_dir)
