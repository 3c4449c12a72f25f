// The assistant's tool calls: the model chooses the tool's name (the first
// line) and its JSON input (the rest). Every call answers with a value or
// one line of error for the model; none may crash.
#include <memory>

#include "core/chat/tools.h"
#include "core/json_tree.h"
#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

// A library with nothing in it, so the library tools run their argument
// checks and their empty answers.
class EmptyLibrary : public chat::UserLibrary {
 public:
  Result<Hits> search(const json::Ordered&) override { return Hits{{}, false}; }
  Result<std::optional<records::ItemText>> read(const json::Ordered&) override { return std::nullopt; }
  Result<std::pair<std::uint64_t, std::uint64_t>> counts(std::optional<books::ChapterIdx>) override {
    return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  }
  Result<std::vector<std::pair<std::string, std::uint64_t>>> sources() override {
    return std::vector<std::pair<std::string, std::uint64_t>>{};
  }
};

const chat::Tools& tools() {
  static const chat::Tools t = [] {
    chat::Tools out;
    out.translation = std::make_shared<const model::Translation>(
        format::decode(bundled::translation_bytes("bsb").value()).value());
    out.library = std::make_shared<EmptyLibrary>();
    out.church = "Grace Church";
    return out;
  }();
  return t;
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  const std::string_view in = fuzz::text(data, size);
  const std::size_t nl = in.find('\n');
  if (nl == std::string_view::npos) return 0;
  auto input = json::parse(in.substr(nl + 1));
  if (!input) return 0;
  auto r = tools().run(in.substr(0, nl), json::to_ordered(*input));
  if (r) FUZZ_CHECK(!r->is_null());
  return 0;
}
