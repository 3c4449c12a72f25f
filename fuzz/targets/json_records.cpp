// The JSON layer and every record reader. The first byte chooses the
// reader, the rest is the document. A record that reads must read back
// from what it writes, and write the same again.
#include <functional>
#include <optional>
#include <string>

#include "core/chat/message.h"
#include "core/json.h"
#include "core/recording/manifest.h"
#include "core/records/feed.h"
#include "core/records/item.h"
#include "core/records/page.h"
#include "core/records/preferences.h"
#include "core/records/search.h"
#include "core/records/source.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

using Reader = std::function<std::optional<std::string>(std::string_view)>;

// Builds a reader that goes from text to T and back to text. T needs a static from_json and a
// to_json; nullopt means the input was refused.
template <class T>
Reader text_reader() {
  return [](std::string_view in) -> std::optional<std::string> {
    auto r = T::from_json(in);
    if (!r) return std::nullopt;
    return r->to_json();
  };
}

// A reader of a parsed value, run on a borrowed and on an owned copy; the
// two must agree.
template <class F>
Reader value_reader(F read) {
  // The functor is captured by value because the returned reader outlives this call.
  return [read](std::string_view in) -> std::optional<std::string> {
    auto v = json::parse(in);
    if (!v) return std::nullopt;
    // The cast passes a const lvalue, while the copy below is passed as an rvalue; the forwarding
    // lambdas in the list keep that difference, so both ways of reading are run.
    auto borrowed = read(static_cast<const json::Value&>(*v));
    json::Value copy = *v;
    auto owned = read(std::move(copy));
    // This must come before the texts are compared: it ensures that owned holds a record whenever
    // borrowed does.
    FUZZ_CHECK(borrowed.has_value() == owned.has_value());
    if (!borrowed) return std::nullopt;
    std::string text = borrowed->to_json();
    FUZZ_CHECK(text == owned->to_json());
    return text;
  };
}

// Built on first use and kept for the run. The position in the list is what the first byte
// selects, so inserting or reordering entries changes which reader an existing input reaches.
const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      value_reader([](auto&& v) { return records::FeedRecord::deserialize(std::forward<decltype(v)>(v)); }),
      value_reader([](auto&& v) { return records::Highlight::from_feed(std::forward<decltype(v)>(v)); }),
      value_reader([](auto&& v) { return records::Bookmark::from_feed(std::forward<decltype(v)>(v)); }),
      value_reader([](auto&& v) { return records::Chat::from_feed(std::forward<decltype(v)>(v)); }),
      text_reader<records::Item>(),
      text_reader<records::ItemDetails>(),
      text_reader<records::Anchor>(),
      text_reader<records::FileRef>(),
      text_reader<records::Source>(),
      text_reader<records::Reading>(),
      text_reader<records::Point>(),
      text_reader<records::Stroke>(),
      text_reader<records::FocusPassage>(),
      text_reader<records::PhotoPage>(),
      text_reader<records::PhotoText>(),
      text_reader<records::Transcript>(),
      text_reader<chat::Message>(),
      text_reader<recording::Manifest>(),
      [](std::string_view in) -> std::optional<std::string> {
        auto v = json::parse(in);
        if (!v) return std::nullopt;
        // All three readers run on the same value, but only the single hit is written back; the
        // other two results are dropped.
        auto hit = records::SearchHit::from_value(*v);
        auto hits = records::search_hits_from_value(*v);
        auto text = records::ItemText::from_value(*v);
        return hit ? std::optional(hit->to_json()) : std::nullopt;
      },
      [](std::string_view in) -> std::optional<std::string> {
        auto messages = chat::messages_from_json(in);
        if (!messages) return std::nullopt;
        return chat::messages_to_json(*messages);
      },
  };
  return all;
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  // Without a first byte there is no reader to choose, and size - 1 would wrap around. A single
  // byte gives an empty document.
  if (size == 0) return 0;
  // With 20 readers, a first byte of 23 gives index 3, the Chat reader.
  const Reader& read = readers()[data[0] % readers().size()];
  std::optional<std::string> written = read(fuzz::text(data + 1, size - 1));
  if (!written) return 0;
  // The second text is compared with the first, not with the input, whose spacing may differ from
  // what to_json writes.
  std::optional<std::string> again = read(*written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *written);
  return 0;
}
