// The sum of a run of bytes, as fast as the processor allows: the reader checks each block's
// checksum, a byte sum, and a tape is nearly all payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelan::cassette {

// The sum of `size` bytes, modulo 2^32 (only its low byte matters to a checksum).
std::uint32_t byte_sum(const std::uint8_t* bytes, std::size_t size);

// byte_sum's fastest kernel on this processor, for a loop that sums block after block
// without asking each time.
using ByteSumKernel = std::uint32_t (*)(const std::uint8_t* bytes, std::size_t size);
ByteSumKernel fastest_byte_sum();

// Copies `size` bytes to `to` and gives their sum, in one pass: the reader's way with the
// payloads it joins.
using ByteCopySumKernel = std::uint32_t (*)(const std::uint8_t* bytes, std::size_t size,
                                            std::uint8_t* to);
ByteCopySumKernel fastest_byte_copy_sum();
std::uint32_t plain_byte_copy_sum(const std::uint8_t* bytes, std::size_t size, std::uint8_t* to);

// The same, a byte at a time: what byte_sum must give.
std::uint32_t plain_byte_sum(const std::uint8_t* bytes, std::size_t size);

}  // namespace morvelan::cassette
