/*
 * Chooses what fills the sidebar on each pass. A blank query shows the study tab in a scroll area;
 * otherwise the translation is loaded and handed to the search view, or a notice appears if it
 * cannot be loaded. Both views report what the user asked for by adding to the caller's actions.
 */
#include "app/sidebar/sidebar.h"

#include "app/ui/scroll_area.h"
#include "core/unicode.h"

namespace tolvane::sidebar {

void Sidebar::show(ui::Ui& ui, const SidebarContext& context, bool& whole_words, std::vector<actions::Action>& actions) {
  const theme::Palette& palette = theme::palette(context.dark, context.theme);
  const ui::Rect rect = ui.max_rect();
  if (rect.width() < 1 || rect.height() < 1 || context.library == nullptr || context.store == nullptr) return;
  if (unicode::trim(search.query).empty()) {
    ui::ScrollArea area(ui, rect, ui::Id("source-list"));
    ui::Ui& in = area.ui();
    // The child is given a practically unlimited height, and its cursor afterwards tells the
    // scroll area how much was used.
    ui::Ui body = in.child({{rect.min.x + 8, area.content_top() + 4}, {rect.max.x - 8, area.content_top() + 1e7f}}, "study");
    study_tab(body, context, palette, actions);
    area.finish(body.cursor().y + 8);
    return;
  }
  auto translation = context.library->load(context.translation);
  if (!translation || !*translation) {
    // An online translation is fetched a chapter at a time: nothing to search.
    search.results = 0;
    auto g = ui.painter().fonts().layout_shared(text::LayoutJob::simple(
        "Search is available for local translations. Online translations are fetched per chapter.", {"ui", 13},
        palette.ink_2, std::max(rect.width() - 24, 1.0f)));
    ui.painter().galley({rect.min.x + 12, rect.min.y + 12}, *g, palette.ink_2);
    return;
  }
  search_view(ui, context, **translation, whole_words, actions);
}

}  // namespace tolvane::sidebar
