#pragma once
// The window's OpenGL program as the driver compiled it, kept in the data
// folder's cache between runs: building it from source costs a software
// renderer several milliseconds of every start. The file is a tag, the
// driver's binary format word, the length and the driver's bytes; the
// driver checks that the bytes are its own and refuses them otherwise, and
// the program is then built from source and kept again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/files.h"

namespace tolvane::ui {

// Far above what a driver writes for two small shaders (a few kilobytes).
inline constexpr std::size_t MAX_PROGRAM_BYTES = 1 * files::MiB;

struct KeptProgram {
  std::uint32_t format = 0;
  std::string_view binary;  // into the file's bytes
};

std::string encode_program(std::uint32_t format, std::string_view binary);
// None for anything but a whole file of ours within the limit.
std::optional<KeptProgram> decode_program(std::string_view file);

}  // namespace tolvane::ui
