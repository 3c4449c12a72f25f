#pragma once
// Whole files read from outside (the data folder, a file the user chose)
// with a limit on what is kept: past it a short error, never a huge
// allocation.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace tolvane::files {

inline constexpr std::uint64_t MiB = 1024 * 1024;
// What one file of our own in the data folder (a manifest, a transcript,
// online.json's neighbours) may hold.
inline constexpr std::uint64_t DATA_FILE_CAP = 16 * MiB;

// "16 MiB" for whole mebibytes, else "{} bytes".
std::string size_text(std::uint64_t bytes);

// "{file} is larger than {limit}", the file by its name.
Error too_large(const std::filesystem::path& path, std::uint64_t limit);

// The whole file when it holds at most `limit` bytes; checked against its
// size first and again while reading, so a file that grows meanwhile is
// refused too. A file that cannot be opened or read fails with the
// system's message.
Result<std::string> read(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace tolvane::files
