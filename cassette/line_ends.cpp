#include "cassette/line_ends.h"

#include <cstring>

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

}  // namespace

// The bytes between two LFs are copied as a run (memchr finds the LF, memcpy copies); only
// the LF itself is looked at.
std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last) {
  if (size == 0) return 0;
  std::size_t written = 0;
  std::size_t at = 0;
  int before = last;
  while (at < size) {
    const void* found = std::memchr(text + at, kLf, size - at);
    const std::size_t lf =
        found != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - text)
                         : size;
    if (lf > at) {
      std::memcpy(out + written, text + at, lf - at);
      written += lf - at;
      before = text[lf - 1];
    }
    if (lf == size) break;
    if (before != kCr) out[written++] = kCr;
    before = kLf;
    at = lf + 1;
  }
  last = text[size - 1];
  return written;
}

}  // namespace morvelan::cassette
