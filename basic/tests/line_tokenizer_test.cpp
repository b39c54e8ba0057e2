// The tokenizer's rules that the machines' saves do not show, and its errors.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "basic/line_tokenizer.h"
#include "program_text.h"

namespace morvelan::basic {
namespace {

// One line as typed and the body it must become. The stored side leaves out the line number, the
// link and the closing 00.
struct Typed {
  const char* name;
  Basic basic;
  std::string typed;
  std::string stored;
};

// GoogleTest finds this by argument lookup and prints the name when a row fails, instead of
// dumping the struct.
void PrintTo(const Typed& typed, std::ostream* out) {
  *out << typed.name;
}

class TypedLine : public ::testing::TestWithParam<Typed> {};

TEST_P(TypedLine, IsStoredAsBasicStoresIt) {
  const Typed& typed = GetParam();
  std::uint8_t out[kMaxTokenizedLine];
  const TokenizedLine line =
      tokenize_line(typed.basic, reinterpret_cast<const std::uint8_t*>(typed.typed.data()),
                    typed.typed.size(), out);
  ASSERT_EQ(line.error, LineError::none);
  // Each row below is typed with the number 10, so a new row must use it too.
  EXPECT_EQ(line.number, 10);
  // Both sides go through the same conversion, and the size bounds the string, so a body with
  // other bytes or another length differs.
  EXPECT_EQ(testing::shown(std::string(reinterpret_cast<const char*>(out), line.size)),
            testing::shown(typed.stored));
}

// Some expected strings are split in two because a hex escape takes as many hex digits as follow:
// "\xABA" would be one oversized escape, not 0xAB and then A. In the typed column a doubled
// backslash passes the escape on as text, so \x86 there is four characters that the tokenizer must
// turn into one byte.
const Typed kTyped[] = {
    {"lower_case_keywords_and_names", Basic::mo_1_0, "10 print a", "\xAB A"},
    {"question_mark_is_print", Basic::mo_1_0, "10 ?A",
     "\xAB"
     "A"},
    {"lower_case_kept_in_strings", Basic::mo_1_0, "10 a$=\"print\"", "A$\xD4\"print\""},
    {"lower_case_kept_after_rem", Basic::mo_1_0, "10 rem print", "\x8C print"},
    {"lower_case_kept_after_data", Basic::mo_1_0, "10 data print:a", "\x83 print:a"},
    {"blanks_after_the_number_skipped", Basic::mo_1_0, "  10   END", "\x80"},
    {"wend_kept_as_letters_where_lacking", Basic::mo_1_0, "10 WEND", "WEND"},
    {"while_kept_as_letters_on_to8_basic_1_0", Basic::to8_1_0, "10 WHILE", "WHILE"},
    {"while_tokenized_on_to7", Basic::to7_1_0, "10 WHILE", "\xAF"},
    {"no_keyword_right_after_a_letter", Basic::mo_1_0, "10 XTO=ATN",
     "XTO\xD4"
     "ATN"},
    {"keyword_after_a_dollar", Basic::mo_1_0, "10 A$TO", "A$\xBB"},
    {"keyword_right_after_a_keyword", Basic::mo_1_0, "10 PRINTEND", "\xAB\x80"},
    {"operators_after_letters", Basic::mo_1_0, "10 A=B+C*D",
     "A\xD4"
     "B\xC7"
     "C\xC9"
     "D"},
    {"statement_before_function", Basic::basic_128, "10 INTERVAL INT", "\xAF \xFF\x81"},
    {"string_without_its_end", Basic::mo_1_0, "10 PRINT\"A:PRINT", "\xAB\"A:PRINT"},
    {"escape_stands_for_its_byte", Basic::mo_1_0, "10 \\x86 B=1",
     "\x86 B\xD4"
     "1"},
    {"escape_in_a_string", Basic::mo_1_0, "10 A$=\"\\xff\"", "A$\xD4\"\xFF\""},
    {"escape_of_a_function", Basic::mo_1_0, "10 A=\\xFF\\xA7(1)", "A\xD4\xFF\xA7(1)"},
    {"backslash_without_hex_kept", Basic::mo_1_0, "10 A$=\"\\xg1\\\"", "A$\xD4\"\\xg1\\\""},
    {"escape_of_00_stays_text", Basic::mo_1_0, "10 REM \\x00", "\x8C \\x00"},
    {"accent_outside_strings_kept", Basic::mo_1_0,
     "10 \x16\x42"
     "e",
     "\x16\x42"
     "e"},
    {"go_to_with_two_blanks", Basic::mo_1_0, "10 GO  TO 10", "\x87  \xBB 10"},
    {"trailing_blanks_kept", Basic::mo_1_0, "10 END  ", "\x80  "},
};

INSTANTIATE_TEST_SUITE_P(Rules, TypedLine, ::testing::ValuesIn(kTyped),
                         [](const ::testing::TestParamInfo<Typed>& info) {
                           return std::string(info.param.name);
                         });

// A line that must be refused, with the figure reported beside the error: the number read, the
// length counted, or 0 when there is no number.
struct Refused {
  const char* name;
  std::string typed;
  LineError error;
  std::uint32_t value;
};

void PrintTo(const Refused& refused, std::ostream* out) {
  *out << refused.name;
}

class RefusedLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLine, IsAnError) {
  std::uint8_t out[kMaxTokenizedLine];
  const TokenizedLine line =
      tokenize_line(Basic::mo_1_0, reinterpret_cast<const std::uint8_t*>(GetParam().typed.data()),
                    GetParam().typed.size(), out);
  EXPECT_EQ(line.error, GetParam().error);
  EXPECT_EQ(line.value, GetParam().value);
}

// The length limit applies to the line as typed, its number included, with an escape counted as
// one byte. "10 REM" and 250 letters make 6 + 250 = 256, one too many. With 248 letters and two
// escapes the text has 262 characters but counts as 6 + 248 + 2 = 256. A number too large for 32
// bits is reported as UINT32_MAX instead of wrapping round to a small one that might pass.
const Refused kRefused[] = {
    {"no_number", "PRINT A", LineError::no_line_number, 0},
    {"blank_line", "   ", LineError::no_line_number, 0},
    {"number_above_63999", "64000 END", LineError::line_number_too_big, 64000},
    {"number_past_32_bits", "99999999999 END", LineError::line_number_too_big, UINT32_MAX},
    {"line_of_256_bytes", "10 REM" + std::string(250, 'A'), LineError::line_too_long, 256},
    {"escapes_counted_as_bytes", "10 REM" + std::string(248, 'A') + "\\x86\\x86",
     LineError::line_too_long, 256},
};

INSTANTIATE_TEST_SUITE_P(Errors, RefusedLine, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& info) {
                           return std::string(info.param.name);
                         });

// The accepted side of the limits in kRefused: 6 + 249 and 3 + 252 are both 255 typed bytes. The
// row of quotes shows that the typed length decides, since 252 stored bytes would be more than the
// REM line's 250.
TEST(TokenizeLine, TakesTheLongestLineAndLineNumbersFromZeroTo63999) {
  std::uint8_t out[kMaxTokenizedLine];
  for (const std::string& typed : {"10 REM" + std::string(249, 'A'), "10 " + std::string(252, '\''),
                                   std::string("0 END"), std::string("63999 END")}) {
    const TokenizedLine line = tokenize_line(
        Basic::mo_1_0, reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), out);
    EXPECT_EQ(line.error, LineError::none) << typed.size();
  }
}

// The blanks after the number are skipped, so nothing is left to store. The number must still come
// back, because the caller needs it to know which line was meant.
TEST(TokenizeLine, ANumberAloneIsAnEmptyLine) {
  std::uint8_t out[kMaxTokenizedLine];
  const std::string typed = "20  ";
  const TokenizedLine line = tokenize_line(
      Basic::mo_1_0, reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), out);
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(line.number, 20);
}

}  // namespace
}  // namespace morvelan::basic
