// The About page: the icon, name, version and tagline, the release links,
// the credits of the built-in texts, data and fonts, and the privacy line.

#include <fmt/format.h>

#include "app/onboarding/onboarding.h"
#include "app/settings/page_parts.h"
#include "platform/open_url.h"

namespace tolvane::settings_ui {

// The page is drawn from top to bottom in one pass: a header of fixed height, four groups of
// credit cards and a centred closing line. The header is allocated once and its parts are painted
// at offsets from its top, while the groups below take their space as they come. The credits are
// constant tables handed to `pair_card`. The processor name is settled when the program is built
// and reaches the header through `version_line`. The page's only effect outside the window is
// opening a release address on a click.
std::string_view processor_family() {
#if defined(__x86_64__)
  return "Intel";
#elif defined(__aarch64__)
  return "ARM";
#else
  return "Other";
#endif
}

// An x86-64 build gives "Version 0.4.2 · Intel". The number is part of the format string, so a new
// version has to be written here.
std::string version_line() { return fmt::format("Version 0.4.2 \u00b7 {}", processor_family()); }

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Each pair is a source and its terms. The views point at string literals, which live as long as
// the program, so the tables own nothing. Translations with the same terms share one entry.
constexpr Pair TRANSLATIONS[] = {
    {"KJV", "Public domain (Crown letters patent in the UK)"},
    {"WEB", "Public domain; \u201cWorld English Bible\u201d is a trademark of eBible.org"},
    {"BSB", "Dedicated to the public domain, 2023"},
    {"ASV \u00b7 YLT \u00b7 DBY \u00b7 WBS", "Public domain"},
};
constexpr Pair ORIGINAL[] = {
    {"STEP Bible", "CC BY 4.0 \u00b7 Tyndale House Cambridge: TAGNT, TBESH, TEHMC, TEGMC"},
    {"OSHB", "CC BY 4.0 \u00b7 Open Scriptures Hebrew Bible: lemmas and morphology of the Westminster Leningrad Codex"},
    {"Strong's dictionaries", "Public domain \u00b7 Hebrew and Greek lexicon"},
};
constexpr Pair REFERENCES[] = {
    {"OpenBible.info", "CC BY 4.0 \u00b7 cross-references and Bible geocoding"},
    {"TIPNR", "CC BY 4.0 \u00b7 proper names, STEP Bible"},
};
constexpr Pair FONTS[] = {
    {"Literata", "SIL Open Font License 1.1"},
    {"Inter", "SIL Open Font License 1.1"},
};

}  // namespace

void SettingsUi::about(ui::Ui& ui, const theme::Palette& p, PageInputs& in) {
  // The lowest parts, the buttons, end at 232, which leaves 8 of the 240. Painting at an offset
  // does not move the layout, so anything placed lower needs a taller header or it would run into
  // the first section.
  const ui::Rect header = ui.allocate({ui.available_width(), 240});
  const float cx = header.center().x, top = header.min.y;
  const ui::Painter& painter = ui.painter();
  onboarding::app_icon(painter, {{cx - 44, top + 8}, {cx + 44, top + 96}});
  // The icon is only painted, so its rectangle, role and name are recorded separately, with the
  // same bounds as the drawing.
  ui.record(ui.id().with("app-icon"), {{cx - 44, top + 8}, {cx + 44, top + 96}}, {ui::Role::Image, "Tolvane"});
  // Baselines 13.904 and 4.729 below the bands' middles are the cap rule's.
  onboarding::centered(painter, "Tolvane", {"serif-display", 32}, p.ink, cx, top + 100, 40, -0.015f);
  onboarding::centered(painter, version_line(), UI_13, p.ink_2, cx, top + 144, 20, 0);
  onboarding::centered(painter, "A very fast, native Bible reader for Linux.", UI_13, p.ink_3, cx, top + 168, 20, 0);

  // Without a release address both buttons are still drawn, but they are given this flag and their
  // clicks are tested against it, so no empty address is opened.
  const bool links = !in.release_url.empty();
  const widgets::Button check = button("Check for Updates\u2026", widgets::ButtonStyle::Secondary, 32, nullptr, links);
  const widgets::Button notes = button("Release Notes", widgets::ButtonStyle::Link, 32, icons::external, links, true);
  const float cw = check.width(painter), nw = notes.width(painter);
  // The two buttons are centred as one group with a gap of 8. For widths 140 and 100 around a
  // centre of 300, the group is 248 wide and starts at 176, and the second button starts at 324.
  const float left = cx - (cw + 8 + nw) / 2;
  // This button adds "/latest" to the release address, which should therefore not end in a slash;
  // the other one opens the address as it is.
  if (check.show(ui, p, {{left, top + 200}, {left + cw, top + 232}}, ui.id().with("check-updates")).clicked && links)
    platform::open_url(fmt::format("{}/latest", in.release_url));
  if (notes.show(ui, p, {{left + cw + 8, top + 200}, {left + cw + 8 + nw, top + 232}}, ui.id().with("release-notes"))
          .clicked &&
      links)
    platform::open_url(in.release_url);

  ui.add_space(24);
  section_header(ui, p.ink, "Translations");
  pair_card(p, ui, TRANSLATIONS);
  ui.add_space(8);
  note(ui, p.ink_3,
       "The built-in texts are USFM and SWORD editions from eBible.org and CrossWire, each pinned by its SHA-256 "
       "digest.");
  ui.add_space(24);
  section_header(ui, p.ink, "Hebrew and Greek");
  pair_card(p, ui, ORIGINAL);
  ui.add_space(8);
  note(ui, p.ink_3, "Ask's word studies use the words, lemmas and glosses of these sources.");
  ui.add_space(24);
  section_header(ui, p.ink, "Cross-references, people and places");
  pair_card(p, ui, REFERENCES);
  ui.add_space(8);
  note(ui, p.ink_3, "Ask's cross-references and its people and places come from these sources.");
  ui.add_space(24);
  section_header(ui, p.ink, "Fonts");
  pair_card(p, ui, FONTS);

  ui.add_space(24);
  const ui::Rect last = ui.allocate({ui.available_width(), 16});
  const std::string_view privacy = "No accounts, no tracking, no network unless you add an online translation.";
  // `text_left` takes a left edge, so the line is centred by taking off half its width. It must be
  // measured in the font it is drawn in.
  const float w = text_width(painter, privacy, UI_12);
  text_left(painter, privacy, UI_12, p.ink_3, last.center().x - w / 2, last.center().y);
}

}  // namespace tolvane::settings_ui
