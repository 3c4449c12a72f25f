#pragma once
// Properties that several targets check.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/scripture/model.h"
#include "fuzz/fuzz.h"

namespace tolvane::fuzz {

// Writing the translation and reading it back gives the same verses.
void expect_round_trip(const model::Translation& t);

// Imports `path` (and peeks at it first, as the import sheet does); a
// translation that comes out must survive the round trip.
void import_and_check(const std::filesystem::path& path);
// The same for the bytes written to a file of this name in the scratch folder.
void import_file_and_check(std::string_view file_name, const std::uint8_t* data, std::size_t size);

// A value as the sync backend's answers arrive: no float that could have
// been an integer, nothing non-finite.
void expect_backend_floats(const json::Value& v);

// A stream fed the input in two pieces, cut where its first byte says,
// then finished, gives `whole`: what the reader gives for it at once.
template <class Stream>
void expect_same_in_two_pieces(Stream& stream, const std::uint8_t* data, std::size_t size, std::string_view whole) {
  const std::string_view in = text(data, size);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  std::string pieces = stream.feed(in.substr(0, cut));
  pieces += stream.feed(in.substr(cut));
  pieces += stream.finish();
  FUZZ_CHECK(pieces == whole);
}

}  // namespace tolvane::fuzz
