#include "cassette/block_format.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::uint8_t checksum_of_sum(unsigned sum) {
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

}  // namespace

std::uint8_t block_checksum(const std::uint8_t* payload, std::size_t size) {
  return checksum_of_sum(sum_payload(payload, size, nullptr));
}

std::size_t frame_block(BlockKind kind, const std::uint8_t* payload, std::size_t size,
                        std::uint8_t* out) {
  std::memset(out, kLeaderByte, kLeaderSize);
  std::size_t at = kLeaderSize;
  out[at++] = kSyncMark[0];
  out[at++] = kSyncMark[1];
  out[at++] = static_cast<std::uint8_t>(kind);
  out[at++] = static_cast<std::uint8_t>((size + 2) & 0xFF);
  const unsigned sum = sum_payload(payload, size, out + at);
  at += size;
  out[at++] = checksum_of_sum(sum);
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
