/*
 * Runs parse_answer over a table of typed lines and compares each result with the expected answer,
 * where std::nullopt stands for a line that is refused.
 */
#include "driver/answer.h"

#include <gtest/gtest.h>

namespace morvelan::driver {
namespace {

TEST(ParseAnswer, TakesTheAnswerFromTheLine) {
  struct Case {
    std::string line;
    std::optional<std::string> answer;
  };
  // An empty line and a quoted "" give an empty answer, which is not the same as std::nullopt: `A,
  // ` is refused although nothing follows its comma.
  const Case cases[] = {
      {"*.TXT", "*.TXT"},
      {"   *.TXT   ", "*.TXT"},
      {"", ""},
      {"     ", ""},
      {"\"a, b .bas\"", "a, b .bas"},
      {"  \"  spaced  \"  ", "  spaced  "},
      {"\"unclosed, text ", "unclosed, text "},
      {"\"\"", ""},
      {"a\"b", "a\"b"},  // a quote inside the answer is just a character
      {"x>y|z;w", "x>y|z;w"},
      {"\t*.bas", "\t*.bas"},  // only blanks are skipped
      {"A,B", std::nullopt},
      {",", std::nullopt},
      {"A, ", std::nullopt},
      {"\"A\"B", std::nullopt},
      {"\"A\" ,", std::nullopt},
      {"\"A\"\"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_answer(c.line), c.answer) << "line [" << c.line << "]";
  }
}

}  // namespace
}  // namespace morvelan::driver
