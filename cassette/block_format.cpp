#include "cassette/block_format.h"

#include <cstring>

#include "cassette/locations.h"

namespace morvelan::cassette {

HeaderRecord HeaderRecord::make(std::string_view base_name, std::string_view extension) {
  HeaderRecord record;
  record.bytes.fill(' ');
  record.bytes[11] = kBasicProgram;
  record.bytes[12] = kAsciiMode;
  record.bytes[13] = kAsciiMode;
  const auto put = [&record](std::string_view text, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < width && i < text.size(); ++i) {
      auto c = static_cast<std::uint8_t>(text[i]);
      if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 0x20);
      record.bytes[at + i] = c;
    }
  };
  put(base_name, 0, 8);
  put(extension, 8, 3);
  return record;
}

std::uint8_t block_checksum(const std::uint8_t* payload, std::size_t size) {
  // Summed in a wide accumulator so that the loop vectorises; only the low byte counts.
  unsigned sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += payload[i];
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

std::size_t frame_block(BlockKind kind, const std::uint8_t* payload, std::size_t size,
                        std::uint8_t* out) {
  std::memset(out, kLeaderByte, kLeaderSize);
  std::size_t at = kLeaderSize;
  out[at++] = kSyncMark[0];
  out[at++] = kSyncMark[1];
  out[at++] = static_cast<std::uint8_t>(kind);
  out[at++] = static_cast<std::uint8_t>((size + 2) & 0xFF);
  if (size != 0) std::memcpy(out + at, payload, size);
  at += size;
  out[at++] = block_checksum(payload, size);
  return at;
}

void write_block(platform::ByteSink& output, BlockKind kind, const std::uint8_t* payload,
                 std::size_t size) {
  std::uint8_t block[kMaxBlockSize];
  const std::size_t length = frame_block(kind, payload, size, block);
  platform::require(output.write(block, length), location::write_block(kind));
}

std::uint64_t image_size(std::uint64_t content_size) {
  const std::uint64_t rest = content_size % kMaxPayload;
  return (kBlockOverhead + HeaderRecord::kSize) +
         (kBlockOverhead + kMaxPayload) * (content_size / kMaxPayload) +
         (rest != 0 ? kBlockOverhead + rest : 0) + kBlockOverhead;
}

}  // namespace morvelan::cassette
