// The line ends of a text made the ones that the machines' BASIC reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelan::cassette {

// Line ends made ones that the machine's BASIC reads: a LF directly after a CR is dropped
// (CR LF becomes CR) and any other LF becomes CR; every other byte is copied. `last` is the
// byte before `text` (-1 at the start of a text) and becomes the last byte of `text`.
// Writes at most `size` bytes to `out` and returns their number.
std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last);

}  // namespace morvelan::cassette
