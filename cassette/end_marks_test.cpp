/*
 * Feeds texts to EndMarks piece by piece and checks which 0x1A bytes come out as text and which
 * stay held. `pass` plays the caller: `take` says how many earlier marks to release and how many
 * bytes of the piece go on now, and the marks still held after the last piece are the dropped
 * ones.
 */
#include "cassette/end_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

// The text passed on, piece by piece, and the marks held at the end.
struct Passed {
  std::string text;
  std::uint64_t dropped;
};

Passed pass(const std::vector<std::string>& pieces) {
  EndMarks marks;
  Passed passed{"", 0};
  for (const std::string& piece : pieces) {
    std::uint64_t release = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());
    const std::size_t now = marks.take(data, piece.size(), release);
    // Released marks come from earlier pieces, so they go out before this piece's own bytes: two
    // marks held after "10 A" LF must reappear ahead of "20 B".
    passed.text.append(release, '\x1a');
    passed.text.append(piece, 0, now);
  }
  passed.dropped = marks.held();
  return passed;
}

TEST(EndMarks, MarksAfterTheLastLineEndAreTheEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string text;
    std::uint64_t dropped;
  };
  // Literals are cut after \x1a where a digit or a letter A to F follows, because a hex escape
  // would take those characters in as well.
  const Case cases[] = {
      {"one mark after the last CR LF", {"10 A\r\n\x1a"}, "10 A\r\n", 1},
      {"marks after a CR", {"10 A\r\x1a\x1a"}, "10 A\r", 2},
      {"after an LF, across pieces", {"10 A\n", "\x1a", "\x1a\x1a"}, "10 A\n", 3},
      {"a mark ending a line's text is kept", {"10 A\x1a"}, "10 A\x1a", 0},
      {"a mark inside a line is kept",
       {"10 \x1a", "A\n"},
       "10 \x1a"
       "A\n",
       0},
      {"marks after a line end, then text",
       {"10 A\n\x1a", "\x1a", "20 B\n"},
       "10 A\n\x1a\x1a"
       "20 B\n",
       0},
      {"marks then text in one piece",
       {"10 A\n\x1a"
        "20 B\n\x1a"},
       "10 A\n\x1a"
       "20 B\n",
       1},
      {"a text of marks only is kept", {"\x1a\x1a"}, "\x1a\x1a", 0},
      {"no mark", {"10 A\r\n"}, "10 A\r\n", 0},
      {"nothing", {}, "", 0},
  };
  for (const Case& c : cases) {
    const Passed passed = pass(c.pieces);
    EXPECT_EQ(passed.text, c.text) << c.what;
    EXPECT_EQ(passed.dropped, c.dropped) << c.what;
  }
}

TEST(EndMarks, ThePieceOfMarksHoldsOnlyMarks) {
  const std::uint8_t* piece = end_mark_piece();
  for (std::size_t i = 0; i < kEndMarkPiece; ++i) EXPECT_EQ(piece[i], kEndMark);
}

}  // namespace
}  // namespace morvelan::cassette
