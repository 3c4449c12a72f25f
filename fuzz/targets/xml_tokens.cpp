// The forgiving XML tokenizer: it never fails, and everything it borrows
// lies inside the input.
#include <variant>

#include "core/xml/tokens.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  const std::string_view in = fuzz::text(data, size);
  xml::Tokens tokens(in);
  std::size_t count = 0;
  while (auto token = tokens.next()) {
    FUZZ_CHECK(++count <= size + 1);  // every token takes at least one byte
    if (auto* s = std::get_if<xml::Start>(&*token)) {
      FUZZ_CHECK(inside(s->name, in) && inside(s->attrs, in));
      (void)xml::attr(s->attrs, "class");
      (void)xml::attr(s->attrs, "osisID");
    } else if (auto* e = std::get_if<xml::Empty>(&*token)) {
      FUZZ_CHECK(inside(e->name, in) && inside(e->attrs, in));
      (void)xml::attr(e->attrs, "sID");
    } else if (auto* end = std::get_if<xml::End>(&*token)) {
      FUZZ_CHECK(inside(end->name, in));
    } else if (auto* t = std::get_if<xml::Text>(&*token)) {
      if (t->text.is_borrowed()) FUZZ_CHECK(inside(t->text.view(), in));
    }
  }
  (void)xml::unescape(in);
  return 0;
}
