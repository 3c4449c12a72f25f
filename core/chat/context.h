#pragma once
// The short paragraph that opens every question: where the user is reading,
// and what the tools read (their translation, the library's size and
// sources, the user's church).

#include <optional>
#include <string>
#include <utility>

#include "core/chat/tools.h"
#include "core/scripture/books.h"

namespace tolvane::chat {

struct Context {
  books::ChapterIdx chapter;
  std::optional<std::pair<books::VerseRef, books::VerseRef>> selection;
  std::string reading;  // the abbreviation the user's translation is shown by
  std::optional<std::pair<std::string, std::string>> item;  // (uid, title)

  std::string describe() const;
};

std::string tools_note(const Tools& tools, std::optional<books::ChapterIdx> chapter);

}  // namespace tolvane::chat
