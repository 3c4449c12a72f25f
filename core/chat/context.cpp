/*
 * Builds the English sentences that tell the model what the user is looking at and what its tools
 * can reach. The two functions are independent: one reads only the Context, the other queries the
 * tools and so may call the library. Each optional fact adds its own sentence with a leading
 * space, so an absent one leaves no gap in the text.
 */
#include "core/chat/context.h"

#include "core/scripture/reference.h"

namespace tolvane::chat {

std::string Context::describe() const {
  std::string out = fmt::format("The user is reading {} in the {}.", chapter.display(), reading);
  if (selection) out += fmt::format(" They have selected {}.", reference::format_range(selection->first, selection->second));
  if (item) out += fmt::format(" They are asking about \u201c{}\u201d, item {} in their library.", item->second, item->first);
  return out;
}

// tools.translation is dereferenced without a check and must be set; the library and the church
// may be absent.
std::string tools_note(const Tools& tools, std::optional<books::ChapterIdx> chapter) {
  std::string out = fmt::format("Passages you read and search come from the {} ({}).", tools.translation->meta.abbrev,
                                tools.translation->meta.name);
  if (tools.library) {
    // When no counts come back, the size sentence is left out rather than the note failing, and
    // the sources below are still asked for.
    if (auto counts = tools.library->counts(chapter)) {
      const auto [items, touching] = *counts;
      const std::string count = fmt::format("{} item{}", items, items == 1 ? "" : "s");
      // Zero items is tested first, so an empty library never reaches the counted wordings. With
      // 12 items, a touching count of 1 takes the singular "touches", 3 takes "touch", and 0 or no
      // chapter gives the size alone.
      if (items == 0)
        out += " The user's library is empty.";
      else if (chapter && touching == 1)
        out += fmt::format(" The user's library has {}; 1 of them touches {}.", count, chapter->display());
      else if (chapter && touching > 1)
        out += fmt::format(" The user's library has {}; {} of them touch {}.", count, touching, chapter->display());
      else
        out += fmt::format(" The user's library has {}.", count);
    }
    if (auto sources = tools.library->sources(); sources && !sources->empty()) {
      std::string list;
      for (std::size_t i = 0; i < sources->size(); ++i)
        list += fmt::format("{}{} ({})", i ? "; " : "", (*sources)[i].first, (*sources)[i].second);
      out += fmt::format(" Its sermons are from {}.", list);
    }
  }
  if (tools.church) out += fmt::format(" Their own church is {}.", *tools.church);
  return out;
}

}  // namespace tolvane::chat
