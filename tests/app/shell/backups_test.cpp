/*
 * Checks how backups are listed, dated, pruned, scheduled and cleaned up, and how study data is
 * exported and imported through a scripted file dialog. Backups lie in the "backups" folder of a
 * temporary data folder, where touch() plants files with chosen names and times. Two clocks are in
 * play: a backup's age is measured against the system clock, while the wait between checks follows
 * the harness's fake clock. Exports and imports run as study jobs, so each is waited for before
 * its dialog and toasts are read.
 */
#include "app/shell/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/startup.h"
#include "core/json_tree.h"
#include "core/time.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/scripted_dialog.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;
using test::ScriptedDialog;
using Names = std::set<std::string>;

// In seconds, the unit of both file times and the fake clock.
constexpr std::int64_t HOUR = 3600, DAY = 86400;
const books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};

// Sets the modification time of the entry itself (a link, not its target).
void set_time(const fs::path& path, std::int64_t mtime) {
  // The first entry is the access time and the second the modification time. Both get the same
  // value.
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The file is closed before its time is set, as a later write would move the time again. An
// existing file loses its content and is left with the given text.
void touch(const fs::path& path, std::int64_t mtime, const std::string& content = "{}") {
  std::ofstream(path) << content;
  set_time(path, mtime);
}

// Hidden files are included, so a leftover temporary file shows up in a comparison. The folder
// must exist, or the iterator throws.
Names names_in(const fs::path& folder) {
  Names out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The parts have a fixed width, so sorting the names as text sorts them by time. Year 2020 and
// second 3 give "tolvane-backup-2020-01-01T00-00-03Z.json".
std::string backup_name(int year, int second) {
  return fmt::format("tolvane-backup-{}-01-01T00-00-{:02}Z.json", year, second);
}

TEST(Backups, ListingKeepsLowerCaseJsonExtensionsOnly) {
  test::TempFolder dir;
  // The name ".json" counts as a stem without an extension, and "json" has no dot at all, so
  // neither is listed.
  for (const char* name : {"a.json", "notes.v2.json", ".json", "x.JSON", "x.json.bak", "json", "README"})
    touch(dir.path() / name, 0);
  fs::create_directory(dir.path() / "folder.json");  // the kind of entry is not looked at

  Names listed;
  for (const auto& p : list_backups(fs::directory_iterator(dir.path()))) {
    EXPECT_EQ(p.parent_path(), dir.path());
    listed.insert(p.filename().string());
  }
  EXPECT_EQ(listed, (Names{"a.json", "notes.v2.json", "folder.json"}));
}

TEST(Backups, LastBackupIsTheNewestRegularFile) {
  test::TempFolder dir;
  const fs::path folder = dir.path() / "backups";
  EXPECT_FALSE(last_backup(dir.path()));  // no folder
  fs::create_directory(folder);
  EXPECT_FALSE(last_backup(dir.path()));

  // A time before 1970 is negative and does not count as a backup, even when the file is the only
  // one there.
  touch(folder / "before-1970.json", -100);
  EXPECT_FALSE(last_backup(dir.path()));

  touch(folder / backup_name(2024, 0), 1'700'000'000);
  touch(folder / "README", 1'700'000'500, "0123456789");  // any name counts
  touch(folder / "newer-target", 1'700'000'100);
  fs::create_symlink(folder / "newer-target", folder / "link.json");
  set_time(folder / "link.json", 1'800'000'000);  // the link's own time; not followed
  // The folder gets the current time, later than the files' times, so it would win if folders
  // counted.
  fs::create_directory(folder / "sub");

  const auto last = last_backup(dir.path());
  ASSERT_TRUE(last);
  // README wins at 1,700,000,500. The link carries a later time but is no regular file, and its
  // target is 400 seconds older.
  EXPECT_EQ(last->modified, 1'700'000'500);
  EXPECT_EQ(last->size, 10u);
}

// The id of a process that has ended.
pid_t ended_process() {
  // _exit ends the child without running exit handlers or flushing buffers copied from the parent.
  // The wait then reaps it, as an unreaped child would still hold its process id.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(Backups, ABackupCutShortIsNoBackupAndGoesAtTheNextStart) {
  test::TempFolder dir;
  const fs::path folder = dir.path() / "backups";
  fs::create_directories(folder);
  const std::int64_t now = time::now_seconds();
  touch(folder / backup_name(2024, 0), now - 2 * DAY);
  // What a writer killed mid-way leaves, newer than any backup, and what
  // one still writing (this test's parent stands in for it) has open.
  const std::string cut = fmt::format(".{}.{}-0.tmp", backup_name(2025, 0), ended_process());
  // The number after the backup's name is the writer's process id, which is what tells the two
  // leftovers apart. The parent process is still running while the test does.
  const std::string live = fmt::format(".{}.{}-3.tmp", backup_name(2025, 1), ::getppid());
  touch(folder / cut, now, "{\"app\": \"tol");
  touch(folder / live, now, "{\"app\": \"tol");

  // Both temporary files are newer than the finished backup, yet neither may be taken for the last
  // one, or a cut-off write would put off the next backup.
  const auto last = last_backup(dir.path());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->modified, now - 2 * DAY);  // so the automatic backup is due

  auto started = initialize(dir.path(), library::no_change());
  ASSERT_TRUE(started) << started.error().full();
  // The start removes the file of the ended process and leaves the one whose process still runs,
  // since deleting that could break a backup being written.
  EXPECT_EQ(names_in(folder), (Names{backup_name(2024, 0), live}));
}

TEST(Backups, RetentionKeepsTheTenNewestOfOurOwnFiles) {
  AppFixture f;
  const fs::path folder = f.dir.path() / "backups";
  fs::create_directory(folder);
  // The times are all equal, so among these files only the names tell which is older.
  for (int s = 0; s < 12; ++s) touch(folder / backup_name(2020, s), 0);
  // A user's own files, which are never pruned.
  for (const char* name : {"notes.json", "zz.json", "README", "tolvane-backup-mine.txt"}) touch(folder / name, 0);
  ASSERT_TRUE(f.app->store.record_reading({"kjv", 1'700'000'000, 120, books::BookId(42), 3, 16, 21}));

  // Taken before the backup is written, so the stamp made from it is a lower bound for the new
  // file's name even if the second changes in between.
  const std::int64_t before = time::now_seconds();
  auto written = f.app->backup_now();
  ASSERT_TRUE(written) << written.error().full();
  EXPECT_EQ(written->parent_path(), folder);

  std::string stamp = time::rfc3339(before);
  // Backup names have hyphens in place of colons, so the stamp needs the same change before the
  // two are compared as text.
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  EXPECT_GE(written->filename().string(), "tolvane-backup-" + stamp + ".json");

  const auto doc = nlohmann::json::parse(test_support::read_file(*written));
  EXPECT_EQ(doc.at("app"), "tolvane");
  // Every section, the reading history too.
  EXPECT_EQ(doc.at("history").size(), 1u);

  Names expected{"notes.json", "zz.json", "README", "tolvane-backup-mine.txt", written->filename().string()};
  // Twelve old backups and the new one make thirteen. Ten stay, so seconds 0, 1 and 2 go.
  for (int s = 3; s < 12; ++s) expected.insert(backup_name(2020, s));
  EXPECT_EQ(names_in(folder), expected);  // no partial file left behind either
}

TEST(Backups, TheNewBackupSurvivesNewerNames) {
  // A clock set back: ten backups named after a later time.
  AppFixture f;
  const fs::path folder = f.dir.path() / "backups";
  fs::create_directory(folder);
  // With the new backup there are eleven, and its name sorts before all of these. Pruning by name
  // alone would delete the file just written, so second 0 of year 9999 has to go in its place.
  for (int s = 0; s < 10; ++s) touch(folder / backup_name(9999, s), 0);

  auto written = f.app->backup_now();
  ASSERT_TRUE(written) << written.error().full();
  EXPECT_TRUE(fs::exists(*written));
  Names expected{written->filename().string()};
  for (int s = 1; s < 10; ++s) expected.insert(backup_name(9999, s));
  EXPECT_EQ(names_in(folder), expected);
}

TEST(Backups, FailuresLeaveNothingBehind) {
  AppFixture f;
  const fs::path folder = f.dir.path() / "backups";
  touch(folder, 0);  // a file where the folder should be
  EXPECT_FALSE(f.app->backup_now());
  // With the file out of the way the folder can be made, so the next failure comes from the
  // translation.
  fs::remove(folder);

  f.app->settings.translation = "no-such-translation";
  EXPECT_FALSE(f.app->backup_now());
  // Listing the folder also proves it exists: the failed backup got as far as making it but left
  // no partial file.
  EXPECT_EQ(names_in(folder), Names{});
}

TEST(Backups, TheScheduleChecksHourlyAndBacksUpWhenDue) {
  AppFixture f;
  const fs::path folder = f.dir.path() / "backups";
  const auto newest = [&] { return last_backup(f.dir.path()); };
  const auto age_backups = [&](std::int64_t age) {
    // This sets the age by the system clock and replaces the content with "{}", which is enough
    // here because only the times are read afterwards.
    for (const auto& e : fs::directory_iterator(folder)) touch(e.path(), time::now_seconds() - age);
  };

  // Nothing to back up yet.
  f.frames(11);
  // The eleventh frame brings the first check and two more hours bring another. With no study data
  // neither makes even the folder.
  f.frames(1, 2 * HOUR);
  EXPECT_FALSE(fs::exists(folder));

  ASSERT_TRUE(f.app->store.set_highlight(JOHN_3_16, records::HighlightColor::Green));
  f.frames(1, 2 * HOUR);
  ASSERT_TRUE(newest());
  EXPECT_EQ(names_in(folder).size(), 1u);

  struct Step {
    std::int64_t age;      // of the backups before the frame
    double wait;           // GUI seconds before the frame
    // The rows place the daily limit between 23 and 25 hours, and the weekly one between 2 and 8
    // days.
    bool weekly;
    bool written;
  } steps[] = {
      {23 * HOUR, HOUR, false, false},
      {25 * HOUR, HOUR / 2.0, false, false},  // the hour since the last check has not passed
      {25 * HOUR, HOUR / 2.0, false, true},
      {2 * DAY, HOUR, true, false},
      {8 * DAY, HOUR, true, true},
  };
  // The steps build on each other. The second waits half an hour after the first one's check, so
  // nothing is looked at. The third adds the other half, the hour is full, and the backup aged 25
  // hours is replaced by a new one.
  for (const auto& s : steps) {
    age_backups(s.age);
    f.app->settings.backup_weekly = s.weekly;
    f.frames(1, s.wait);
    const auto last = newest();
    ASSERT_TRUE(last);
    // A backup from the last minute must be new, since the others were just aged by 23 hours or
    // more.
    EXPECT_EQ(last->modified >= time::now_seconds() - 60, s.written) << s.age << " " << s.wait;
  }
}

TEST(Backups, TheFirstCheckWaitsForTheEleventhFrameAndTheSetting) {
  {
    AppFixture f;
    ASSERT_TRUE(f.app->store.set_highlight(JOHN_3_16, records::HighlightColor::Yellow));
    // The fixture draws no frame while it is set up, so these are the first ten.
    f.frames(10);
    EXPECT_FALSE(last_backup(f.dir.path()));
    f.frames(1);
    EXPECT_TRUE(last_backup(f.dir.path()));
  }
  {
    AppFixture f;
    f.app->settings.backup_auto = false;
    ASSERT_TRUE(f.app->store.set_highlight(JOHN_3_16, records::HighlightColor::Yellow));
    f.frames(11);
    // Two more hours take it past a later hourly check as well, so the setting is shown to hold
    // beyond the first one.
    f.frames(1, 2 * HOUR);
    EXPECT_FALSE(last_backup(f.dir.path()));
  }
}

TEST(Backups, ExportDialog) {
  AppFixture f;
  // Shared with the application, so the test can queue answers and read what was asked while the
  // application uses the same dialog.
  auto dialog = std::make_shared<ScriptedDialog>();
  f.app->file_dialog = dialog;
  ASSERT_TRUE(f.app->store.set_highlight(JOHN_3_16, records::HighlightColor::Blue));

  struct Case {
    bool markdown;
    const char* title;
    const char* file_name;
  } cases[] = {
      {false, "Export highlights, notes and bookmarks as JSON", "bible-notes.json"},
      {true, "Export highlights, notes and bookmarks as Markdown", "bible-notes.md"},
  };
  for (const auto& c : cases) {
    const fs::path out = f.dir.path() / c.file_name;
    // The answer is queued first, because the export asks for it as soon as it runs.
    dialog->choose(out);
    f.app->export_notes(c.markdown);
    f.app->wait_study_job();
    ASSERT_EQ(dialog->asked.size(), 1u);
    EXPECT_TRUE(dialog->asked[0].save);
    EXPECT_EQ(dialog->asked[0].title, c.title);
    EXPECT_EQ(dialog->asked[0].file_name, c.file_name);
    EXPECT_TRUE(fs::exists(out));
    ASSERT_FALSE(f.app->toasts.empty());
    EXPECT_EQ(f.app->toasts.back().text, "Exported to " + out.string());
    // Cleared so that the next case again finds exactly one question.
    dialog->asked.clear();
  }
  EXPECT_EQ(nlohmann::json::parse(test_support::read_file(f.dir.path() / "bible-notes.json")).at("app"), "tolvane");

  f.app->toasts.clear();
  dialog->cancel();
  f.app->export_notes(false);
  f.app->wait_study_job();
  EXPECT_TRUE(f.app->toasts.empty());

  // A dialog that fails is told apart from one that is cancelled: cancelling stays silent, while
  // an error becomes a toast.
  dialog->answers.emplace_back(std::unexpected(Error("zenity exited with status 5")));
  f.app->export_notes(false);
  f.app->wait_study_job();
  ASSERT_EQ(f.app->toasts.size(), 1u);
  EXPECT_EQ(f.app->toasts.back().text, "Export failed: zenity exited with status 5");

  // The parent folder does not exist, so the write fails after the dialog has answered. The
  // earlier toast stays, which makes two.
  dialog->choose(f.dir.path() / "missing" / "out.json");
  f.app->export_notes(false);
  f.app->wait_study_job();
  ASSERT_EQ(f.app->toasts.size(), 2u);
  EXPECT_TRUE(f.app->toasts.back().text.starts_with("Export failed: ")) << f.app->toasts.back().text;
}

TEST(Backups, ImportDialog) {
  AppFixture f;
  auto dialog = std::make_shared<ScriptedDialog>();
  f.app->file_dialog = dialog;
  ASSERT_TRUE(f.app->store.set_highlight(JOHN_3_16, records::HighlightColor::Pink));
  ASSERT_TRUE(f.app->store.set_bookmark(JOHN_3_16, "Love"));
  ASSERT_TRUE(f.app->store.set_note(JOHN_3_16, "For God so loved"));
  auto backup = f.app->backup_now();
  ASSERT_TRUE(backup) << backup.error().full();
  // Emptied after the backup, so whatever is found after the import can only have come from the
  // file.
  ASSERT_TRUE(f.app->store.erase_all());
  ASSERT_EQ(f.app->store.counts().highlights, 0u);

  dialog->choose(*backup);
  f.app->import_notes();
  f.app->wait_study_job();
  ASSERT_EQ(dialog->asked.size(), 1u);
  EXPECT_FALSE(dialog->asked[0].save);
  EXPECT_EQ(dialog->asked[0].title, "");
  ASSERT_TRUE(dialog->asked[0].filter);
  EXPECT_EQ(dialog->asked[0].filter->name, "tolvane export");
  EXPECT_EQ(dialog->asked[0].filter->extensions, std::vector<std::string>{"json"});
  ASSERT_EQ(f.app->toasts.size(), 1u);
  EXPECT_EQ(f.app->toasts.back().text, "Imported 1 highlights, 1 notes, 1 bookmarks");
  EXPECT_EQ(f.app->store.highlight(JOHN_3_16), records::HighlightColor::Pink);
  ASSERT_NE(f.app->store.note(JOHN_3_16), nullptr);
  EXPECT_EQ(f.app->store.note(JOHN_3_16)->text, "For God so loved");

  f.app->toasts.clear();
  dialog->cancel();
  f.app->import_notes();
  f.app->wait_study_job();
  EXPECT_TRUE(f.app->toasts.empty());

  const fs::path latin1 = f.dir.path() / "latin1.json";
  // The byte E9 followed by a quote is no valid UTF-8 sequence, so the text is refused before it
  // is judged as an export.
  std::ofstream(latin1) << "{\"app\":\"caf\xe9\"}";
  const fs::path not_export = f.dir.path() / "other.json";
  std::ofstream(not_export) << "{}";
  const fs::path missing = f.dir.path() / "missing.json";
  struct Case {
    fs::path path;
    std::string toast;  // its beginning
  } cases[] = {
      {missing, "Import failed: reading " + missing.string() + ": No such file or directory"},
      {latin1, "Import failed: reading " + latin1.string() + ": stream did not contain valid UTF-8"},
      {not_export, "Import failed: not a tolvane export: "},
      {f.dir.path(), "Import failed: reading " + f.dir.path().string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    dialog->choose(c.path);
    f.app->import_notes();
    f.app->wait_study_job();
    ASSERT_FALSE(f.app->toasts.empty());
    EXPECT_TRUE(f.app->toasts.back().text.starts_with(c.toast)) << f.app->toasts.back().text;
  }
  // Each failure adds a toast of its own: four cases, four toasts, none merged or replaced.
  EXPECT_EQ(f.app->toasts.size(), std::size(cases));
}

}  // namespace
}  // namespace tolvane::app
