#pragma once
// Properties that several targets check.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/json.h"
#include "core/scripture/model.h"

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

}  // namespace tolvane::fuzz
