/*
 * Builds framed cassette blocks from payloads, and works out their checksums, their length bytes
 * and the size of a whole image. write_block and frame_header_block both go through frame_block,
 * which picks the code compiled for the family and lays the fields down in tape order. The public
 * checksum functions share their helpers with the framing, so a checksum computed alone equals the
 * one inside a block. Nothing is kept between calls, and no function checks the size of a buffer
 * it is given.
 */
#include "cassette/block_format.h"

#include <cstring>

namespace morvelan::cassette {

HeaderRecord HeaderRecord::make(std::string_view base_name, std::string_view extension,
                                std::uint8_t type, std::uint8_t mode) {
  HeaderRecord record;
  // Blanks go in first, so put() only has to overwrite the characters it has and the padding is
  // already there. The type and modes then replace the last three blanks.
  record.bytes.fill(' ');
  record.bytes[11] = type;
  record.bytes[12] = mode;
  record.bytes[13] = mode;
  const auto put = [&record](std::string_view text, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < text.size(); ++i) {
      auto c = static_cast<std::uint8_t>(text[i]);
      // Works on the byte value and not through toupper(), so the locale has no say and bytes from
      // 0x80 up pass unchanged.
      if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 0x20);
      record.bytes[at + i] = c;
    }
  };
  put(base_name, 0, 8);
  put(extension, 8, 3);
  return record;
}

// Reads exactly 14 bytes from `payload`, which must hold that many; the contents are taken as they
// are, without upper-casing or checks.
HeaderRecord HeaderRecord::from_bytes(const std::uint8_t* payload) {
  HeaderRecord record;
  std::memcpy(record.bytes.data(), payload, kSize);
  return record;
}

namespace {

// The sum of the payload's bytes (only its low byte counts, so they may be summed in any
// width).
unsigned sum_payload(const std::uint8_t* payload, std::size_t size) {
  // Summed in a byte: the compiler adds 16 or 32 of them at once.
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + payload[i]);
  return sum;
}

// The checksum of a block whose payload sums to `sum`.
std::uint8_t checksum_of_sum(Family family, BlockKind kind, std::uint8_t length, unsigned sum) {
  // A sum whose low byte is 0 gives 0x100, which the cast turns into 0x00. For "abc" the sum is
  // 0x126, so the checksum is 0x100 - 0x26 = 0xDA.
  if (family == Family::mo) return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return static_cast<std::uint8_t>((static_cast<unsigned>(kind) + length + sum) & 0xFF);
}

}  // namespace

std::uint8_t block_checksum(const std::uint8_t* payload, std::size_t size) {
  return block_checksum(Family::mo, BlockKind::data, payload, size);
}

std::uint8_t block_checksum(Family family, BlockKind kind, const std::uint8_t* payload,
                            std::size_t size) {
  return checksum_of_sum(family, kind, length_byte(family, size), sum_payload(payload, size));
}

std::uint8_t length_byte(Family family, std::size_t size) {
  // An MO payload of 254 bytes gives 256 and so a length byte of 0x00; 255 bytes give 0x01.
  return static_cast<std::uint8_t>((family == Family::mo ? size + 2 : size) & 0xFF);
}

namespace {

// One family's framing, its fixed parts known when compiled: the leader is a few stores.
template <Family family>
std::size_t frame_block_of(BlockKind kind, const std::uint8_t* payload, std::size_t size,
                           std::uint8_t* out) {
  constexpr const Framing& framing = framing_of(family);
  std::memset(out, framing.leader_byte, framing.leader_size);
  std::size_t at = framing.leader_size;
  out[at++] = framing.sync_mark[0];
  out[at++] = framing.sync_mark[1];
  out[at++] = static_cast<std::uint8_t>(kind);
  const std::uint8_t length = length_byte(family, size);
  out[at++] = length;
  // An end block may come with a null payload, which memcpy must not be given even for zero bytes.
  if (size != 0) std::memcpy(out + at, payload, size);
  at += size;
  out[at++] = checksum_of_sum(family, kind, length, sum_payload(payload, size));
  return at;
}

}  // namespace

std::size_t frame_block(BlockKind kind, const std::uint8_t* payload, std::size_t size,
                        std::uint8_t* out, Family family) {
  return family == Family::mo ? frame_block_of<Family::mo>(kind, payload, size, out)
                              : frame_block_of<Family::to>(kind, payload, size, out);
}

std::size_t frame_header_block(const HeaderRecord& record, std::uint8_t* out, Family family) {
  // Sized for the larger TO payload and zeroed, so the bytes after the 14-byte record are the TO
  // padding; an MO header takes just the first 14.
  std::uint8_t payload[kToFraming.header_payload] = {};
  std::memcpy(payload, record.bytes.data(), HeaderRecord::kSize);
  return frame_block(BlockKind::header, payload, framing_of(family).header_payload, out, family);
}

bool write_block(ByteSink& output, BlockKind kind, const std::uint8_t* payload, std::size_t size,
                 Family family) {
  std::uint8_t block[kMaxBlockSize];
  const std::size_t length = frame_block(kind, payload, size, block, family);
  return output.write(block, length);
}

std::uint64_t image_size(std::uint64_t content_size, Family family) {
  const Framing& framing = framing_of(family);
  // A content that fills its last block exactly leaves a rest of 0 and adds no short block. For
  // 255 MO bytes: header 35, one full block 275, a rest of 1 in 22, end block 21, in all 353.
  const std::uint64_t rest = content_size % framing.data_payload;
  return (framing.overhead() + framing.header_payload) +
         (framing.overhead() + framing.data_payload) * (content_size / framing.data_payload) +
         (rest != 0 ? framing.overhead() + rest : 0) + framing.overhead();
}

}  // namespace morvelan::cassette
