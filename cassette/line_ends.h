// The line ends of a text made the ones that the machines' BASIC reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelan::cassette {

// Line ends made ones that the machine's BASIC reads: a LF directly after a CR is dropped
// (CR LF becomes CR) and any other LF becomes CR; every other byte is copied. `last` is the
// byte before `text` (-1 at the start of a text) and becomes the last byte of `text`.
// Writes at most `size` bytes, but may store up to 32 bytes past them: `out` needs room for
// `size` + kLineEndSlack bytes. Returns the number of bytes written.
constexpr std::size_t kLineEndSlack = 32;
std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last);

// The ways convert_line_ends can go through a text, plainest first: byte by byte, sixteen
// bytes at a time with a byte shuffle (SSSE3), thirty-two at a time (AVX2). Every kernel
// gives the same bytes; the fastest that the processor has is used.
enum class LineEndKernel { bytes, ssse3, avx2 };
LineEndKernel best_line_end_kernel();
std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last, LineEndKernel kernel);

}  // namespace morvelan::cassette
