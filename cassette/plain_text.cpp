#include "cassette/plain_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kSequenceStart = 0x16;

bool plain(std::uint8_t byte) {
  return byte < 0x80 && byte != kSequenceStart;
}

// One byte, `text.taken` and the rest moved on.
void one_byte(std::uint8_t byte, std::uint8_t* out, PlainText& text) {
  const bool cr = byte == kCr;
  const bool lf = byte == kLf;
  if (cr || (lf && !text.place_after_cr)) ++text.line_ends;
  if (cr || lf) {
    text.ended = true;
    text.since_end = 0;
  } else {
    ++text.since_end;
  }
  text.place_after_cr = cr;
  ++text.taken;
  if (lf && text.out_after_cr) {
    text.out_after_cr = false;
    return;
  }
  text.out_after_cr = cr;
  out[text.written++] = cr ? kLf : byte;
}

void start(PlainText& text) {
  text.taken = 0;
  text.written = 0;
  text.line_ends = 0;
  text.ended = false;
  text.since_end = 0;
}

}  // namespace

void plain_to_lf_bytewise(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                          PlainText& text) {
  start(text);
  while (text.taken < size && plain(in[text.taken])) one_byte(in[text.taken], out, text);
}

#if defined(__SSE2__)
namespace {

// How many bits of a byte are set.
struct BitCounts {
  std::uint8_t of[256];
  constexpr BitCounts() : of() {
    for (unsigned i = 0; i < 256; ++i) of[i] = static_cast<std::uint8_t>((i & 1) + of[i / 2]);
  }
};
constexpr BitCounts kBitCounts;

}  // namespace
#endif

void plain_to_lf(const std::uint8_t* in, std::size_t size, std::uint8_t* out, PlainText& text,
                 std::size_t past) {
  start(text);
  std::size_t i = 0;
#if defined(__SSE2__)
  // The state in locals: `out` may alias anything, so that the compiler would otherwise
  // store and load `text` around every store to it.
  std::size_t written = 0;
  std::uint64_t line_ends = 0;
  std::size_t last_break = 0;  // just past the last CR or LF taken; 0 for none
  unsigned out_carry = text.out_after_cr ? 1u : 0u;
  unsigned place_carry = text.place_after_cr ? 1u : 0u;
  const __m128i cr_byte = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf_byte = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i start_byte = _mm_set1_epi8(static_cast<char>(kSequenceStart));
  // Each CR made LF.
  const auto converted = [cr_byte, lf_byte](__m128i v) {
    const __m128i cr = _mm_cmpeq_epi8(v, cr_byte);
    return _mm_or_si128(_mm_andnot_si128(cr, v), _mm_and_si128(cr, lf_byte));
  };
  // Sixteen bytes at a time, and the last few the same way when the bytes after them may be
  // read; `count` of the sixteen at `at` are taken, `room` bytes from `at` may be read. Each
  // CR becomes an LF in one store; the LF of a CR LF goes by storing again, over it, the
  // bytes after it (byte by byte when there are two, or too few bytes after it). One loop
  // and no helper: the state stays in registers, which stores through `out` could reach if
  // its address were taken.
  for (;;) {
    unsigned count = 16;
    if (i + 16 > size) {
      if (i == size || size - i + past < 32) break;
      count = static_cast<unsigned>(size - i);
    }
    const std::uint8_t* const at = in + i;
    const std::size_t room = size - i + past;
    const unsigned valid = 0xFFFFu >> (16 - count);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto stops =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, start_byte))));
    if ((stops & valid) != 0) break;
    const unsigned cr_mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_byte))) & valid;
    const unsigned lf_mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_byte))) & valid;
    // The column counts from the last CR or LF, even the LF of a CR LF.
    const unsigned breaks = cr_mask | lf_mask;
    last_break =
        breaks != 0 ? i + 32 - static_cast<std::size_t>(__builtin_clz(breaks)) : last_break;
    // The line ends: each CR, and each LF that does not follow a CR. Without branches:
    // where they fall is as random as the text.
    const unsigned ends = cr_mask | (lf_mask & ~((cr_mask << 1) | place_carry));
    line_ends += kBitCounts.of[ends & 0xFF] + kBitCounts.of[ends >> 8];
    const unsigned dropped = lf_mask & ((cr_mask << 1) | out_carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), converted(v));
    const auto first = static_cast<std::size_t>(__builtin_ctz(dropped | 0x10000u));
    if ((dropped & (dropped - 1)) == 0 && first + 17 <= room) {
      // None (stored again past the group, where the next store lands) or one.
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + written + first),
          converted(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + first + 1))));
      written += count - (dropped != 0 ? 1 : 0);
    } else if (dropped == 0) {
      written += count;
    } else {
      bool after_cr = out_carry != 0;
      for (unsigned k = 0; k < count; ++k) {
        const std::uint8_t byte = at[k];
        if (byte == kLf && after_cr) {
          after_cr = false;
          continue;
        }
        after_cr = byte == kCr;
        out[written++] = after_cr ? kLf : byte;
      }
    }
    out_carry = (cr_mask >> (count - 1)) & 1;
    place_carry = out_carry;
    i += count;
  }
  const bool ended = last_break != 0;
  const std::uint64_t since_end = i - last_break;
  text.line_ends = line_ends;
  text.written = written;
  text.since_end = since_end;
  text.ended = ended;
  text.out_after_cr = out_carry != 0;
  text.place_after_cr = place_carry != 0;
#endif
  text.taken = i;
  // What a group could not take, byte by byte up to the first byte that is not plain.
  PlainText rest = text;
  while (rest.taken < size && plain(in[rest.taken])) one_byte(in[rest.taken], out, rest);
  text = rest;
}

}  // namespace morvelan::cassette
