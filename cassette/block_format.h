// The block format of a cassette image (".k7").
//
// A block is a leader of sixteen 0x01 bytes, the sync mark 0x3C 0x5A, the block kind, a
// length byte ((payload + 2) mod 256), 0 to 254 payload bytes and a checksum that brings
// the payload's sum to 0 modulo 256. An image is a header block, data blocks of 254 bytes
// with possibly a shorter last one, and an end block, with nothing before, between or
// after them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace morvelan::cassette {

enum class BlockKind : std::uint8_t { header = 0x00, data = 0x01, end = 0xFF };

constexpr std::size_t kLeaderSize = 16;
constexpr std::uint8_t kLeaderByte = 0x01;
constexpr std::uint8_t kSyncMark[2] = {0x3C, 0x5A};
constexpr std::size_t kMaxPayload = 254;
// Leader, sync mark, kind, length byte and checksum.
constexpr std::size_t kBlockOverhead = kLeaderSize + 2 + 1 + 1 + 1;
constexpr std::size_t kMaxBlockSize = kBlockOverhead + kMaxPayload;

// The header block's payload: name (8), extension (3), file type, file mode twice.
struct HeaderRecord {
  static constexpr std::size_t kSize = 14;
  static constexpr std::uint8_t kBasicProgram = 0x00;
  static constexpr std::uint8_t kAsciiMode = 0xFF;

  std::array<std::uint8_t, kSize> bytes;

  // Upper-cases a to z only, cuts the base name to 8 and the extension to 3 bytes and pads
  // both with blanks.
  static HeaderRecord make(std::string_view base_name, std::string_view extension);
};

// The byte that brings the sum of the payload to 0 modulo 256.
std::uint8_t block_checksum(const std::uint8_t* payload, std::size_t size);

// Frames one block of at most 254 payload bytes into `out` (room for kMaxBlockSize bytes)
// and returns its size.
std::size_t frame_block(BlockKind kind, const std::uint8_t* payload, std::size_t size,
                        std::uint8_t* out);

// Appends one framed block to the output. A write that fails ends the run with the failure
// report.
void write_block(platform::ByteSink& output, BlockKind kind, const std::uint8_t* payload,
                 std::size_t size);

// The size of the image of a content of `content_size` bytes.
std::uint64_t image_size(std::uint64_t content_size);

}  // namespace morvelan::cassette
