/*
 * Packs a driver's program binary behind a tag, a format word and a length, and unpacks it only if
 * all of these fit the file.
 */
#include "app/ui/program_cache.h"

namespace tolvane::ui {
namespace {

constexpr std::string_view TAG = "tolvane gl program 1\n";
constexpr std::size_t HEADER = TAG.size() + 8;

// Lowest byte first whatever the machine's order: 0x0102 is stored as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(std::string_view in) {
  std::uint32_t v = 0;
  // Through unsigned char, so a byte of 0x80 or more does not extend its sign over the higher
  // bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

}  // namespace

std::string encode_program(std::uint32_t format, std::string_view binary) {
  std::string out(TAG);
  put_u32(out, format);
  put_u32(out, static_cast<std::uint32_t>(binary.size()));
  out.append(binary);
  return out;
}

std::optional<KeptProgram> decode_program(std::string_view file) {
  if (file.size() < HEADER || !file.starts_with(TAG)) return std::nullopt;
  const std::uint32_t format = get_u32(file.substr(TAG.size()));
  const std::uint32_t length = get_u32(file.substr(TAG.size() + 4));
  // The first check keeps this subtraction from wrapping; a cut or lengthened file fails the
  // equality.
  if (length == 0 || length > MAX_PROGRAM_BYTES || file.size() - HEADER != length) return std::nullopt;
  return KeptProgram{format, file.substr(HEADER)};
}

}  // namespace tolvane::ui
