#include "cassette/text_scan.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define MORVELAN_WIDE_SCANS 1
#endif

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// Byte by byte, from `at`: the plain loop, and the end of the wide ones.
std::size_t copy_ascii_bytes(const std::uint8_t* text, std::size_t at, std::size_t size,
                             std::uint8_t* out, LineEndCount& count) {
  std::uint64_t ends = count.ends;
  bool after_cr = count.after_cr;
  for (; at < size && text[at] < 0x80; ++at) {
    const std::uint8_t byte = text[at];
    out[at] = byte;
    ends += static_cast<unsigned>(byte == kCr) | static_cast<unsigned>(byte == kLf && !after_cr);
    after_cr = byte == kCr;
  }
  count.ends = ends;
  count.after_cr = after_cr;
  return at;
}

// Byte by byte: the plain kernel, and the last bytes of the wide ones.
void look_marks_bytes(const std::uint8_t* text, std::size_t size, std::uint64_t* marks) {
  for (std::size_t word = 0; word * 64 < size; ++word) {
    std::uint64_t bits = 0;
    const std::size_t end = size - word * 64 < 64 ? size - word * 64 : 64;
    for (std::size_t i = 0; i < end; ++i) {
      bits |= static_cast<std::uint64_t>(needs_look(text[word * 64 + i])) << i;
    }
    marks[word] = bits;
  }
}

#if defined(MORVELAN_WIDE_SCANS)

// Sixteen bytes at a time while none is from 0x80 up. The line ends are marked in the bytes
// of a counter (0xFF, that is -1, where a byte ends a line: subtracting adds one), whose
// bytes are summed before any could pass 255. The byte before each window is read from the
// text, so the first byte goes by itself.
std::size_t copy_ascii_sse2(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                            LineEndCount& count) {
  if (size < 17) return copy_ascii_bytes(text, 0, size, out, count);
  if (copy_ascii_bytes(text, 0, 1, out, count) == 0) return 0;
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t ends = 0;
  std::size_t at = 1;
  while (size - at >= 16) {
    __m128i marks = zero;
    for (unsigned windows = 0; windows < 255 && size - at >= 16; ++windows) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at - 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
      const __m128i line_end =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, cr),
                       _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(bytes, lf)));
      marks = _mm_sub_epi8(marks, line_end);
      at += 16;
    }
    const __m128i sums = _mm_sad_epu8(marks, zero);
    ends += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    if (size - at >= 16 &&
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at))) != 0) {
      break;
    }
  }
  count.ends += ends;
  count.after_cr = text[at - 1] == kCr;
  return copy_ascii_bytes(text, at, size, out, count);
}

// Sixty-four bytes a word; the last bytes, short of a word, one by one.
void look_marks_sse2(const std::uint8_t* text, std::size_t size, std::uint64_t* marks) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  std::size_t at = 0;
  for (; size - at >= 64; at += 64) {
    std::uint64_t bits = 0;
    for (unsigned part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 16 * part));
      const __m128i found =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                       _mm_cmpeq_epi8(bytes, tab));
      bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found)))
              << (16 * part);
    }
    marks[at / 64] = bits;
  }
  if (at < size) look_marks_bytes(text + at, size - at, marks + at / 64);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define MORVELAN_AVX2_SCANS 1

// The same thirty-two bytes at a time, where the processor has AVX2; the last few go
// through the sixteen-byte loop.
__attribute__((target("avx2"))) std::size_t copy_ascii_avx2(const std::uint8_t* text,
                                                            std::size_t size, std::uint8_t* out,
                                                            LineEndCount& count) {
  if (size < 33) return copy_ascii_sse2(text, size, out, count);
  if (copy_ascii_bytes(text, 0, 1, out, count) == 0) return 0;
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t ends = 0;
  std::size_t at = 1;
  bool high = false;
  while (!high && size - at >= 32) {
    __m256i marks = zero;
    for (unsigned windows = 0; windows < 255 && size - at >= 32; ++windows) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
      if (_mm256_movemask_epi8(bytes) != 0) {
        high = true;
        break;
      }
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at - 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), bytes);
      const __m256i line_end = _mm256_or_si256(
          _mm256_cmpeq_epi8(bytes, cr),
          _mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(bytes, lf)));
      marks = _mm256_sub_epi8(marks, line_end);
      at += 32;
    }
    const __m256i sums = _mm256_sad_epu8(marks, zero);
    ends += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
  }
  count.ends += ends;
  count.after_cr = text[at - 1] == kCr;
  return at + copy_ascii_sse2(text + at, size - at, out + at, count);
}

// Thirty-two bytes a step. CR, LF and TAB are the only bytes equal to the entry of this
// table that their low four bits pick: each other entry's own low bits differ from its
// place's, and a byte from 0x80 up picks zero.
__attribute__((target("avx2"))) void look_marks_avx2(const std::uint8_t* text, std::size_t size,
                                                     std::uint64_t* marks) {
  const __m256i table =
      _mm256_setr_epi8(1, 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,  //
                       1, 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0);
  std::size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32));
    const __m256i first_found = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, first), first);
    const __m256i second_found = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, second), second);
    marks[at / 64] =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(first_found))) |
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(second_found)))
            << 32;
  }
  if (at < size) look_marks_bytes(text + at, size - at, marks + at / 64);
}
#endif

#endif

}  // namespace

ScanKernel best_scan_kernel() {
#if defined(MORVELAN_AVX2_SCANS)
  // The AVX2 kernels also count bits in one instruction (POPCNT), as every such processor
  // does; asked for all the same, as a virtual machine may hide it.
  static const ScanKernel best = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
                                     ? ScanKernel::avx2
                                     : ScanKernel::sse2;
  return best;
#elif defined(__SSE2__)
  return ScanKernel::sse2;
#else
  return ScanKernel::bytes;
#endif
}

std::size_t copy_ascii_run(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                           LineEndCount& count) {
  return copy_ascii_run(text, size, out, count, best_scan_kernel());
}

std::size_t copy_ascii_run(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                           LineEndCount& count, ScanKernel kernel) {
#if defined(MORVELAN_WIDE_SCANS)
#if defined(MORVELAN_AVX2_SCANS)
  if (kernel == ScanKernel::avx2) return copy_ascii_avx2(text, size, out, count);
#endif
  if (kernel != ScanKernel::bytes) return copy_ascii_sse2(text, size, out, count);
#else
  (void)kernel;
#endif
  return copy_ascii_bytes(text, 0, size, out, count);
}

void look_marks(const std::uint8_t* text, std::size_t size, std::uint64_t* marks,
                ScanKernel kernel) {
#if defined(MORVELAN_WIDE_SCANS)
#if defined(MORVELAN_AVX2_SCANS)
  if (kernel == ScanKernel::avx2) return look_marks_avx2(text, size, marks);
#endif
  if (kernel != ScanKernel::bytes) return look_marks_sse2(text, size, marks);
#else
  (void)kernel;
#endif
  look_marks_bytes(text, size, marks);
}

}  // namespace morvelan::cassette
