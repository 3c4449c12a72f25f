#pragma once
// The window's remembered settings: one record, stored as one compact JSON
// document in the study database's settings row "app". The scheme and the
// theme live in the store's synced preferences; the record only mirrors
// them, and the reading text fields are kept in step with the synced
// reading preferences.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/scripture/books.h"
#include "core/records/preferences.h"

namespace tolvane::study {
class StudyStore;
}

namespace tolvane::app {

enum class SidebarTab : std::uint8_t { Books, Search, Study };
enum class ReadingMode : std::uint8_t { Paragraph, VersePerLine };
enum class CardStyle : std::uint8_t { Paper, Sepia, Night, Ink };
enum class CardShape : std::uint8_t { Square, Portrait, Wide };
enum class CopyFormat : std::uint8_t { Plain, WithReference, Markdown };

// The variant names the document stores, in declared order.
inline constexpr std::array<std::string_view, 3> SIDEBAR_TABS = {"Books", "Search", "Study"};
inline constexpr std::array<std::string_view, 2> READING_MODES = {"Paragraph", "VersePerLine"};
inline constexpr std::array<std::string_view, 4> CARD_STYLES = {"Paper", "Sepia", "Night", "Ink"};
inline constexpr std::array<std::string_view, 3> CARD_SHAPES = {"Square", "Portrait", "Wide"};
inline constexpr std::array<std::string_view, 3> COPY_FORMATS = {"Plain", "WithReference", "Markdown"};

constexpr std::span<const std::string_view> variant_names(SidebarTab) { return SIDEBAR_TABS; }
constexpr std::span<const std::string_view> variant_names(ReadingMode) { return READING_MODES; }
constexpr std::span<const std::string_view> variant_names(CardStyle) { return CARD_STYLES; }
constexpr std::span<const std::string_view> variant_names(CardShape) { return CARD_SHAPES; }
constexpr std::span<const std::string_view> variant_names(CopyFormat) { return COPY_FORMATS; }

// The ranges the app's own controls keep the reading text in; synced values
// are held inside them when applied, so another device's 0 or 60000 never
// reaches the layout.
inline constexpr float MIN_TEXT_SIZE = 12.0f;
inline constexpr float MAX_TEXT_SIZE = 34.0f;
inline constexpr float MIN_LINE_HEIGHT = 1.3f;
inline constexpr float MAX_LINE_HEIGHT = 2.0f;
// Line length in characters (measure × 2.0625).
inline constexpr std::uint16_t MIN_LINE_LENGTH = 45;
inline constexpr std::uint16_t MAX_LINE_LENGTH = 90;
// The same as the stored measure (line length in text sizes).
inline constexpr float MIN_MEASURE = MIN_LINE_LENGTH / 2.0625f;
inline constexpr float MAX_MEASURE = MAX_LINE_LENGTH / 2.0625f;

struct Typography {
  float size = 20.0f;         // points
  float line_height = 1.6f;   // times the size
  ReadingMode mode = ReadingMode::Paragraph;
  bool red_letters = true;
  bool justify = false;
  bool verse_numbers = true;
  bool headings = true;
  float measure = 32.0f;      // line length in sizes
  // Set only on focus mode's copy; never stored.
  bool focus = false;

  // The compact object the settings document holds for it (without
  // `focus`); the reader keys its layouts on this text.
  std::string to_json() const;

  bool operator==(const Typography&) const = default;
};

struct ShareOptions {
  CardStyle style = CardStyle::Sepia;
  CardShape shape = CardShape::Portrait;
  bool reference = true;
  bool translation = true;
  bool red_letters = false;
  CopyFormat copy = CopyFormat::WithReference;

  bool operator==(const ShareOptions&) const = default;
};

struct Settings {
  // --- stored, in the document's order ------------------------------------
  std::string translation = "kjv";
  std::vector<std::string> parallel = {"web"};
  bool parallel_on = false;
  Typography typo;
  bool sidebar_open = false;
  SidebarTab sidebar_tab = SidebarTab::Books;
  books::ChapterIdx chapter{books::FIRST_CHAPTER[42]};  // John 1
  std::uint8_t verse = 1;
  bool whole_words = false;
  bool toolbar_translation = true;
  bool sidebar_attached = false;
  std::vector<std::string> highlight_names;
  bool reduce_motion = false;
  bool flash_jumps = true;
  bool continuous_scroll = false;
  // Highlights, notes, bookmarks, history.
  std::array<bool, 4> export_include = {true, true, true, false};
  bool backup_auto = true;
  bool backup_weekly = false;
  std::map<std::string, std::string> shortcuts;  // ascending byte order
  ShareOptions share;
  std::string ask_translation = "bsb";
  bool ask_consent = false;
  bool ask_beta = false;
  bool share_consent = false;
  std::optional<bool> library_consent;  // none: not asked yet
  std::optional<std::string> home_church;
  bool onboarded = false;

  // --- mirrored, never stored ----------------------------------------------
  std::uint8_t scheme = 0;  // 0 system, 1 light, 2 dark
  std::uint8_t theme = 0;   // 0..=5
  bool dark = false;        // last applied to the toolkit
  std::uint8_t applied_theme = 0;

  // The "app" row could not be read (a database error, not a missing or
  // malformed document): `save` then leaves the stored text alone, so a
  // passing fault cannot put these defaults over the user's settings.
  bool read_failed = false;
  // The stored text when it was no JSON document at all: `save` keeps it
  // aside (`unreadable_key`) before it writes the defaults over it.
  std::optional<std::string> unreadable;

  // Where a document that could not be read is kept: "app.unreadable-"
  // and the Unix time in seconds of the save that replaced it.
  static constexpr std::string_view UNREADABLE_PREFIX = "app.unreadable-";
  static std::string unreadable_key(std::int64_t seconds);

  // The "app" row parsed, each value it cannot read at its default; the
  // full defaults when it is missing or no document at all. Never fails,
  // never writes.
  static Settings load(study::StudyStore& store);
  // The document's reader on its own: none when the text is no JSON object
  // or array (or past the size a document can have). A value of the wrong
  // type, or one whose key is named twice, takes its default alone; a list
  // or map loses only its entries that cannot be read; numbers out of their
  // range are held at its ends; unknown keys are skipped at any depth.
  static std::optional<Settings> from_json(std::string_view text);

  // Stores `to_json` under "app"; the store's error, which callers that
  // save again later may drop. An unreadable document is kept aside first;
  // after a failed read it writes only once a fresh read finds no document
  // it could load.
  Result<void> save(study::StudyStore& store);
  // The compact document, keys in stored order.
  std::string to_json() const;

  // The name shown for highlight colour 0..=5: the user's name trimmed, or
  // the colour's own name ("Yellow" … "Orange").
  std::string highlight_name(std::size_t color) const;

  // The synced reading preferences these settings make (sizes rounded half
  // away from zero and held in 0..=65535, six highlight names).
  records::Reading to_reading() const;
  // Takes synced reading preferences in; sizes are held within the app's
  // own ranges, the translation and the highlight names are taken as they
  // are.
  void apply_reading(const records::Reading& reading);

  // Copies the store's scheme and theme in and resolves the dark flag
  // (`system_dark`: what the system reports, none when it says nothing).
  // True when the dark flag or the theme differ from what was last applied;
  // both are then recorded as applied and the caller restyles the toolkit
  // with `dark` and `theme`.
  bool mirror_appearance(records::Scheme scheme, records::Theme theme, std::optional<bool> system_dark);

  bool operator==(const Settings&) const = default;
};

// Scheme 1 is light, 0 follows the system (dark only when it says dark),
// anything else is dark.
bool resolve_dark(std::uint8_t scheme, std::optional<bool> system_dark);

}  // namespace tolvane::app
