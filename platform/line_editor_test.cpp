#include "platform/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelan::platform {
namespace {

using State = LineEditor::State;
using namespace std::string_literals;

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kDelete = "\x1b[3~";
// The DEL byte, which erases before the cursor like '\b'; kDelete is the sequence that erases
// under it.
const std::string kRubout = "\x7f";
// These characters take two, three and four bytes but count as one screen column each, so a single
// '\b' steps back over any of them.
const std::string kEacute = "\xc3\xa9";        // é
const std::string kEuro = "\xe2\x82\xac";      // €
const std::string kGrin = "\xf0\x9f\x98\x80";  // a character outside the BMP

// Rows are filled by position, so the order of the fields matters to every table, and a row that
// sets max_bytes or utf8 must spell out the fields before it.
struct EditCase {
  const char* name;
  std::vector<std::string> feeds;  // each one a separate call to feed()
  std::string line;
  // What all the feeds append together. It must match byte for byte, so a needless redraw fails a
  // row even if the screen would look right.
  std::string echo;
  State state = State::editing;
  std::size_t max_bytes = 255;
  bool utf8 = true;
};

void check(const EditCase& c) {
  // Failures of all rows are reported at the same lines below; the trace tells which row it was.
  SCOPED_TRACE(c.name);
  LineEditor editor(c.max_bytes, c.utf8);
  std::string echo;
  State returned = State::editing;
  // Only the last feed's result is kept. It must agree with state() even when an earlier feed
  // ended the editing and this one was ignored.
  for (const std::string& bytes : c.feeds) returned = editor.feed(bytes.data(), bytes.size(), echo);
  EXPECT_EQ(editor.line(), c.line);
  EXPECT_EQ(echo, c.echo);
  EXPECT_EQ(editor.state(), c.state);
  EXPECT_EQ(returned, c.state);
}

void check_all(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) check(c);
}

TEST(LineEditorTyping, InsertsPrintableKeysAndEchoesThem) {
  check_all({
      {"ascii", {"abc"}, "abc", "abc"},
      {"a two-byte character is one key", {"a" + kEacute}, "a" + kEacute, "a" + kEacute},
      {"a character split over three feeds", {"\xe2", "\x82", "\xac"}, kEuro, kEuro},
      {"a four-byte character", {kGrin}, kGrin, kGrin},
      {"without UTF-8 every high byte is a key",
       {"\xe9\x82\xff"},
       "\xe9\x82\xff",
       "\xe9\x82\xff",
       State::editing,
       255,
       false},
      {"bytes that cannot start a UTF-8 character are ignored",
       {"\x80"
        "a"
        "\xff"
        "\xc0\xaf"
        "b"},
       "ab",
       "ab"},
      {"a UTF-8 character cut short by another key is dropped",
       {"\xc3"
        "a"
        "\xa9"},
       "a",
       "a"},
      {"other control keys are ignored",
       {"a" + "\x01\x02\t\x0b\x1a\x1c"s + "\0"s + "b"},
       "ab",
       "ab"},
  });
}

// The limit counts bytes, not characters: 253 + 2 = 255 fits, 254 + 2 = 256 is refused whole, and
// a one-byte key can still fill the last place.
TEST(LineEditorTyping, RefusesAKeyThatWouldPassTheLimitWithTheBell) {
  const std::string x253(253, 'x');
  const std::string x254(254, 'x');
  check_all({
      {"ascii past the limit", {"abcd"}, "abc", "abc\a", State::editing, 3},
      {"nothing fits in an empty limit", {"a"}, "", "\a", State::editing, 0},
      {"a two-byte character fills the line exactly",
       {x253, kEacute},
       x253 + kEacute,
       x253 + kEacute},
      {"a two-byte character with one byte left is refused whole, a one-byte key still fits",
       {x254, kEacute, "z", "w"},
       x254 + "z",
       x254 + "\a" + "z" + "\a"},
      {"a four-byte character with three bytes left",
       {"ab", kGrin},
       "ab",
       "ab\a",
       State::editing,
       5},
      {"a refused key in the middle leaves the line and cursor alone",
       {"abc", kLeft, "X", kRubout},
       "ac",
       "abc\b\a\bc \b\b",
       State::editing,
       3},
  });
}

// Erasing at the end echoes "\b \b": step back, blank the column, step back again. In the middle
// the tail is redrawn first: "abc", Left, rubout adds '\b', then "c", a blank over the old last
// column and two backspaces.
TEST(LineEditorErasing, BackspaceRemovesTheCharacterBeforeTheCursor) {
  check_all({
      {"rubout at the end", {"abc" + kRubout}, "ab", "abc\b \b"},
      {"ctrl-h at the end", {"abc\b"}, "ab", "abc\b \b"},
      {"on an empty line nothing happens", {kRubout + "a"}, "a", "a"},
      {"a two-byte character goes whole", {"a" + kEacute, kRubout}, "a", "a" + kEacute + "\b \b"},
      {"a four-byte character goes whole", {"a" + kGrin + kRubout}, "a", "a" + kGrin + "\b \b"},
      {"without UTF-8 one byte goes",
       {kEacute, kRubout},
       "\xc3",
       kEacute + "\b \b",
       State::editing,
       255,
       false},
      {"in the middle the tail is redrawn", {"abc", kLeft, kRubout}, "ac", "abc\b\bc \b\b"},
      {"in the middle after a two-byte character",
       {"a" + kEacute + "b", kLeft, kRubout},
       "ab",
       "a" + kEacute + "b\b\bb \b\b"},
      {"at the start of the line nothing happens", {"ab", kHome, kRubout}, "ab", "ab\b\b"},
  });
}

// The cursor already stands on the character that goes, so the echo has no step back before the
// redraw: after Home, "abc" gives "bc", one blank and three backspaces.
TEST(LineEditorErasing, DeleteRemovesTheCharacterUnderTheCursor) {
  check_all({
      {"at the start", {"abc", kHome, kDelete}, "bc", "abc\b\b\bbc \b\b\b"},
      {"a two-byte character in the middle",
       {kEacute + "a", kHome, kDelete},
       "a",
       kEacute + "a\b\ba \b\b"},
      {"at the end nothing happens", {"abc", kDelete}, "abc", "abc"},
  });
}

TEST(LineEditorEnding, EnterTakesTheWholeLine) {
  check_all({
      {"by CR", {"ab\r"}, "ab", "ab\r\n", State::entered},
      {"by LF", {"ab\n"}, "ab", "ab\r\n", State::entered},
      {"on an empty line", {"\r"}, "", "\r\n", State::entered},
      {"with the cursor in the middle", {"ab", kLeft, "\r"}, "ab", "ab\b\r\n", State::entered},
      {"later bytes, in the same feed or the next, are ignored",
       {"a\rb", "c\r"},
       "a",
       "a\r\n",
       State::entered},
  });
}

// Unlike Enter, Ctrl-C adds no line end; it just moves past the tail. The line typed so far is
// kept.
TEST(LineEditorEnding, CtrlCInterruptsWithTheScreenCursorAfterTheText) {
  check_all({
      {"at the end nothing is echoed", {"ab\x03"}, "ab", "ab", State::interrupted},
      {"on an empty line", {"\x03"}, "", "", State::interrupted},
      {"in the middle the cursor moves over the tail",
       {"abc", kLeft, kLeft, "\x03"},
       "abc",
       "abc\b\bbc",
       State::interrupted},
      {"later bytes are ignored", {"a\x03", "b\r"}, "a", "a", State::interrupted},
  });
}

// Left is a plain '\b', while Right has to write the character it passes again. Inserting X into
// "abc" after two Lefts echoes "X", the tail "bc" and two backspaces.
TEST(LineEditorMoving, ArrowsMoveOverCharacters) {
  check_all({
      {"insert after left", {"abc", kLeft, kLeft, "X"}, "aXbc", "abc\b\bXbc\b\b"},
      {"right rewrites the character passed",
       {"abc", kHome, kRight, "X"},
       "aXbc",
       "abc\b\b\baXbc\b\b"},
      {"left at the start and right at the end do nothing",
       {"a", kLeft, kLeft, kRight, kRight, "b"},
       "ab",
       "a\bab"},
      {"two-byte characters count as one column",
       {kEacute + "a", kLeft, kLeft, "X"},
       "X" + kEacute + "a",
       kEacute + "a\b\bX" + kEacute + "a\b\b"},
      {"right passes a whole two-byte character",
       {kEacute + "a", kHome, kRight, "X"},
       kEacute + "Xa",
       kEacute + "a\b\b" + kEacute + "Xa\b"},
      {"application-mode arrows", {"ab", "\x1bOD", "X", "\x1bOC", "Y"}, "aXbY", "ab\bXb\bbY"},
      {"end after editing in the middle",
       {"abc", kHome, "X", kEnd, "Y"},
       "XabcY",
       "abc\b\b\bXabc\b\b\babcY"},
  });
}

TEST(LineEditorMoving, HomeAndEndFromEveryTerminal) {
  // The sequence is also the row's name, so a failure shows which of the forms broke.
  for (const char* home : {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"}) {
    check({home, {"abc", home, "X"}, "Xabc", "abc\b\b\bXabc\b\b\b"});
  }
  for (const char* end : {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"}) {
    check({end, {"abc", kHome, end, "Y"}, "abcY", "abc\b\b\babcY"});
  }
}

// The editor has no clock of its own: an unfinished sequence waits between feeds until its next
// byte or a call of escape_timed_out().
TEST(LineEditorSequences, EscapeSequencesSplitAcrossFeedsStillWork) {
  check_all({
      {"after ESC", {"ab\x1b", "[D", "X"}, "aXb", "ab\bXb\b"},
      {"after ESC [", {"ab\x1b[", "D", "X"}, "aXb", "ab\bXb\b"},
      {"delete in three pieces", {"ab", kHome, "\x1b[", "3", "~"}, "b", "ab\b\bb \b\b"},
  });
}

// No byte of an unknown sequence may be typed into the line. In the long row the editor stores
// ESC, '[' and six of the 3s, then the final '~'; these nine bytes do not equal the Delete
// sequence, so the 'b' under the cursor stays.
TEST(LineEditorSequences, UnknownSequencesAreSwallowedWhole) {
  check_all({
      {"function key with a number", {"a\x1b[15~b"}, "ab", "ab"},
      {"parameters and a final letter", {"a\x1b[1;5Cb"}, "ab", "ab"},
      {"ESC O and one letter", {"a\x1bOPb"}, "ab", "ab"},
      {"ESC O with a modifier", {"a\x1bO2Pb"}, "ab", "ab"},
      {"Linux console function key", {"a\x1b[[Ab"}, "ab", "ab"},
      {"Alt with a key",
       {"a\x1b"
        "xb"},
       "ab",
       "ab"},
      {"a long sequence that starts like Delete",
       {"ab", kLeft, "\x1b[3" + std::string(50, '3') + "~", "c"},
       "acb",
       "ab\bcb\b"},
  });
}

// A control byte cannot belong to a sequence, so it drops the pending one and then acts as a key.
// After ESC [ and rubout, the 'D' is an ordinary letter: "ab" becomes "a", then "aD".
TEST(LineEditorSequences, AControlKeyCutsAnEscapeSequenceShortAndStillCounts) {
  check_all({
      {"enter after ESC", {"a\x1b\r"}, "a", "a\r\n", State::entered},
      {"rubout after ESC [, then a letter", {"ab\x1b[" + kRubout + "D"}, "aD", "ab\b \bD"},
      {"ctrl-c inside parameters", {"a\x1b[1;\x03"}, "a", "a", State::interrupted},
  });
}

}  // namespace
}  // namespace morvelan::platform
