#pragma once
// Small translations for the search tests, and the built-in King James text.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripture/builder.h"
#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/scripture/model.h"
#include "core/scripture/reference.h"

namespace tolvane::search::testing {

struct SampleVerse {
  const char* ref;  // "John 3:16"
  const char* text;
};

// One row per verse, fed in the given (canonical) order.
inline model::Translation make_translation(const std::vector<SampleVerse>& verses) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  std::optional<books::ChapterIdx> chapter;
  for (const SampleVerse& v : verses) {
    const reference::Reference r = *reference::parse(v.ref);
    if (chapter != r.chapter_idx()) {
      if (!chapter || chapter->book() != r.book) b.begin_book(r.book);
      b.begin_chapter(r.chapter);
      chapter = r.chapter_idx();
    }
    b.begin_verse(*r.verse, 0);
    b.text(v.text);
  }
  return std::move(b).finish();
}

// The references of verse indices, "John 3:16".
inline std::vector<std::string> refs(const model::Translation& t, const std::vector<std::uint32_t>& rows) {
  std::vector<std::string> out;
  for (std::uint32_t i : rows) out.push_back(t.verse_view(i)->reference().display());
  return out;
}

// Decoded once for the whole test run; null when it cannot be read.
inline const model::Translation* kjv() {
  static const std::shared_ptr<const model::Translation> t = [] {
    auto bytes = bundled::translation_bytes("kjv");
    if (!bytes) return std::shared_ptr<const model::Translation>();
    auto decoded = format::decode(*bytes);
    if (!decoded) return std::shared_ptr<const model::Translation>();
    return std::make_shared<const model::Translation>(std::move(*decoded));
  }();
  return t.get();
}

}  // namespace tolvane::search::testing
