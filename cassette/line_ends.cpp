#include "cassette/line_ends.h"

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

}  // namespace

std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last) {
  std::size_t written = 0;
  int before = last;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = text[i];
    // Every byte is stored; only an LF after a CR leaves the count where it was, so that the
    // next byte goes over it.
    out[written] = byte == kLf ? kCr : byte;
    written += static_cast<std::size_t>(byte != kLf || before != kCr);
    before = byte;
  }
  last = before;
  return written;
}

}  // namespace morvelan::cassette
