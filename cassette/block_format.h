// The block format of a cassette image (".k7"), for both families of machines.
//
// A block is a leader, a sync mark, the block kind, a length byte, the payload and a
// checksum. An image is a header block, data blocks (all full but possibly the last) and an
// end block, with nothing before, between or after them. The two families differ in every
// field but the kind:
//
//                      MO5, MO6                      TO7, TO7/70, TO8, TO9
//   leader             16 x 0x01                     10 x 0xFF
//   sync mark          3C 5A                         01 3C
//   length byte        (payload + 2) mod 256         payload
//   checksum           payload + checksum = 0        kind + length byte + payload
//   header payload     the 14-byte record            the record, then six 0x00
//   full data block    254 bytes                     255 bytes
//   end block          ... 3C 5A FF 02 00            ... 01 3C FF 00 FF
//
// The TO machines' ROMs need a leader of at least five or six bytes before every block; the
// machines write ten, and so does this library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cassette/byte_stream.h"
#include "cassette/machine.h"

namespace morvelan::cassette {

enum class BlockKind : std::uint8_t { header = 0x00, data = 0x01, end = 0xFF };

// The fixed parts of one family's blocks.
struct Framing {
  std::uint8_t leader_byte;
  std::size_t leader_size;
  std::uint8_t sync_mark[2];
  std::size_t data_payload;    // the payload of a full data block, the largest there is
  std::size_t header_payload;  // the header block's payload
  // Leader, sync mark, kind, length byte and checksum.
  constexpr std::size_t overhead() const { return leader_size + 2 + 1 + 1 + 1; }
};

constexpr Framing kMoFraming{0x01, 16, {0x3C, 0x5A}, 254, 14};
constexpr Framing kToFraming{0xFF, 10, {0x01, 0x3C}, 255, 20};

constexpr const Framing& framing_of(Family family) {
  return family == Family::mo ? kMoFraming : kToFraming;
}

// The MO framing, the interactive run's.
constexpr std::size_t kLeaderSize = kMoFraming.leader_size;
constexpr std::uint8_t kLeaderByte = kMoFraming.leader_byte;
constexpr std::size_t kMaxPayload = kMoFraming.data_payload;
constexpr std::size_t kBlockOverhead = kMoFraming.overhead();
// The most payload a length byte can announce: 255 (an MO length byte 0x01, a TO one 0xFF),
// one more than a full MO data block, in a block read from a tape.
constexpr std::size_t kMaxLengthPayload = 255;
// The largest framed block of either family: room for any block a tape may hold, framed
// again with its own payload (an MO block of 255 bytes, 276 in all). Every buffer that holds
// a framed block is this size.
constexpr std::size_t kMaxBlockSize =
    (kMoFraming.overhead() > kToFraming.overhead() ? kMoFraming.overhead()
                                                   : kToFraming.overhead()) +
    kMaxLengthPayload;
static_assert(kMoFraming.overhead() + kMaxLengthPayload == 276);

// The header block's payload: name (8), extension (3), file type, file mode twice.
struct HeaderRecord {
  static constexpr std::size_t kSize = 14;
  // File types.
  static constexpr std::uint8_t kBasicProgram = 0x00;
  static constexpr std::uint8_t kDataFile = 0x01;
  static constexpr std::uint8_t kMachineCode = 0x02;
  // File modes.
  static constexpr std::uint8_t kBinaryMode = 0x00;
  static constexpr std::uint8_t kAsciiMode = 0xFF;

  std::array<std::uint8_t, kSize> bytes;

  // Upper-cases a to z only, cuts the base name to 8 and the extension to 3 bytes and pads
  // both with blanks. This program writes a BASIC program stored as text.
  static HeaderRecord make(std::string_view base_name, std::string_view extension,
                           std::uint8_t type = kBasicProgram, std::uint8_t mode = kAsciiMode);
  // The record as it stands in a header block's first 14 bytes.
  static HeaderRecord from_bytes(const std::uint8_t* payload);

  std::string_view name() const { return field(0, 8); }
  std::string_view extension() const { return field(8, 3); }
  std::uint8_t type() const { return bytes[11]; }
  std::uint8_t mode() const { return bytes[12]; }

 private:
  std::string_view field(std::size_t at, std::size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data() + at), width};
  }
};

// The MO checksum: the byte that brings the sum of the payload to 0 modulo 256.
std::uint8_t block_checksum(const std::uint8_t* payload, std::size_t size);
// The checksum of a block of either family (the TO one sums the kind and length byte too).
std::uint8_t block_checksum(Family family, BlockKind kind, const std::uint8_t* payload,
                            std::size_t size);
// The length byte of a block of `size` payload bytes.
std::uint8_t length_byte(Family family, std::size_t size);

// Frames one block of at most kMaxLengthPayload payload bytes into `out` (room for
// kMaxBlockSize bytes) and returns its size.
std::size_t frame_block(BlockKind kind, const std::uint8_t* payload, std::size_t size,
                        std::uint8_t* out, Family family = Family::mo);
// Frames the header block of `record`: its payload is the family's header payload.
std::size_t frame_header_block(const HeaderRecord& record, std::uint8_t* out,
                               Family family = Family::mo);

// Appends one framed block to the output; false when the output refused it.
[[nodiscard]] bool write_block(ByteSink& output, BlockKind kind, const std::uint8_t* payload,
                               std::size_t size, Family family = Family::mo);

// The size of the image of a content of `content_size` bytes.
std::uint64_t image_size(std::uint64_t content_size, Family family = Family::mo);

}  // namespace morvelan::cassette
