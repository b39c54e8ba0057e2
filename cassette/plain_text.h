// The common case of extracting text, in one pass: a run of plain machine text (every byte
// below 0x80 and none 0x16, so that it decodes to itself) with its line ends made LF, and
// the line ends counted for the decoder's place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cassette/text_scan.h"

namespace morvelan::cassette {

struct PlainText {
  // Kept from one call to the next.
  bool out_after_cr = false;    // the last byte converted was a CR: an LF next is its pair
  bool place_after_cr = false;  // the same, for counting lines (the decoder's own state)

  // What a call did.
  std::size_t taken = 0;        // bytes read: up to the first that is not plain
  std::size_t written = 0;      // bytes written
  std::uint64_t line_ends = 0;  // CR, LF and CR LF each one, as the decoder counts them
  bool ended = false;           // a CR or LF among the bytes taken
  std::uint64_t since_end = 0;  // bytes taken after the last CR or LF (all of them if none)
};

// The room `out` needs for `size` bytes: the wide stores may write a little past the end.
constexpr std::size_t plain_to_lf_room(std::size_t size) {
  return size + 144;  // two stores of 64 bytes from the last byte, and more
}

// Takes the plain bytes at the start of `in` (up to `size`), each CR written as LF and the
// LF of a CR LF dropped, into `out`; `text` says what it did. `past`: how many bytes after
// `in + size` may be read, though never taken (64 lets the last bytes go the widest way).
void plain_to_lf(const std::uint8_t* in, std::size_t size, std::uint8_t* out, PlainText& text,
                 std::size_t past = 0);
// The same with a given kernel (the fastest the processor has, above), so that tests check
// each one; ScanKernel::bytes is plain_to_lf_bytewise.
void plain_to_lf(const std::uint8_t* in, std::size_t size, std::uint8_t* out, PlainText& text,
                 std::size_t past, ScanKernel kernel);

// The same a byte at a time: what plain_to_lf must give.
void plain_to_lf_bytewise(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                          PlainText& text);

}  // namespace morvelan::cassette
