#pragma once
// What the ask loop reports while a question runs, in the order things
// happen: answer text as it streams, the start of thinking, a lookup about
// to run, and what a lookup read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/records/item.h"
#include "core/scripture/reference.h"

namespace tolvane::assistant {

// A library item read with read_item; `from` is where within its recording
// the reading began.
struct SourceItem {
  std::string item;
  std::string title;
  records::ItemKind kind = records::ItemKind::Note;
  std::optional<std::uint64_t> from;
  bool operator==(const SourceItem&) const = default;
};

// A passage read with get_passage.
struct SourcePassage {
  reference::Reference reference;
  bool operator==(const SourcePassage&) const = default;
};

struct Source {
  using Item = SourceItem;
  using Passage = SourcePassage;
  std::variant<Item, Passage> value;

  // What a successful call of the named tool read, if anything.
  static std::optional<Source> of(std::string_view tool, const json::Ordered& result);

  bool operator==(const Source&) const = default;
};

struct Event {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Thinking {
    bool operator==(const Thinking&) const = default;
  };
  struct Tool {
    std::string label;
    bool operator==(const Tool&) const = default;
  };
  struct Read {
    Source source;
    bool operator==(const Read&) const = default;
  };
  std::variant<Text, Thinking, Tool, Read> value;

  bool operator==(const Event&) const = default;
};

using EventSink = std::function<void(const Event&)>;

}  // namespace tolvane::assistant
