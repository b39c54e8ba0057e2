/*
 * Feeds LineEditor the bytes a terminal sends and compares the line, the exact echo and the state
 * that result. Most tests are tables whose cases go through check(), which builds a new editor for
 * each case, so nothing carries over between cases. The strings within a case are separate feed()
 * calls on one editor, which is how split sequences are tried. Since the echo is compared byte for
 * byte, a change in the way the editor redraws breaks cases even when the line stays right. The
 * timeout tests drive an editor directly, because they call escape_timed_out() between feeds.
 */
#include "text/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelan::text {
namespace {

using State = LineEditor::State;
using namespace std::string_literals;

// One sequence for each key, enough to set up a case; the other forms of Home, End and the arrows
// have cases of their own. Rubout is a single control byte and no escape sequence.
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kDelete = "\x1b[3~";
const std::string kRubout = "\x7f";
const std::string kEacute = "\xc3\xa9";        // é
const std::string kEuro = "\xe2\x82\xac";      // €
const std::string kGrin = "\xf0\x9f\x98\x80";  // a character outside the BMP

// Cases are filled in by position, so one that sets `max_bytes` must also spell out `state`, and
// one that sets `utf8` must spell out both.
struct EditCase {
  const char* name;
  std::vector<std::string> feeds;  // each one a separate call to feed()
  std::string line;
  std::string echo;
  State state = State::editing;
  std::size_t max_bytes = 255;
  bool utf8 = true;
};

void check(const EditCase& c) {
  SCOPED_TRACE(c.name);
  LineEditor editor(c.max_bytes, c.utf8);
  std::string echo;
  State returned = State::editing;
  // Only the last feed's result is kept. For a case that goes on after Enter or Ctrl-C, it shows
  // that a feed whose bytes are ignored still reports the final state.
  for (const std::string& bytes : c.feeds) returned = editor.feed(bytes.data(), bytes.size(), echo);
  EXPECT_EQ(editor.line(), c.line);
  EXPECT_EQ(echo, c.echo);
  EXPECT_EQ(editor.state(), c.state);
  EXPECT_EQ(returned, c.state);
}

void check_all(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) check(c);
}

// Some literals are split because a hex escape takes in every hex digit after it: "\x80a" would be
// read as one escape. The "\0"s suffix keeps the NUL, which a plain literal would lose. In the
// cut-short case, 'a' drops the pending C3 and is inserted, and the A9 that follows is ignored
// since it cannot start a character.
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
      {"other control keys are ignored, Ctrl-P and Ctrl-N (no history) among them",
       {"a" + "\x10\x0e\t\x0c\x1a\x1c\x1f"s + "\0"s + "b"},
       "ab",
       "ab"},
  });
}

// The limit counts bytes, not characters. With 254 of 255 bytes used, the two-byte key would make
// 256 and rings the bell, "z" brings the line to 255, and "w" rings again. In the last case, the
// rubout after the refused "X" removes 'b', which proves that the cursor had not moved.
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

// For "abc", Left, rubout, the echo after "abc" is one \b for Left, one \b to reach 'b', the tail
// "c", a blank over the column that 'c' left, and two \b back to the cursor. A multi-byte
// character takes one \b and one blank, as it fills one column.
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

// Unlike rubout, Delete sends no \b before the tail, as the cursor already stands where the
// removed character began.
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

// Enter reprints the text from the cursor on instead of moving over it: "ab", Left, CR gives \b,
// then "b", then the line break. A bare LF is echoed as CR LF too. Bytes after Enter in the same
// feed are dropped, not kept for a later line.
TEST(LineEditorEnding, EnterTakesTheWholeLine) {
  check_all({
      {"by CR", {"ab\r"}, "ab", "ab\r\n", State::entered},
      {"by LF", {"ab\n"}, "ab", "ab\r\n", State::entered},
      {"on an empty line", {"\r"}, "", "\r\n", State::entered},
      {"with the cursor in the middle the screen's cursor first passes the end",
       {"ab", kLeft, "\r"},
       "ab",
       "ab\bb\r\n",
       State::entered},
      {"from the start of a line wider than a terminal",
       {std::string(50, 'x'), kHome, "\r"},
       std::string(50, 'x'),
       std::string(50, 'x') + std::string(50, '\b') + std::string(50, 'x') + "\r\n",
       State::entered},
      {"after two-byte characters",
       {kEacute + kEacute + "a", kHome, kRight, "\n"},
       kEacute + kEacute + "a",
       kEacute + kEacute + "a\b\b\b" + kEacute + kEacute + "a\r\n",
       State::entered},
      {"later bytes, in the same feed or the next, are ignored",
       {"a\rb", "c\r"},
       "a",
       "a\r\n",
       State::entered},
  });
}

// The typed text stays in line(), and unlike Enter no line break is echoed. After two Lefts in
// "abc", the echo is just the "bc" passed over.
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

// Left is echoed as \b, and Right as the character it passes, so no escape sequence is ever
// expected in the echo. An insertion in the middle prints the key and the tail, then steps back
// over the tail: "X", "bc", \b\b.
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
  for (const char* home : {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"}) {
    check({home, {"abc", home, "X"}, "Xabc", "abc\b\b\bXabc\b\b\b"});
  }
  // Home comes first so that End has text to pass over. With the cursor already at the end, an
  // ignored End would give the same line and echo.
  for (const char* end : {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"}) {
    check({end, {"abc", kHome, end, "Y"}, "abcY", "abc\b\b\babcY"});
  }
}

// The "X" typed last shows where the cursor went: it lands between 'a' and 'b' only if the pieces
// were joined into Left.
TEST(LineEditorSequences, EscapeSequencesSplitAcrossFeedsStillWork) {
  check_all({
      {"after ESC", {"ab\x1b", "[D", "X"}, "aXb", "ab\bXb\b"},
      {"after ESC [", {"ab\x1b[", "D", "X"}, "aXb", "ab\bXb\b"},
      {"delete in three pieces", {"ab", kHome, "\x1b[", "3", "~"}, "b", "ab\b\bb \b\b"},
  });
}

// A sequence must match a binding as a whole, so ESC [1;5C does not act as Right. In the long case
// storage stops at eight bytes, and the final '~' makes nine: ESC, '[', six '3' and '~', which is
// not Delete. The cursor stands before 'b', so a mistaken Delete would show in the line.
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

TEST(LineEditorKeys, ShellControlKeysEditTheLine) {
  // Each name is the letter pressed with Ctrl, and its byte is that letter's place in the
  // alphabet: W is the 23rd, 0x17.
  const std::string a = "\x01", e = "\x05", b = "\x02", f = "\x06", d = "\x04", u = "\x15",
                    k = "\x0b", w = "\x17";
  // In "ab cd ef" with the cursor before 'e', Ctrl-W goes back over the blank and "cd" and removes
  // three characters. The echo is three \b, "ef", three blanks and five \b; the two other \b come
  // from Ctrl-B. Only blanks and tabs end a word, so "x/y.bas" goes whole.
  check_all({
      {"ctrl-a goes to the start", {"abc", a, "X"}, "Xabc", "abc\b\b\bXabc\b\b\b"},
      {"ctrl-e goes to the end", {"abc", a, e, "Y"}, "abcY", "abc\b\b\babcY"},
      {"ctrl-b and ctrl-f move by one character",
       {kEacute + "ab", b, b, "X", f, "Y"},
       kEacute + "XaYb",
       kEacute + "ab\b\bXab\b\baYb\b"},
      {"ctrl-b at the start and ctrl-f at the end do nothing",
       {"a", f, a, b, "X"},
       "Xa",
       "a\bXa\b"},
      {"ctrl-d deletes under the cursor", {"abc", a, d}, "bc", "abc\b\b\bbc \b\b\b"},
      {"ctrl-d takes a whole two-byte character",
       {"a" + kEacute + "b", b, b, d},
       "ab",
       "a" + kEacute + "b\b\bb \b\b"},
      {"ctrl-d at the end of the line does nothing", {"ab", d}, "ab", "ab"},
      {"ctrl-d on an empty line does nothing and ends nothing", {d, "a"}, "a", "a"},
      {"ctrl-u deletes up to the start", {"abcd", b, b, u}, "cd", "abcd\b\b\b\bcd  \b\b\b\b"},
      {"ctrl-u at the end empties the line",
       {"ab" + kEacute, u, "x"},
       "x",
       "ab" + kEacute + "\b\b\b   \b\b\bx"},
      {"ctrl-u at the start does nothing", {"ab", a, u}, "ab", "ab\b\b"},
      {"ctrl-k deletes to the end", {"abcd", b, b, k}, "ab", "abcd\b\b  \b\b"},
      {"ctrl-k at the end does nothing", {"ab", k}, "ab", "ab"},
      {"ctrl-w deletes the word before the cursor", {"ab cd", w}, "ab ", "ab cd\b\b  \b\b"},
      {"ctrl-w takes the blanks before the cursor with the word",
       {"ab cd  ", w},
       "ab ",
       "ab cd  \b\b\b\b    \b\b\b\b"},
      {"ctrl-w in the middle keeps the text after the cursor",
       {"ab cd ef", b, b, w},
       "ab ef",
       "ab cd ef\b\b\b\b\bef   \b\b\b\b\b"},
      {"ctrl-w on a single word empties the line",
       {"x/y.bas", w},
       "",
       "x/y.bas" + std::string(7, '\b') + std::string(7, ' ') + std::string(7, '\b')},
      {"ctrl-w at the start does nothing", {"ab", a, w}, "ab", "ab\b\b"},
      {"keys after ctrl-u go at the start",
       {"abc", u, "z\r"},
       "z",
       "abc\b\b\b   \b\b\bz\r\n",
       State::entered},
  });
}

// Without the timeout, the byte after ESC would be taken as part of a sequence: "TA", ESC,
// "BLE.BAS" would lose its 'B' and give "TALE.BAS".
TEST(LineEditorSequences, ALoneEscapeIsDroppedAloneWhenNoSequenceFollowsInTime) {
  struct TimedCase {
    const char* name;
    std::vector<std::string> feeds;  // the escape times out after each feed but the last
    std::string line;
  };
  for (const TimedCase& c : std::vector<TimedCase>{
           {"escape, then a letter", {"TA\x1b", "BLE.BAS"}, "TABLE.BAS"},
           {"escape, then the letter that follows escape in arrow keys", {"a\x1b", "Ob"}, "aOb"},
           {"escape, then a bracket", {"a\x1b", "[D"}, "a[D"},
           {"escape and bracket, then a letter", {"a\x1b[", "Db"}, "aDb"},
           {"escape twice, then a letter", {"a\x1b", "\x1b", "b"}, "ab"},
       }) {
    SCOPED_TRACE(c.name);
    LineEditor editor(255, true);
    std::string echo;
    for (std::size_t i = 0; i < c.feeds.size(); ++i) {
      editor.feed(c.feeds[i].data(), c.feeds[i].size(), echo);
      // The last feed gets no timeout; each earlier one ends inside a sequence, which must be
      // reported before it is dropped.
      if (i + 1 < c.feeds.size()) {
        EXPECT_TRUE(editor.in_escape());
        editor.escape_timed_out();
      }
      EXPECT_FALSE(editor.in_escape() && i + 1 < c.feeds.size());
    }
    EXPECT_EQ(editor.line(), c.line);
    // The echo equals the line because a dropped escape shows nothing and no case moves the
    // cursor.
    EXPECT_EQ(echo, c.line);
  }
}

TEST(LineEditorSequences, NoTimeoutIsAwaitedOutsideAnEscapeSequence) {
  LineEditor editor(255, true);
  std::string echo;
  editor.feed("a\xc3", 2, echo);
  EXPECT_FALSE(editor.in_escape());  // half a UTF-8 character waits for its other half
  // Escape and UTF-8 sequences share one buffer, so a timeout here must leave the C3 in place for
  // the A9 fed next to complete.
  editor.escape_timed_out();
  editor.feed("\xa9", 1, echo);
  EXPECT_EQ(editor.line(), "a" + kEacute);
  editor.feed(kLeft.data(), kLeft.size(), echo);
  EXPECT_FALSE(editor.in_escape());
}

// A control byte drops the unfinished sequence and then acts as a key of its own. After ESC [ and
// rubout, "D" is therefore a plain letter and does not complete Left.
TEST(LineEditorSequences, AControlKeyCutsAnEscapeSequenceShortAndStillCounts) {
  check_all({
      {"enter after ESC", {"a\x1b\r"}, "a", "a\r\n", State::entered},
      {"rubout after ESC [, then a letter", {"ab\x1b[" + kRubout + "D"}, "aD", "ab\b \bD"},
      {"ctrl-c inside parameters", {"a\x1b[1;\x03"}, "a", "a", State::interrupted},
  });
}

}  // namespace
}  // namespace morvelan::text
