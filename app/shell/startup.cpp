/*
 * Gets the study database, settings, library and account ready for the window, and supplies the
 * environment switches and the timing trace used around that work. The steps of initialize run in
 * a fixed order: the store is opened, the appearance keys are migrated in it, and only then are
 * the settings read from it. A store that cannot be opened or migrated ends start-up with that
 * error, while a translation that fails to load does not.
 */
#include "app/shell/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"
#include "core/json_tree.h"

namespace tolvane::app {
namespace {

// Presence alone counts, so a variable set to "0" still switches its feature on.
bool present(const char* name) { return std::getenv(name) != nullptr; }

// Removes the members named `key` the way an index map's swap-remove does:
// the last member takes each removed one's place.
void swap_remove(json::Value& object, std::string_view key) {
  auto& members = object.members;
  // Loops until no match is left, so duplicate keys go too. Removing "theme" from theme, a,
  // accent, b gives b, a, accent.
  for (;;) {
    auto it = std::find_if(members.begin(), members.end(), [&](const json::Member& m) { return m.key == key; });
    if (it == members.end()) return;
    // A match in last place is only popped, so no member is moved onto itself.
    if (it != std::prev(members.end())) *it = std::move(members.back());
    members.pop_back();
  }
}

}  // namespace

bool probing() {
  return present("TOLVANE_STARTUP_PROBE") || present("TOLVANE_SCROLL_PROBE") || present("TOLVANE_SIDEBAR_PROBE");
}

bool offscreen() { return present("TOLVANE_OFFSCREEN"); }

std::string trace_line(std::chrono::nanoseconds elapsed, std::string_view message) {
  // A negative duration prints as 0.00; 12,345,678 ns prints as 12.35, padded to eight columns.
  double ms = elapsed.count() < 0 ? 0.0 : static_cast<double>(elapsed.count()) / 1e6;
  return fmt::format("{:8.2f} ms  {}\n", ms, message);
}

void trace(Instant start, std::string_view message) {
  if (!present("TOLVANE_TRACE_STARTUP")) return;
  std::string line = trace_line(std::chrono::steady_clock::now() - start, message);
  std::fputs(line.c_str(), stderr);
}

Result<void> migrate_old_appearance(study::StudyStore& store) {
  auto text = store.setting("app");
  if (!text || text->size() > files::DATA_FILE_CAP) return {};
  // Bounded both ways: what is nested past the parser's depth is checked
  // and comes back as null, so neither reading nor writing recurses deeper.
  auto parsed = json::parse_pruned(*text, json::MAX_DEPTH);
  if (!parsed || !parsed->is_object()) return {};
  json::Value& doc = *parsed;
  const json::Value* theme_value = doc.find("theme");
  if (!theme_value || !theme_value->is_string()) return {};
  const std::string theme_name = theme_value->string;

  records::Scheme scheme = records::Scheme::Light;
  // A true "theme_system" wins over the theme's name, so "Dark" with it set becomes System.
  if (const json::Value* s = doc.find("theme_system"); s && s->kind == json::Kind::Bool && s->boolean)
    scheme = records::Scheme::System;
  else if (theme_name == "Dark")
    scheme = records::Scheme::Dark;

  records::Theme theme = records::Theme::Tolvane;
  // Sepia decides the theme alone and its accent is ignored; an accent not listed here leaves
  // Tolvane.
  if (theme_name == "Sepia") {
    theme = records::Theme::Paper;
  } else if (const json::Value* a = doc.find("accent"); a && a->is_string()) {
    const std::string& accent = a->string;
    if (accent == "Forest") theme = records::Theme::Forest;
    else if (accent == "Oxblood") theme = records::Theme::Oxblood;
    else if (accent == "Plum") theme = records::Theme::Plum;
    else if (accent == "Graphite") theme = records::Theme::Graphite;
  }
  // The new preferences are stored before the old keys go. If either write fails, the stored
  // document still has its "theme", so the next start repeats the move instead of losing the
  // choice.
  TRY(store.set_appearance(scheme, theme));
  for (std::string_view key : {"theme", "theme_system", "accent"}) swap_remove(doc, key);
  return store.set_setting("app", json::dump(json::to_ordered(doc)));
}

Result<Init> initialize(const std::filesystem::path& data_dir, library::ChangeCallback on_change) {
  auto begun = std::chrono::steady_clock::now();
  auto store = TRY(study::StudyStore::open(data_dir / "study.sqlite"));
  // A write cut short (a kill, a power cut) left its temporary behind: a
  // backup, an installed translation, the online list.
  for (const char* folder : {"backups", "translations", ""}) files::remove_stale_partials(data_dir / folder);
  TRY(migrate_old_appearance(store));
  Settings settings = Settings::load(store);
  auto library = library::Library::open(data_dir, std::move(on_change));
  // The fallback changes only the settings in memory; nothing is written to the store here.
  if (!library.contains(settings.translation)) settings.translation = "kjv";
  (void)library.load(settings.translation);
  // Measured before the account is made, so the keyring read is not part of init_time.
  auto took = std::chrono::steady_clock::now() - begun;
  return Init{data_dir,
              std::move(store),
              std::move(settings),
              std::move(library),
              took.count() < 0 ? std::chrono::nanoseconds{0}
                               : std::chrono::duration_cast<std::chrono::nanoseconds>(took),
              account::Account::make(data_dir)};
}

}  // namespace tolvane::app
