#pragma once
// The first-run walkthrough: a page to pick the translation, a page to pick
// the look and the text size, then the reader. Its choices reach the
// settings through actions, the text size by the slider writing it.

#include <cstdint>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/actions/action.h"
#include "app/model/settings.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/scroll.h"
#include "core/library/library.h"

namespace tolvane::onboarding {

// Psalm 23:1–4 of the built-in BSB, for the look cards.
struct Preview {
  std::string heading;
  std::string text;
  bool operator==(const Preview&) const = default;
};

// Empty when the translation or the psalm cannot be read.
Preview load_preview();

inline constexpr std::string_view STEP_LABELS[] = {"Translation", "Theme", "Ready"};

// One translation of the first page's list.
struct Row {
  std::string abbrev, name, language, id;
  bool operator==(const Row&) const = default;
};

// The local translations, English first, then by lower-cased abbreviation,
// kept when the filter is found in the abbreviation, name or language.
std::vector<Row> translation_rows(std::span<const library::SharedEntry> entries, std::string_view filter);
// The offset that shows the current translation two rows from the top.
float first_offset(std::span<const Row> rows, std::string_view current);

inline constexpr float ROW_HEIGHT = 40;

// Paints one line with its first glyph's baseline at `baseline` from `x`;
// returns its width.
float baseline_text(const ui::Painter& painter, std::string_view text, const text::FontId& font,
                    appearance::Colour colour, float x, float baseline, float tracking = 0);

class Onboarding {
 public:
  // Loads the preview on a worker, or at once with TOLVANE_OFFSCREEN set.
  Onboarding();
  explicit Onboarding(bool load_now);

  std::uint32_t step = 0;
  std::optional<std::future<Preview>> receiver;
  std::optional<Preview> preview;
  std::string filter;
  bool scrolled = false;
  widgets::ScrollState list_scroll;

  // Draws the current page over `area`; true once the walkthrough is done
  // (at once for a step of 2 or more). `system_dark` picks its own palette.
  bool show(ui::Ui& ui, const ui::Rect& area, std::optional<bool> system_dark, const library::Library& library,
            app::Settings& settings, std::vector<actions::Action>& actions);

 private:
  void welcome(ui::Ui& ui, const ui::Rect& area, const theme::Palette& p, const library::Library& library,
               const app::Settings& settings, std::vector<actions::Action>& actions);
  // Returns whether it went back this frame.
  bool theme_page(ui::Ui& ui, const ui::Rect& area, const theme::Palette& p, app::Settings& settings,
                  std::vector<actions::Action>& actions);
};

}  // namespace tolvane::onboarding
