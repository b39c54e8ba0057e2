// Listings made at random, in the form LIST gives them: tokenized, then listed, they come
// back byte for byte (tokens that the BASIC lacks written \xHH, as --extract writes them).
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "basic/line_listing.h"
#include "basic/line_tokenizer.h"
#include "basic/token_tables.h"
#include "program_text.h"

namespace morvelan::basic {
namespace {

class Generator {
 public:
  Generator(Basic basic, std::uint32_t seed) : basic_(basic), random_(seed) {
    const TokenTable& table = token_table(basic);
    for (std::size_t i = 0; i < 128; ++i) {
      add(table.statements[i], static_cast<std::uint8_t>(kFirstToken + i), false);
      add(table.functions[i], static_cast<std::uint8_t>(kFirstToken + i), true);
    }
  }

  // One line in LIST's form, with its number.
  std::string line(std::uint16_t number) {
    std::string text = std::to_string(number) + " ";
    const int pieces = pick(1, 12);
    const std::size_t start = text.size();
    for (int i = 0; i < pieces && text.size() < 200; ++i) {
      const std::string next = piece(text);
      // LIST writes one blank after the number, and typing skips any more.
      if (text.size() == start && next[0] == ' ') continue;
      text += next;
    }
    if (text.size() == start) text += "END";
    if (text.back() == ' ' && text[text.size() - 2] >= '0' && text[text.size() - 2] <= '9') {
      text += 'X';
    }
    return text;
  }

 private:
  void add(std::string_view keyword, std::uint8_t byte, bool function) {
    if (keyword.empty() || keyword == kPlaceholder) {
      // A token the BASIC lacks, written as --extract writes it.
      char hex[16];
      std::snprintf(hex, sizeof hex, function ? "\\xFF\\x%02X" : "\\x%02X", byte);
      if (function ? byte <= last_function_of_all() : byte <= last_statement_of_all()) {
        escapes_.emplace_back(hex);
      }
      return;
    }
    // Keywords that typing would take for an earlier one are not typed.
    std::uint8_t out[kMaxTokenizedLine];
    const std::string typed = "1 " + std::string(keyword);
    const TokenizedLine line = tokenize_line(
        basic_, reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), out);
    const bool own = function ? line.size == 2 && out[1] == byte : out[line.size - 1] == byte;
    if (own && keyword != "'" && keyword != "REM" && keyword != "DATA") {
      keywords_.emplace_back(keyword);
    }
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string piece(const std::string& so_far) {
    switch (pick(0, 9)) {
      case 0:
      case 1:
      case 2:
        return keywords_[static_cast<std::size_t>(pick(0, static_cast<int>(keywords_.size()) - 1))];
      case 3: {
        std::string name(1, static_cast<char>('A' + pick(0, 25)));
        if (pick(0, 1)) name += static_cast<char>('0' + pick(0, 9));
        if (pick(0, 3) == 0) name += '$';
        return name;
      }
      case 4: {
        const char* numbers[] = {"1", "10", "1.5E3", ".5", "&H1F", "65535", "3.14"};
        return numbers[pick(0, 6)];
      }
      case 5: {
        const char* marks[] = {" ", " ", ":", ",", ";", "(", ")", "  "};
        return marks[pick(0, 7)];
      }
      case 6: {
        std::string string = "\"";
        const char* insides[] = {"PRINT", "goto x", "\026Be", "?", "a'b", ":ELSE"};
        string += insides[pick(0, 5)];
        return string + "\"";
      }
      case 7:
        return escapes_.empty() ? std::string(" ")
                                : escapes_[static_cast<std::size_t>(
                                      pick(0, static_cast<int>(escapes_.size()) - 1))];
      case 8:
        return so_far.size() > 150 ? std::string(":") : ":ELSE ";
      default: {
        // The rest of the line as it stands.
        const char* starts[] = {"REM", "'", "DATA "};
        const char* rests[] = {" print GOTO \"x", "1,\"A B\",abc", " \026Be ?", ""};
        // Right after a letter they would be letters of a name.
        const char last = so_far.back();
        const bool letter = (last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z');
        return std::string(letter ? ":" : "") + starts[pick(0, 2)] + rests[pick(0, 3)];
      }
    }
  }

  Basic basic_;
  std::mt19937 random_;
  std::vector<std::string> keywords_;
  std::vector<std::string> escapes_;
};

struct Null : Notes {
  void note(const Note&) override {}
};

class GeneratedListing : public ::testing::TestWithParam<Basic> {};

TEST_P(GeneratedListing, TokenizedThenListedComesBackAsItWas) {
  Generator generator(GetParam(), 20261230);
  int checked = 0;
  for (std::uint16_t number = 1; number <= 3000; ++number) {
    std::string typed = generator.line(number);
    // After REM, ' or DATA the rest is text: nothing more may be typed as a keyword there.
    std::uint8_t out[kMaxTokenizedLine];
    const TokenizedLine line = tokenize_line(
        GetParam(), reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), out);
    ASSERT_EQ(line.error, LineError::none) << typed;
    std::string listed;
    Null notes;
    ASSERT_TRUE(list_line(GetParam(), line.number, out, line.size, listed, notes)) << typed;
    ASSERT_EQ(testing::escape_high_bytes(listed), typed) << testing::shown(typed);
    ++checked;
  }
  EXPECT_EQ(checked, 3000);
}

std::string basic_test_name(const ::testing::TestParamInfo<Basic>& info) {
  const char* const names[] = {"mo_basic_1_0", "to7_basic_1_0", "to8_basic_1_0", "basic_128",
                               "basic_512"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryBasic, GeneratedListing,
                         ::testing::Values(Basic::mo_1_0, Basic::to7_1_0, Basic::to8_1_0,
                                           Basic::basic_128, Basic::basic_512),
                         basic_test_name);

}  // namespace
}  // namespace morvelan::basic
