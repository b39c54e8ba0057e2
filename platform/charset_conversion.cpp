// The parts of the charset conversions that are the same on every system.
#include <cstdint>

#include "platform/charset_conversion.h"

namespace morvelan::platform {
namespace {

// The length of the UTF-8 character that `lead` starts (1 for a byte that starts none, so
// that it is passed on alone).
unsigned utf8_length(std::uint8_t lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

std::size_t Utf8ToCharset::convert(const std::uint8_t* text, std::size_t size, std::uint8_t* out) {
  std::size_t written = 0;
  std::size_t at = 0;
  // First the character that the last chunk cut.
  while (pending_needed_ != 0 && at < size) {
    if ((text[at] & 0xC0) != 0x80) {  // not expected of the decoder's text
      out[written++] = '?';
      ++replaced_;
      pending_size_ = pending_needed_ = 0;
      break;
    }
    pending_[pending_size_++] = text[at++];
    if (--pending_needed_ == 0) {
      written += convert_whole(pending_, pending_size_, out + written);
      pending_size_ = 0;
    }
  }
  if (at == size) return written;
  // Then the whole characters, and the start of one cut at the end kept for the next chunk.
  std::size_t end = size;
  for (std::size_t back = 1; back <= 3 && back <= size - at; ++back) {
    const std::uint8_t byte = text[size - back];
    if ((byte & 0xC0) == 0x80) continue;
    if (byte >= 0xC0 && utf8_length(byte) > back) end = size - back;
    break;
  }
  written += convert_whole(text + at, end - at, out + written);
  if (end != size) {
    pending_size_ = static_cast<unsigned>(size - end);
    for (unsigned i = 0; i < pending_size_; ++i) pending_[i] = text[end + i];
    pending_needed_ = utf8_length(pending_[0]) - pending_size_;
  }
  return written;
}

std::size_t Utf8ToCharset::finish(std::uint8_t* out) {
  if (pending_size_ == 0) return 0;
  pending_size_ = pending_needed_ = 0;
  ++replaced_;
  out[0] = '?';
  return 1;
}

}  // namespace morvelan::platform
