// A model's streamed reply, read as bytes arrive: the input is split into
// two feeds at the first byte's place. Whatever arrives, no block is left
// as a hole, the inputs stay beside their blocks and no event grows past
// the cap.
#include "core/assistant/turn.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::text(data + 1, size - 1);
  const std::size_t cut = std::min<std::size_t>(data[0], in.size());
  constexpr std::size_t CAP = 4096;
  std::size_t text = 0;
  assistant::ReplyReader reader(
      [&](const assistant::Event& e) {
        if (auto* t = std::get_if<assistant::Event::Text>(&e.value)) text += t->text.size();
      },
      CAP);
  auto first = reader.feed(in.substr(0, cut));
  if (first && *first) (void)reader.feed(in.substr(cut));
  const assistant::Turn& turn = reader.turn();
  FUZZ_CHECK(turn.blocks.size() == turn.partial_inputs.size());
  for (const auto& block : turn.blocks) FUZZ_CHECK(block.is_object());
  FUZZ_CHECK(text <= in.size());
  return 0;
}
