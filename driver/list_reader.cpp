/*
 * Splits a byte source into lines through one buffer: peek refills it and shows the next byte
 * without taking it, and next_line takes bytes by advancing position_.
 */
#include "driver/list_reader.h"

namespace morvelan::driver {
namespace {

constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;
constexpr int kEndOfFile = 0x1A;

}  // namespace

ListReader::ListReader(cassette::ByteSource& source)
    : source_(source), buffer_(new std::uint8_t[kChunk]) {}

int ListReader::peek() {
  if (ended_) return -1;
  if (position_ == size_) {
    position_ = 0;
    size_ = 0;
    failed_ = !source_.read(buffer_.get(), kChunk, size_);
    if (failed_ || size_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  const int byte = buffer_[position_];
  if (byte == kEndOfFile) {
    ended_ = true;
    return -1;
  }
  return byte;
}

bool ListReader::next_line(std::string& line) {
  line.clear();
  if (peek() < 0) return false;
  bool after_lone_lf = false;
  for (;;) {
    const int byte = peek();
    if (byte < 0) return !failed_;
    ++position_;
    if (byte == kCr && !after_lone_lf) {
      // Peeking may refill the buffer, so a CR and its LF split across two reads still make one
      // line end.
      if (peek() == kLf) ++position_;
      return !failed_;
    }
    // True only right after a kept LF, so that "A\n\rB" stays one line.
    after_lone_lf = byte == kLf;
    if (byte != 0x00 && line.size() < kMaxLine) line.push_back(static_cast<char>(byte));
  }
}

}  // namespace morvelan::driver
