// A text program's payload tokenized as the kinds of files copied from a tape need it, and
// the escapes a listing written as text holds.
#include "driver/tokenized_programs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace morvelan::driver {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) {
  // Exactly the characters of the string, with no terminating zero that would be fed to the
  // tokenizer as text.
  return Bytes(text.begin(), text.end());
}

struct Error {
  std::uint64_t line;
  basic::LineError error;  // none: the program too big
  bool operator==(const Error& other) const { return line == other.line && error == other.error; }
};

// Both calls go to one list in the order they arrive, so a case checks the order of its errors as
// well as their lines.
class Collected final : public TokenizeErrors {
 public:
  void line_error(std::uint64_t line, basic::LineError error, std::uint32_t /*value*/) override {
    errors.push_back({line, error});
  }
  void too_big(std::uint64_t line) override { errors.push_back({line, basic::LineError::none}); }
  std::vector<Error> errors;
};

// 10 PRINT "A" / 20 GOTO 10 / 30 END as BASIC 1.0 of the MO5 stores it, written by hand.
const Bytes kProgram = {0xFF, 0x00, 0x1C, 0x25, 0xAE, 0x00, 0x0A, 0xAB, 0x20, 0x22, 0x41,
                        0x22, 0x00, 0x25, 0xB8, 0x00, 0x14, 0x87, 0xBB, 0x20, 0x31, 0x30,
                        0x00, 0x25, 0xBE, 0x00, 0x1E, 0x80, 0x00, 0x00, 0x00};

TEST(TokenizeTextProgram, PayloadsOfTextFiles) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    Bytes payload;
    std::vector<Error> errors;
  };
  const std::string lines = "10 PRINT \"A\"\r20 GOTO 10\r30 END\r";
  std::string too_big;
  // Each line takes 207 bytes whatever its number: 2 of link, 2 of number, the REM token, a blank,
  // 200 X and a final 00. The 270 lines that fit end at $FFF6, and the 130 from 271 on must
  // together give a single error.
  for (int number = 1; number <= 400; ++number)
    too_big += std::to_string(number) + " REM " + std::string(200, 'X') + "\r";
  // A failing case expects an empty payload even when some of its lines are good: the three of the
  // program come before the PRINT without a number. Two lines that are too long give two errors,
  // so the first must not stop the reading.
  const Case cases[] = {
      {"a machine's text save, its first CR", "\r" + lines, true, kProgram, {}},
      {"LF and CR LF ends, blank lines, a Ctrl-Z end",
       "10 PRINT \"A\"\n\n 20 GOTO 10\r\n30 END\x1A",
       true,
       kProgram,
       {}},
      {"lines in any order, a deleted line",
       "30 END\r20 GOTO 10\r15 STOP\r10 PRINT \"A\"\r15\r",
       true,
       kProgram,
       {}},
      {"a line without its number",
       lines + "PRINT\r",
       false,
       {},
       {{4, basic::LineError::no_line_number}}},
      {"a line too long, another past any buffer",
       "10 REM " + std::string(300, 'A') + "\r20 REM " + std::string(3000, 'A') + "\r",
       false,
       {},
       {{1, basic::LineError::line_too_long}, {2, basic::LineError::line_too_long}}},
      // Lines of 207 bytes from $25A4: the 271st would take the addresses past $FFFF.
      {"a program past the addresses", too_big, false, {}, {{271, basic::LineError::none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes text = bytes_of(c.text);
    // Not empty at the start, so that a failing case passes only if the call clears what the
    // caller had there.
    Bytes payload = {0x01};
    Collected errors;
    EXPECT_EQ(
        tokenize_text_program(text.data(), text.size(), basic::Basic::mo_1_0, payload, errors),
        c.ok);
    EXPECT_EQ(payload, c.payload);
    // Stops the test on a mismatch, because the loop below indexes both lists by the expected
    // count.
    ASSERT_EQ(errors.errors.size(), c.errors.size());
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(errors.errors[i].line, c.errors[i].line) << i;
      EXPECT_EQ(errors.errors[i].error, c.errors[i].error) << i;
    }
  }
}

TEST(TokenizeTextProgram, FedInPiecesAsWhole) {
  const Bytes text = bytes_of("10 PRINT \"A\"\r\n20 GOTO 10\r\n30 END\r\n");
  // Both ends are included, so either piece may be empty. A cut at 1 splits the number 10, and one
  // at 13 falls between the first CR and its LF.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    TextProgramTokenizer tokenizer(basic::Basic::mo_1_0);
    Collected errors;
    tokenizer.feed(text.data(), cut, errors);
    tokenizer.feed(text.data() + cut, text.size() - cut, errors);
    tokenizer.finish(errors);
    EXPECT_FALSE(tokenizer.failed()) << cut;
    EXPECT_EQ(tokenizer.payload(), kProgram) << cut;
  }
}

// 00 is tried too, so that a byte is not taken as protected merely for differing from FF.
TEST(TokenizedPrograms, ProtectedIsTheFirstByteFE) {
  EXPECT_TRUE(is_protected_payload(0xFE));
  EXPECT_FALSE(is_protected_payload(0xFF));
  EXPECT_FALSE(is_protected_payload(0x00));
}

TEST(EscapeFinder, EachEscapeAtItsLineAndColumn) {
  const Bytes text = bytes_of("10 \\xE0\\x4\r\n20 \\\\x41 \\xg1\\X41\r30 A$=\"\\xfF\"");
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{1, 4}, {2, 5}, {3, 8}};
  // One byte at a time, in pieces that cut escapes and CR LFs, and whole: no escape is lost.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, text.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    // A new finder for each size, since the position and a half-matched escape carry over from one
    // feed to the next.
    EscapeFinder finder;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    for (std::size_t i = 0; i < text.size(); i += piece) {
      // In pieces of 5 the first ends after "10 \x"; the next brings E0, and the place is counted
      // back 4 from column 8 to 4. The whole text instead has each escape matched at once, from
      // its backslash.
      finder.feed(
          text.data() + i, std::min(piece, text.size() - i),
          [&](std::uint64_t line, std::uint64_t column) { found.emplace_back(line, column); });
    }
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace morvelan::driver
