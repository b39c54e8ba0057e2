// A typed line made into the bytes the machine stores for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "basic/basic.h"
#include "cassette/listing_check.h"

namespace morvelan::basic {

// BASIC reads a typed line into a buffer of 255 bytes: a longer line is refused, as for a
// program stored as text (the same limit as the listing checks').
constexpr std::size_t kMaxTypedLine = cassette::kMaxLineBytes;
constexpr std::uint32_t kMaxLineNumber = cassette::kMaxLineNumber;
// The most bytes a line of kMaxTypedLine typed bytes is stored as: the colon stored before
// ' is the only byte ever added (ELSE, typed four bytes, is stored as two).
constexpr std::size_t kMaxTokenizedLine = kMaxTypedLine + 1;

enum class LineError {
  none,
  no_line_number,       // the line does not start with a number
  line_number_too_big,  // `value`: the number (saturated at UINT32_MAX)
  line_too_long,        // `value`: the line's length, each \xHH counted as one byte
};

struct TokenizedLine {
  LineError error = LineError::none;
  std::uint32_t value = 0;
  std::uint16_t number = 0;
  std::size_t size = 0;  // the bytes written, the line's number and final 00 not included
  // Nothing but a number: typed, it deletes the line instead of storing it.
  bool empty() const { return error == LineError::none && size == 0; }
};

// Tokenizes one line of a listing, in the machine's bytes and without its line end, into
// `out` (room for kMaxTokenizedLine bytes), as BASIC does when the line is typed:
//   - blanks before the number and blanks after it are skipped;
//   - a keyword is found in upper or lower case wherever a name may start: not right
//     after a letter (TOTAL is TO TAL, FORI=1TO3 holds TO); a keyword that does not start
//     with a letter (+, =, ', ...) is found everywhere; ? is PRINT;
//   - GOTO is GO TO (87 BB), GOSUB GO SUB; ELSE and ' are stored after a colon (3A 8F,
//     3A 8D);
//   - nothing is tokenized in strings, nor in the rest of the line after REM, ' and DATA;
//   - letters are made upper case but there; blanks, numbers and the rest stay as typed;
//   - a 0x16 sequence (an accented letter) is kept as it stands.
// The text \xHH (two hexadecimal digits) stands for the byte HH wherever it is, so that a
// listing holding escaped tokens that the BASIC lacks comes back byte for byte.
TokenizedLine tokenize_line(Basic basic, const std::uint8_t* text, std::size_t size,
                            std::uint8_t* out);

}  // namespace morvelan::basic
