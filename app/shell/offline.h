#pragma once
// The offline notice: when the one translation being read comes from an
// online service and the current chapter cannot be fetched, the reading
// area shows this in place of the chapter — what failed, a retry, a
// translation that needs no connection and the chapters still in the
// online cache — and the frame loop shows its toast.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/library/library.h"

namespace tolvane::offline {

// What the notice shows beside the failure: the last answer for the chapter
// was a failure, or the chapter is being fetched again after one.
enum class Status : std::uint8_t { Failed, Retrying };

// What the notice asks of the online translations; services(library) are
// the real ones, tests give their own.
struct Services {
  std::function<std::string(const library::Entry&)> provider_text;
  // A query of the online cache: asked once per translation and failure.
  std::function<std::vector<books::ChapterIdx>(const library::Entry&)> cached_chapters;
  std::function<void(const library::Entry&, books::ChapterIdx)> retry;
};
// Through the online translations and the library's online cache; keeps a
// reference to `library`.
Services services(const library::Library& library);

// The cached chapters last read for the notice, and for which translation
// and failure text they were read.
struct CachedChapters {
  bool read = false;
  std::string translation;
  std::string error;
  std::vector<books::ChapterIdx> chapters;
};

struct Offline {
  std::string translation;  // id of the translation whose chapter failed
  std::string error;        // the library's failure text for it
  books::ChapterIdx chapter;
  bool dismissed = false;   // the user dismissed the toast for it
  CachedChapters cached;    // for the chapter pills

  // "Couldn’t reach {provider}" for a connection failure, else
  // "Couldn’t load {chapter}".
  std::string toast(const library::Library& library) const;
  std::string toast(std::span<const library::SharedEntry> entries, const Services& services) const;
  // The notice's and the toast's "Retry": asks the online translation to
  // fetch the chapter again; nothing when the translation is not online.
  void retry(const library::Library& library) const;
  void retry(std::span<const library::SharedEntry> entries, const Services& services) const;
};

// What decides whether the reading area shows the notice.
struct Situation {
  std::size_t columns = 1;
  bool focus_mode = false;
  bool online = false;  // the main translation's library entry is an online one
  std::string_view translation;  // the main translation's id
  books::ChapterIdx chapter;     // the current chapter
};

// Only one online column outside focus mode can show the notice; the
// library is asked for the chapter only then.
bool applies(const Situation& situation);

// Keeps `state` current for this frame given the library's answer for the
// current chapter (ignored when the notice does not apply): cleared,
// kept, its error replaced (the dismissed flag survives) or a new one.
// Returns the notice's status, or none when the reader shows the chapter.
std::optional<Status> keep(std::optional<Offline>& state, const Situation& situation,
                           const library::ChapterState& answer);
// The same for the reading area: `columns` are the column translation ids,
// the main one first.
std::optional<Status> keep(std::optional<Offline>& state, const library::Library& library,
                           std::span<const std::string> columns, bool focus_mode, books::ChapterIdx chapter);

// Paints the notice over `rect` in a vertically scrolling area and appends
// the actions of its buttons and chapter pills.
void show(ui::Ui& ui, const ui::Rect& rect, const theme::Palette& palette,
          std::span<const library::SharedEntry> entries, const Services& services, Offline& notice,
          Status status, std::vector<actions::Action>& actions);
void show(ui::Ui& ui, const ui::Rect& rect, const theme::Palette& palette, const library::Library& library,
          Offline& notice, Status status, std::vector<actions::Action>& actions);

}  // namespace tolvane::offline
