#include "cassette/plain_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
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

// The lanes of the wide loop: sixteen bytes (SSE2) or sixty-four (AVX2, two registers),
// each byte's test giving one bit of a mask.
struct Sse2Lanes {
  static constexpr unsigned kWidth = 16;
  using Mask = std::uint32_t;
  static constexpr Mask kAll = 0xFFFF;
  using Vector = __m128i;
  static Vector load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static void store(std::uint8_t* at, Vector v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
  }
  static Mask equal(Vector v, std::uint8_t byte) {
    return static_cast<Mask>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte)))));
  }
  // The bytes from 0x80 up, and 0x16.
  static Mask stops(Vector v) {
    return static_cast<Mask>(_mm_movemask_epi8(
        _mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kSequenceStart))))));
  }
  // SSE2 has no instruction for it: a table of bytes.
  static unsigned bits_set(Mask mask) {
    return kBitCounts.of[mask & 0xFF] + kBitCounts.of[(mask >> 8) & 0xFF] +
           kBitCounts.of[(mask >> 16) & 0xFF] + kBitCounts.of[mask >> 24];
  }
  // The place of the first set bit, and just past the last one (a mask with one set).
  static std::size_t first(Mask mask) { return static_cast<std::size_t>(__builtin_ctz(mask)); }
  static std::size_t end_of_last(Mask mask) {
    return 32 - static_cast<std::size_t>(__builtin_clz(mask));
  }
  // Each CR made LF: CR and LF differ in the bits of 7.
  static Vector converted(Vector v) {
    const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCr)));
    return _mm_xor_si128(v, _mm_and_si128(cr, _mm_set1_epi8(static_cast<char>(kCr ^ kLf))));
  }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVELAN_PLAIN_AVX2 1
// best_scan_kernel() takes AVX2 only with the bit count of one instruction.
#define MORVELAN_AVX2 __attribute__((target("avx2,popcnt")))
struct Avx2Lanes {
  static constexpr unsigned kWidth = 64;
  using Mask = std::uint64_t;
  static constexpr Mask kAll = ~Mask{0};
  struct Vector {
    __m256i low;
    __m256i high;
  };
  MORVELAN_AVX2 static Vector load(const std::uint8_t* at) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32))};
  }
  MORVELAN_AVX2 static void store(std::uint8_t* at, Vector v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), v.high);
  }
  MORVELAN_AVX2 static Mask bits(__m256i found_low, __m256i found_high) {
    return static_cast<Mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(found_low))) |
           static_cast<Mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(found_high))) << 32;
  }
  MORVELAN_AVX2 static Mask equal(Vector v, std::uint8_t byte) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
    return bits(_mm256_cmpeq_epi8(v.low, wanted), _mm256_cmpeq_epi8(v.high, wanted));
  }
  MORVELAN_AVX2 static Mask stops(Vector v) {
    const __m256i sequence = _mm256_set1_epi8(static_cast<char>(kSequenceStart));
    return bits(_mm256_or_si256(v.low, _mm256_cmpeq_epi8(v.low, sequence)),
                _mm256_or_si256(v.high, _mm256_cmpeq_epi8(v.high, sequence)));
  }
  MORVELAN_AVX2 static unsigned bits_set(Mask mask) {
    return static_cast<unsigned>(__builtin_popcountll(mask));
  }
  static std::size_t first(Mask mask) { return static_cast<std::size_t>(__builtin_ctzll(mask)); }
  static std::size_t end_of_last(Mask mask) {
    return 64 - static_cast<std::size_t>(__builtin_clzll(mask));
  }
  MORVELAN_AVX2 static __m256i converted(__m256i v) {
    const __m256i cr = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kCr)));
    return _mm256_xor_si256(v,
                            _mm256_and_si256(cr, _mm256_set1_epi8(static_cast<char>(kCr ^ kLf))));
  }
  MORVELAN_AVX2 static Vector converted(Vector v) { return {converted(v.low), converted(v.high)}; }
};
#endif

// Where the wide loops stand: what they have done so far, kept in locals while they run.
struct Run {
  std::size_t i = 0;
  std::size_t written = 0;
  std::uint64_t line_ends = 0;
  std::size_t last_break = 0;  // just past the last CR or LF taken; 0 for none
  std::uint32_t out_carry = 0;
  std::uint32_t place_carry = 0;
};

// Sixteen bytes at a time.
#define MORVELAN_GROUPS_NAME plain_groups_sse2
#define MORVELAN_GROUPS_LANES Sse2Lanes
#define MORVELAN_GROUPS_TARGET
#include "cassette/plain_text_groups.inc"
#undef MORVELAN_GROUPS_NAME
#undef MORVELAN_GROUPS_LANES
#undef MORVELAN_GROUPS_TARGET

#if defined(MORVELAN_PLAIN_AVX2)
// Sixty-four at a time, where the processor has the wide registers.
#define MORVELAN_GROUPS_NAME plain_groups_avx2
#define MORVELAN_GROUPS_LANES Avx2Lanes
#define MORVELAN_GROUPS_TARGET MORVELAN_AVX2
#include "cassette/plain_text_groups.inc"
#undef MORVELAN_GROUPS_NAME
#undef MORVELAN_GROUPS_LANES
#undef MORVELAN_GROUPS_TARGET
#endif

}  // namespace
#endif

void plain_to_lf(const std::uint8_t* in, std::size_t size, std::uint8_t* out, PlainText& text,
                 std::size_t past) {
  plain_to_lf(in, size, out, text, past, best_scan_kernel());
}

void plain_to_lf(const std::uint8_t* in, std::size_t size, std::uint8_t* out, PlainText& text,
                 std::size_t past, ScanKernel kernel) {
  start(text);
#if defined(__SSE2__)
  if (kernel != ScanKernel::bytes) {
    Run run;
    run.out_carry = text.out_after_cr ? 1u : 0u;
    run.place_carry = text.place_after_cr ? 1u : 0u;
#if defined(MORVELAN_PLAIN_AVX2)
    if (kernel == ScanKernel::avx2) plain_groups_avx2(in, size, out, run, past);
#endif
    // Sixteen at a time, and the end of what sixty-four at a time left.
    if (run.i < size) plain_groups_sse2(in, size, out, run, past);
    text.taken = run.i;
    text.written = run.written;
    text.line_ends = run.line_ends;
    text.since_end = run.i - run.last_break;
    text.ended = run.last_break != 0;
    text.out_after_cr = run.out_carry != 0;
    text.place_after_cr = run.place_carry != 0;
  }
#else
  (void)past;
  (void)kernel;
#endif
  // What a group could not take, byte by byte up to the first byte that is not plain.
  if (text.taken == size || !plain(in[text.taken])) return;
  PlainText rest = text;
  while (rest.taken < size && plain(in[rest.taken])) one_byte(in[rest.taken], out, rest);
  text = rest;
}

}  // namespace morvelan::cassette
