#include "cassette/end_marks.h"

#include <array>

namespace morvelan::cassette {
namespace {

bool ends_line(std::uint8_t byte) {
  return byte == 0x0D || byte == 0x0A;
}

}  // namespace

std::size_t EndMarks::take(const std::uint8_t* data, std::size_t size, std::uint64_t& release) {
  release = 0;
  std::size_t marks = 0;  // the 0x1A bytes at the end of `data`
  while (marks < size && data[size - 1 - marks] == kEndMark) ++marks;
  if (marks == size) {
    // Marks only: held on when they follow a line end or marks held already.
    if (held_ > 0 || after_line_end_) {
      held_ += size;
      return 0;
    }
    after_line_end_ = false;
    return size;
  }
  // Text follows what was held: that was no end.
  release = held_;
  held_ = 0;
  if (marks > 0 && ends_line(data[size - 1 - marks])) {
    held_ = marks;
    after_line_end_ = true;
    return size - marks;
  }
  after_line_end_ = ends_line(data[size - 1]);
  return size;
}

const std::uint8_t* end_mark_piece() {
  static const std::array<std::uint8_t, kEndMarkPiece> marks = [] {
    std::array<std::uint8_t, kEndMarkPiece> bytes{};
    bytes.fill(kEndMark);
    return bytes;
  }();
  return marks.data();
}

}  // namespace morvelan::cassette
