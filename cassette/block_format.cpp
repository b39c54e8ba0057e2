#include "cassette/block_format.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvelan::cassette {

HeaderRecord HeaderRecord::make(std::string_view base_name, std::string_view extension,
                                std::uint8_t type, std::uint8_t mode) {
  HeaderRecord record;
  record.bytes.fill(' ');
  record.bytes[11] = type;
  record.bytes[12] = mode;
  record.bytes[13] = mode;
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

HeaderRecord HeaderRecord::from_bytes(const std::uint8_t* payload) {
  HeaderRecord record;
  std::memcpy(record.bytes.data(), payload, kSize);
  return record;
}

namespace {

// The sum of the payload's bytes (only its low byte counts, so they may be summed in any
// width), copying them to `copy` on the way when it is given: framing reads each payload
// byte once.
unsigned sum_payload(const std::uint8_t* payload, std::size_t size, std::uint8_t* copy) {
  std::size_t i = 0;
  unsigned sum = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the sum of absolute differences with zero adds them up.
  if (size >= 16) {
    __m128i wide = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload + i));
      if (copy != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i), bytes);
      wide = _mm_add_epi64(wide, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    if (i < size) {
      // The last sixteen bytes, with those already summed masked out.
      alignas(16) static constexpr std::uint8_t kKeep[32] = {
          0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
          0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload + size - 16));
      if (copy != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + size - 16), last);
      const __m128i tail = _mm_and_si128(
          last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + (size - i))));
      wide = _mm_add_epi64(wide, _mm_sad_epu8(tail, _mm_setzero_si128()));
      i = size;
    }
    sum = static_cast<unsigned>(_mm_cvtsi128_si32(wide) + _mm_extract_epi16(wide, 4));
  }
#endif
  for (; i < size; ++i) {
    sum += payload[i];
    if (copy != nullptr) copy[i] = payload[i];
  }
  return sum;
}

// The checksum of a block whose payload sums to `sum`.
std::uint8_t checksum_of_sum(Family family, BlockKind kind, std::uint8_t length, unsigned sum) {
  if (family == Family::mo) return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return static_cast<std::uint8_t>((static_cast<unsigned>(kind) + length + sum) & 0xFF);
}

}  // namespace

std::uint8_t block_checksum(const std::uint8_t* payload, std::size_t size) {
  return block_checksum(Family::mo, BlockKind::data, payload, size);
}

std::uint8_t block_checksum(Family family, BlockKind kind, const std::uint8_t* payload,
                            std::size_t size) {
  return checksum_of_sum(family, kind, length_byte(family, size),
                         sum_payload(payload, size, nullptr));
}

std::uint8_t length_byte(Family family, std::size_t size) {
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
  const unsigned sum = sum_payload(payload, size, out + at);
  at += size;
  out[at++] = checksum_of_sum(family, kind, length, sum);
  return at;
}

}  // namespace

std::size_t frame_block(BlockKind kind, const std::uint8_t* payload, std::size_t size,
                        std::uint8_t* out, Family family) {
  return family == Family::mo ? frame_block_of<Family::mo>(kind, payload, size, out)
                              : frame_block_of<Family::to>(kind, payload, size, out);
}

std::size_t frame_header_block(const HeaderRecord& record, std::uint8_t* out, Family family) {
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
  const std::uint64_t rest = content_size % framing.data_payload;
  return (framing.overhead() + framing.header_payload) +
         (framing.overhead() + framing.data_payload) * (content_size / framing.data_payload) +
         (rest != 0 ? framing.overhead() + rest : 0) + framing.overhead();
}

}  // namespace morvelan::cassette
