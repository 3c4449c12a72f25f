#pragma once
// The assistant's answer text: a little Markdown and citations between
// double braces ("{{John 3:16}}", "{{item a40671b1 12:30}}"). Pure text
// work, redone every frame by the panel, so every function is one pass.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/chat/message.h"
#include "core/scripture/books.h"
#include "core/scripture/reference.h"

namespace tolvane::chat {

struct TextSegment {
  std::string text;
  bool operator==(const TextSegment&) const = default;
};
struct VerseSegment {
  reference::Reference reference;
  bool operator==(const VerseSegment&) const = default;
};
// `uid` as written, possibly only the first characters of the real one.
struct ItemSegment {
  std::string uid;
  std::optional<std::uint32_t> page;
  std::optional<std::uint64_t> at_ms;
  bool operator==(const ItemSegment&) const = default;
};
struct SermonSegment {
  std::string uid;
  std::uint64_t at_ms = 0;
  bool operator==(const SermonSegment&) const = default;
};

struct Segment {
  using Text = TextSegment;
  using Verse = VerseSegment;
  using Item = ItemSegment;
  using Sermon = SermonSegment;
  std::variant<Text, Verse, Item, Sermon> value;

  const Text* text() const { return std::get_if<Text>(&value); }
  bool operator==(const Segment&) const = default;
};

struct Run {
  Segment segment;
  bool bold = false;
  bool italic = false;
  bool operator==(const Run&) const = default;
};

enum class BlockKind : std::uint8_t { Paragraph, Heading, Bullet, Numbered, Quote };

struct Block {
  BlockKind kind = BlockKind::Paragraph;
  std::uint32_t number = 0;  // the list number of a Numbered block, as written
  std::vector<Run> runs;
  bool operator==(const Block&) const = default;
};

using VerseRange = std::pair<books::VerseRef, books::VerseRef>;

std::vector<Block> blocks(std::string_view answer);
std::vector<Run> runs(std::string_view block_text);
std::vector<Segment> segments(std::string_view text);

// A reference whose book is written as one of its names, codes or aliases;
// a near miss the parser would still guess is refused.
std::optional<reference::Reference> exact_reference(std::string_view text);
// Leading ASCII digits, then the text up to the next digit, lower-cased,
// without "." and spaces: "1 Cor. 13:4" gives "1cor".
std::string book_key(std::string_view text);
std::optional<books::BookId> book_by_key(std::string_view key);

// Each block as plain text, markup dropped: a bullet as "- ", a numbered
// item as "N. ", every line of a quote after "> ", and each citation as
// `cite` writes it.
std::vector<std::string> plain_blocks(const std::vector<Block>& blocks,
                                      const std::function<std::string(const Segment&)>& cite);

// The prefix of a streaming answer that may be shown: an unfinished
// citation is held back.
std::string_view settled(std::string_view text);
// Within one chapter; none for chapter 0 or past the book's end.
std::optional<VerseRange> verse_range(const reference::Reference& reference);
// A conversation's title from its first question.
std::string title_for(std::string_view question);

}  // namespace tolvane::chat
