// An answer as the model writes it: blocks, runs and citations, the
// settled prefix while it streams, its plain text whole or in two pieces,
// its cited verses and a title.
#include "core/chat/answer.h"
#include "core/chat/plain_stream.h"
#include "core/unicode.h"
#include "fuzz/checks.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  const std::string_view in = fuzz::text(data, size);
  const std::string_view settled = chat::settled(in);
  FUZZ_CHECK(in.starts_with(settled));
  for (const chat::Block& b : chat::blocks(in)) FUZZ_CHECK(!b.runs.empty());
  const std::vector<chat::Segment> segs = chat::segments(in);
  for (std::size_t i = 1; i < segs.size(); ++i) FUZZ_CHECK(!(segs[i].text() && segs[i - 1].text()));
  for (const auto& [first, last] : chat::Message{chat::Role::Assistant, std::string(in)}.cited())
    FUZZ_CHECK(first <= last && first.chapter_idx());
  if (unicode::is_valid_utf8(in)) FUZZ_CHECK(unicode::is_valid_utf8(chat::title_for(in)));
  auto cite = [](const chat::Segment&) { return std::string("C"); };
  const std::string whole = chat::plain_text(in, cite);
  if (unicode::is_valid_utf8(in)) FUZZ_CHECK(unicode::is_valid_utf8(whole));
  chat::PlainStream stream(cite);
  fuzz::expect_same_in_two_pieces(stream, data, size, whole);
  return 0;
}
