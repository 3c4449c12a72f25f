#include "app/shell/startup.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/json.h"
#include "core/json_tree.h"

namespace tolvane::app {
namespace {

bool present(const char* name) { return std::getenv(name) != nullptr; }

// Removes `key` the way an index map's swap-remove does: the last member
// takes the removed one's place.
void swap_remove(nlohmann::ordered_json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end()) return;
  auto last = std::prev(object.end());
  if (it != last) {
    nlohmann::ordered_json rebuilt = nlohmann::ordered_json::object();
    for (auto m = object.begin(); m != object.end(); ++m) {
      if (m == last) continue;
      if (m == it)
        rebuilt[last.key()] = std::move(last.value());
      else
        rebuilt[m.key()] = std::move(m.value());
    }
    object = std::move(rebuilt);
  } else {
    object.erase(it);
  }
}

}  // namespace

bool probing() {
  return present("TOLVANE_STARTUP_PROBE") || present("TOLVANE_SCROLL_PROBE") || present("TOLVANE_SIDEBAR_PROBE");
}

bool offscreen() { return present("TOLVANE_OFFSCREEN"); }

std::string trace_line(std::chrono::nanoseconds elapsed, std::string_view message) {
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
  if (!text) return {};
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto theme_it = doc.find("theme");
  if (theme_it == doc.end() || !theme_it->is_string()) return {};
  const std::string theme_name = theme_it->get<std::string>();

  records::Scheme scheme = records::Scheme::Light;
  if (auto s = doc.find("theme_system"); s != doc.end() && s->is_boolean() && s->get<bool>())
    scheme = records::Scheme::System;
  else if (theme_name == "Dark")
    scheme = records::Scheme::Dark;

  records::Theme theme = records::Theme::Tolvane;
  if (theme_name == "Sepia") {
    theme = records::Theme::Paper;
  } else if (auto a = doc.find("accent"); a != doc.end() && a->is_string()) {
    const std::string accent = a->get<std::string>();
    if (accent == "Forest") theme = records::Theme::Forest;
    else if (accent == "Oxblood") theme = records::Theme::Oxblood;
    else if (accent == "Plum") theme = records::Theme::Plum;
    else if (accent == "Graphite") theme = records::Theme::Graphite;
  }
  TRY(store.set_appearance(scheme, theme));
  for (const char* key : {"theme", "theme_system", "accent"}) swap_remove(doc, key);
  return store.set_setting("app", json::dump(doc));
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
  if (!library.contains(settings.translation)) settings.translation = "kjv";
  (void)library.load(settings.translation);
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
