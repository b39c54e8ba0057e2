// The DOS end-of-file mark: editors of DOS and some of Windows end a text file with one
// Ctrl-Z (0x1A) after its last line. Such marks, after the last line end, are no line of the
// text but its end; a 0x1A anywhere else is a byte of the text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelan::cassette {

inline constexpr std::uint8_t kEndMark = 0x1A;

// A text going by in pieces, with the 0x1A bytes that follow a line end (CR or LF) held back
// until what comes after them shows whether they end the text: when more text follows they
// are passed on before it, as they stood; at the end they are the text's end, and go.
class EndMarks {
 public:
  // Of `data`, the first bytes to pass on now (the result); the 0x1A bytes at its end that
  // follow a line end are held back. `release`: how many 0x1A bytes held from before are
  // to be passed on first, before those bytes.
  std::size_t take(const std::uint8_t* data, std::size_t size, std::uint64_t& release);
  // The 0x1A bytes held back: at the end, those after the last line end.
  std::uint64_t held() const { return held_; }

 private:
  std::uint64_t held_ = 0;
  bool after_line_end_ = false;  // the last byte passed on ends a line
};

// `count` 0x1A bytes, a piece of at most kEndMarkPiece at a time, for passing on held marks.
inline constexpr std::size_t kEndMarkPiece = 256;
const std::uint8_t* end_mark_piece();

}  // namespace morvelan::cassette
