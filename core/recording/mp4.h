#pragma once
// The M4A file the library uploads: one AAC-LC track (mono, 16 kHz, 1,024
// samples a packet) with an edit list that hides the encoder's priming and
// a roll-recovery group, then every packet back to back in one `mdat`.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "core/error.h"

namespace tolvane::recording::mp4 {

// Packets per `stco` chunk.
inline constexpr std::uint32_t CHUNK_PACKETS = 64;

// The `moov` box for `sizes` packets whose first byte sits at
// `first_offset`; its length does not depend on the offset.
std::string moov(std::uint32_t priming, std::uint64_t limit, std::span<const std::uint32_t> sizes,
                 std::uint32_t first_offset);

// The next bytes of the packets, in order; an empty span ends them.
using PacketReader = std::function<Result<std::span<const std::uint8_t>>()>;

// Writes the whole file at `out`'s position; does not flush. `limit` is the
// longest presentation in samples.
Result<void> write_m4a(std::FILE* out, std::uint32_t priming, std::uint64_t limit,
                       std::span<const std::uint32_t> sizes, const PacketReader& packets);

}  // namespace tolvane::recording::mp4
