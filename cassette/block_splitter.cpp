#include "cassette/block_splitter.h"

#include <cstring>

namespace morvelan::cassette {

BlockSplitter::BlockSplitter(Family family, BlockConsumer& consumer)
    : family_(family), framing_(framing_of(family)), consumer_(consumer) {}

std::size_t BlockSplitter::block_size(const std::uint8_t* block, std::size_t filled) {
  const std::size_t kind_at = framing_.leader_size + 2;
  const std::size_t checked = filled < kind_at + 1 ? filled : kind_at + 1;
  for (std::size_t i = 0; i < checked; ++i) {
    bool fits = false;
    if (i < framing_.leader_size) {
      fits = block[i] == framing_.leader_byte;
    } else if (i < kind_at) {
      fits = block[i] == framing_.sync_mark[i - framing_.leader_size];
    } else {
      fits = block[i] == static_cast<std::uint8_t>(BlockKind::header) ||
             block[i] == static_cast<std::uint8_t>(BlockKind::data) ||
             block[i] == static_cast<std::uint8_t>(BlockKind::end);
    }
    if (!fits) {
      malformed_ = true;
      return 0;
    }
  }
  if (filled <= kind_at + 1) return 0;
  const std::uint8_t length = block[kind_at + 1];
  // The inverse of length_byte.
  const std::size_t payload =
      family_ == Family::mo ? static_cast<std::uint8_t>(length - 2) : length;
  // An MO length byte 0x01 announces 255 bytes, one more than this library puts in a block:
  // a block copied from a tape keeps its size.
  if (payload > kMaxLengthPayload) {
    malformed_ = true;
    return 0;
  }
  return framing_.overhead() + payload;
}

bool BlockSplitter::hand_on(const std::uint8_t* block, std::size_t size) {
  if (!consumer_.take_block(block, size)) {
    refused_ = true;
    return false;
  }
  ++blocks_;
  return true;
}

bool BlockSplitter::write(const std::uint8_t* data, std::size_t size) {
  if (malformed_ || refused_) return false;
  while (size > 0) {
    if (filled_ == 0) {
      // Whole blocks are handed on where they stand, never copied.
      const std::size_t whole = block_size(data, size);
      if (malformed_) return false;
      if (whole != 0 && whole <= size) {
        if (!hand_on(data, whole)) return false;
        data += whole;
        size -= whole;
        continue;
      }
    }
    // The start of a block, or the rest of one: gather it.
    std::size_t want = block_size(pending_, filled_);
    if (malformed_) return false;
    if (want == 0) want = framing_.leader_size + 4;  // up to the length byte
    // An MO header block arriving as 10 and 25 bytes is gathered as 10, then 10 up to the length
    // byte, then the 15 that complete its 35.
    const std::size_t take = want - filled_ < size ? want - filled_ : size;
    std::memcpy(pending_ + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    const std::size_t whole = block_size(pending_, filled_);
    if (malformed_) return false;
    if (whole != 0 && filled_ == whole) {
      // Emptied before the call, so the next block starts afresh; the bytes themselves stay in
      // place while the consumer reads them.
      filled_ = 0;
      if (!hand_on(pending_, whole)) return false;
    }
  }
  // Success may leave part of a block pending, so it doesn't mean that the stream ended on a block
  // boundary.
  return true;
}

}  // namespace morvelan::cassette
