#include "cassette/byte_sum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MORVELAN_BYTE_SUM_AVX2 1
#endif

namespace morvelan::cassette {

std::uint32_t plain_byte_sum(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
  return sum;
}

std::uint32_t plain_byte_copy_sum(const std::uint8_t* bytes, std::size_t size, std::uint8_t* to) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    to[i] = bytes[i];
    sum += bytes[i];
  }
  return sum;
}

namespace {

#if defined(__SSE2__)
// Sixteen bytes at a time: the sum of absolute differences with zero adds eight bytes into a
// 64-bit lane. Two sums, so that the additions do not wait on each other. A run of sixteen
// or more ends with one load of its last sixteen, those summed already masked out. With
// kCopy, each load is stored to `to` as well (the last one over bytes copied already).
template <bool kCopy>
std::uint32_t sse2_sum_of(const std::uint8_t* bytes, std::size_t size, std::uint8_t* to) {
  if (size < 16) return kCopy ? plain_byte_copy_sum(bytes, size, to) : plain_byte_sum(bytes, size);
  alignas(16) static constexpr std::uint8_t kKeep[32] = {
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;
  __m128i b = zero;
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
    if (kCopy) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), x);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), y);
    }
    a = _mm_add_epi64(a, _mm_sad_epu8(x, zero));
    b = _mm_add_epi64(b, _mm_sad_epu8(y, zero));
  }
  if (i + 16 <= size) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    if (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), x);
    a = _mm_add_epi64(a, _mm_sad_epu8(x, zero));
    i += 16;
  }
  if (i < size) {
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + size - 16));
    if (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + size - 16), last);
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + (size - i)));
    b = _mm_add_epi64(b, _mm_sad_epu8(_mm_and_si128(last, keep), zero));
  }
  a = _mm_add_epi64(a, b);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(a)) +
         static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 8)));
}

std::uint32_t sse2_sum(const std::uint8_t* bytes, std::size_t size) {
  return sse2_sum_of<false>(bytes, size, nullptr);
}

std::uint32_t sse2_copy_sum(const std::uint8_t* bytes, std::size_t size, std::uint8_t* to) {
  return sse2_sum_of<true>(bytes, size, to);
}
#endif

#if defined(MORVELAN_BYTE_SUM_AVX2)
// Thirty-two bytes at a time, where the processor has the wide registers. A run of 32 or
// more ends with one load of its last 32 bytes, those summed already masked out, so that a
// block's payload (254 or 255 bytes) costs eight sums and no byte loop. With kCopy, each
// load is stored to `to` as well (the last one over bytes copied already).
template <bool kCopy>
__attribute__((target("avx2"))) std::uint32_t avx2_sum_of(const std::uint8_t* bytes,
                                                          std::size_t size, std::uint8_t* to) {
  if (size < 32) {
#if defined(__SSE2__)
    return sse2_sum_of<kCopy>(bytes, size, to);
#else
    return kCopy ? plain_byte_copy_sum(bytes, size, to) : plain_byte_sum(bytes, size);
#endif
  }
  alignas(32) static constexpr std::uint8_t kKeep[64] = {
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const __m256i zero = _mm256_setzero_si256();
  __m256i a = zero;
  __m256i b = zero;
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
    if (kCopy) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), x);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 32), y);
    }
    a = _mm256_add_epi64(a, _mm256_sad_epu8(x, zero));
    b = _mm256_add_epi64(b, _mm256_sad_epu8(y, zero));
  }
  if (i + 32 <= size) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    if (kCopy) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), x);
    a = _mm256_add_epi64(a, _mm256_sad_epu8(x, zero));
    i += 32;
  }
  if (i < size) {
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + size - 32));
    if (kCopy) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + size - 32), last);
    const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep + (size - i)));
    b = _mm256_add_epi64(b, _mm256_sad_epu8(_mm256_and_si256(last, keep), zero));
  }
  a = _mm256_add_epi64(a, b);
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
  return static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
}

std::uint32_t avx2_sum(const std::uint8_t* bytes, std::size_t size) {
  return avx2_sum_of<false>(bytes, size, nullptr);
}

std::uint32_t avx2_copy_sum(const std::uint8_t* bytes, std::size_t size, std::uint8_t* to) {
  return avx2_sum_of<true>(bytes, size, to);
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

}  // namespace

ByteSumKernel fastest_byte_sum() {
#if defined(MORVELAN_BYTE_SUM_AVX2)
  if (has_avx2()) return avx2_sum;
#endif
#if defined(__SSE2__)
  return sse2_sum;
#else
  return plain_byte_sum;
#endif
}

ByteCopySumKernel fastest_byte_copy_sum() {
#if defined(MORVELAN_BYTE_SUM_AVX2)
  if (has_avx2()) return avx2_copy_sum;
#endif
#if defined(__SSE2__)
  return sse2_copy_sum;
#else
  return plain_byte_copy_sum;
#endif
}

std::uint32_t byte_sum(const std::uint8_t* bytes, std::size_t size) {
  static const ByteSumKernel kernel = fastest_byte_sum();
  return kernel(bytes, size);
}

}  // namespace morvelan::cassette
