// The entry filters of SWORD modules. The first byte chooses the markup;
// the rest is split at 0x1E into the entries of consecutive verses, so
// state that crosses entries (OSIS styles) is exercised. What the builder
// makes of it must always be a translation that can be written and read.
#include <memory>

#include "core/import/osis.h"
#include "core/import/sword_filters.h"
#include "fuzz/checks.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  using import::sword::Markup;
  constexpr Markup MARKUPS[] = {Markup::Osis, Markup::Thml, Markup::Gbf, Markup::Plain};
  const Markup markup = MARKUPS[data[0] % 4];
  std::string_view rest = fuzz::text(data + 1, size - 1);

  model::TranslationBuilder builder{model::TranslationMeta{}};
  auto osis = std::make_unique<import::osis::OsisHandler>(builder, true);
  builder.begin_book(books::BookId(18));  // Psalms: the longest chapters
  builder.begin_chapter(119);
  std::uint32_t verse = 1;
  while (verse <= 176) {
    std::size_t cut = rest.find('\x1e');
    builder.begin_verse(verse, verse);
    import::sword::filter_entry(builder, markup, rest.substr(0, cut), osis.get());
    ++verse;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  osis.reset();
  fuzz::expect_round_trip(std::move(builder).finish());
  return 0;
}
