// The replies of the online services. The first byte chooses the reader
// (ESV, NET, NLT, API.Bible), the rest is the reply; none may crash, and a
// chapter read holds only verses of the chapter asked for. Every reply is
// also read as an error body, which comes out as one line.
#include "core/online/apibible.h"
#include "core/online/esv.h"
#include "core/online/http.h"
#include "core/online/net.h"
#include "core/online/nlt.h"
#include "core/scripture/builder.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

const books::ChapterIdx PSALM_119 = *books::ChapterIdx::make(books::PSALMS, 119);

void check(const model::Translation& t) {
  for (std::uint32_t i = 0; i < t.verse_count(); ++i) {
    auto v = t.verse_view(i);
    FUZZ_CHECK(v && v->chapter == PSALM_119);
    FUZZ_CHECK(v->text.find('\0') == std::string_view::npos);
  }
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::text(data + 1, size - 1);
  const std::string line = online::one_line(in);
  FUZZ_CHECK(line.size() <= 200 * 4);
  for (const char c : line) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  switch (data[0] % 4) {
    case 0:
      if (auto passage = online::esv::read_reply(in)) check(online::esv::parse_text(PSALM_119, *passage));
      check(online::esv::parse_text(PSALM_119, in));
      break;
    case 1:
      if (auto t = online::net::parse_reply(PSALM_119, in)) check(*t);
      break;
    case 2: {
      model::TranslationBuilder b(model::TranslationMeta{});
      b.begin_book(PSALM_119.book());
      b.begin_chapter(PSALM_119.chapter());
      const std::uint32_t begun = online::nlt::parse_into(b, in);
      FUZZ_CHECK(begun <= in.size());
      check(std::move(b).finish());
      break;
    }
    default:
      if (auto f = online::apibible::read_reply(PSALM_119, in)) check(f->translation);
      break;
  }
  return 0;
}
