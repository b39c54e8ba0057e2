// The scans that the encoder and the listing checker make over every byte of a text, kept
// apart so that the plain loop and the wide one can be checked against each other.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvelan::cassette {

// The ways through a text, plainest first: byte by byte, sixteen bytes at a time (SSE2,
// where the compiler may use it everywhere), thirty-two at a time where the processor has
// AVX2 (the ASCII copy only; the rest as SSE2). Every kernel gives the same result; the
// fastest there is, is used.
enum class ScanKernel { bytes, sse2, avx2 };
ScanKernel best_scan_kernel();

// The line ends of a run of text: each CR, and each LF not right after a CR.
struct LineEndCount {
  std::uint64_t ends = 0;
  bool after_cr = false;  // the byte before the next one is a CR
};

// Copies the longest run of ASCII (bytes below 0x80) at the start of `text` into `out` and
// returns its length. The run's line ends are added to `count`, whose `after_cr` then
// describes the run's last byte (unchanged when the run is empty).
std::size_t copy_ascii_run(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                           LineEndCount& count);
std::size_t copy_ascii_run(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                           LineEndCount& count, ScanKernel kernel);

// The number of bytes at the start of `text` before the first CR, LF or TAB (all of them
// when there is none): the stretch of a listing's line that needs no look, since a quote
// only matters once a TAB is found. Inline, as the checker calls it on every line.
inline std::size_t plain_line_bytes(const std::uint8_t* text, std::size_t size, ScanKernel kernel);
inline std::size_t plain_line_bytes(const std::uint8_t* text, std::size_t size) {
  return plain_line_bytes(text, size, best_scan_kernel());
}

namespace scan_detail {

inline bool needs_look(std::uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == '\t';
}

#if defined(__SSE2__)
// The marks of the sixteen bytes at `at` that need a look, one bit each.
inline unsigned look_marks(const std::uint8_t* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
  return static_cast<unsigned>(_mm_movemask_epi8(found));
}
#endif

}  // namespace scan_detail

inline std::size_t plain_line_bytes(const std::uint8_t* text, std::size_t size, ScanKernel kernel) {
  std::size_t at = 0;
#if defined(__SSE2__)
  // Thirty-two bytes a step: most lines take one or two.
  if (kernel != ScanKernel::bytes) {
    for (; size - at >= 32; at += 32) {
      const unsigned marks =
          scan_detail::look_marks(text + at) | (scan_detail::look_marks(text + at + 16) << 16);
      if (marks != 0) return at + static_cast<std::size_t>(__builtin_ctz(marks));
    }
    if (size - at >= 16) {
      const unsigned marks = scan_detail::look_marks(text + at);
      if (marks != 0) return at + static_cast<std::size_t>(__builtin_ctz(marks));
      at += 16;
    }
  }
#else
  (void)kernel;
#endif
  while (at < size && !scan_detail::needs_look(text[at])) ++at;
  return at;
}

}  // namespace morvelan::cassette
