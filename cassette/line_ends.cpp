#include "cassette/line_ends.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MORVELAN_PACKED_LINE_ENDS 1

// For each pattern of eight bytes to keep (bit i set: keep byte i), the shuffle that moves
// the kept bytes to the front, and how many there are.
struct PackTable {
  std::uint8_t shuffle[256][8];
  std::uint8_t count[256];
};

constexpr PackTable make_pack_table() {
  PackTable table{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    unsigned kept = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((keep >> i) & 1u) table.shuffle[keep][kept++] = static_cast<std::uint8_t>(i);
    }
    table.count[keep] = static_cast<std::uint8_t>(kept);
  }
  return table;
}

constexpr PackTable kPackTable = make_pack_table();

// Sixteen bytes at a time and without a branch on the text: the LFs that follow a CR are
// packed out with a byte shuffle, the others replaced by CR. The byte before `from` must
// be in the text; `from` stops fewer than sixteen bytes before the end. Stores reach at most
// eight bytes past what they write.
__attribute__((target("ssse3"))) void pack_line_ends(const std::uint8_t*& from,
                                                     const std::uint8_t* end, std::uint8_t*& out) {
  const std::uint8_t* at = from;
  std::uint8_t* to = out;
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i high_half = _mm_set1_epi8(8);
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i is_lf = _mm_cmpeq_epi8(bytes, lf);
    const __m128i after_cr = _mm_cmpeq_epi8(before, cr);
    const __m128i lone_lf = _mm_andnot_si128(after_cr, is_lf);
    const __m128i converted =
        _mm_or_si128(_mm_andnot_si128(lone_lf, bytes), _mm_and_si128(lone_lf, cr));
    const unsigned keep =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(is_lf, after_cr))) & 0xFFFFu;
    const unsigned low = keep & 0xFFu;
    const unsigned high = keep >> 8;
    const __m128i shuffle = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffle[low])),
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffle[high])),
                     high_half));
    const __m128i packed = _mm_shuffle_epi8(converted, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
    to += kPackTable.count[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_unpackhi_epi64(packed, packed));
    to += kPackTable.count[high];
    at += 16;
  }
  from = at;
  out = to;
}

// Stores the bytes of `bytes` that `keep` marks, in order, and returns the end of them.
__attribute__((target("avx2,popcnt"))) inline std::uint8_t* pack_sixteen(__m128i bytes,
                                                                         unsigned keep,
                                                                         std::uint8_t* to) {
  const unsigned low = keep & 0xFFu;
  const unsigned high = keep >> 8;
  const __m128i shuffle = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffle[low])),
      _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffle[high])),
                   _mm_set1_epi8(8)));
  const __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  to += __builtin_popcount(low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_unpackhi_epi64(packed, packed));
  return to + __builtin_popcount(high);
}

// The same thirty-two bytes at a time, where the processor has AVX2.
__attribute__((target("avx2,popcnt"))) void pack_line_ends_wide(const std::uint8_t*& from,
                                                                const std::uint8_t* end,
                                                                std::uint8_t*& out) {
  const std::uint8_t* at = from;
  std::uint8_t* to = out;
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  while (end - at >= 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i is_lf = _mm256_cmpeq_epi8(bytes, lf);
    const __m256i after_cr = _mm256_cmpeq_epi8(before, cr);
    const __m256i converted = _mm256_blendv_epi8(bytes, cr, _mm256_andnot_si256(after_cr, is_lf));
    const unsigned keep =
        ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(is_lf, after_cr)));
    to = pack_sixteen(_mm256_castsi256_si128(converted), keep & 0xFFFFu, to);
    to = pack_sixteen(_mm256_extracti128_si256(converted, 1), keep >> 16, to);
    at += 32;
  }
  from = at;
  out = to;
}

#endif

}  // namespace

LineEndKernel best_line_end_kernel() {
#if defined(MORVELAN_PACKED_LINE_ENDS)
  static const LineEndKernel best =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? LineEndKernel::avx2
      : __builtin_cpu_supports("ssse3")                                  ? LineEndKernel::ssse3
                                                                         : LineEndKernel::bytes;
  return best;
#else
  return LineEndKernel::bytes;
#endif
}

std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last) {
  return convert_line_ends(text, size, out, last, best_line_end_kernel());
}

std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last, LineEndKernel kernel) {
  const std::uint8_t* at = text;
  const std::uint8_t* const end = text + size;
  std::uint8_t* to = out;
  int before = last;
  const auto convert_one = [&to, &before](std::uint8_t byte) {
    if (byte != kLf) {
      *to++ = byte;
    } else if (before != kCr) {
      *to++ = kCr;
    }
    before = byte;
  };
#if defined(MORVELAN_PACKED_LINE_ENDS)
  if (size > 16 && kernel != LineEndKernel::bytes) {
    // The first byte by itself, so that the byte before each window is in the text.
    convert_one(*at++);
    if (kernel == LineEndKernel::avx2) pack_line_ends_wide(at, end, to);
    pack_line_ends(at, end, to);
    before = at[-1];
  }
#else
  (void)kernel;
#endif
  while (at < end) convert_one(*at++);
  if (size != 0) last = end[-1];
  return static_cast<std::size_t>(to - out);
}

}  // namespace morvelan::cassette
