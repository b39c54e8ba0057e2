// Every token of every table both ways, against what each machine's LIST printed for a tape
// holding one token per line (tokens_listed.tsv, a3_tokens_handmade_*.k7).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "basic/line_listing.h"
#include "basic/line_tokenizer.h"
#include "basic/token_tables.h"
#include "k7_payloads.h"
#include "program_text.h"

namespace morvelan::basic {
namespace {

struct Column {
  const char* name;
  Basic basic;
  cassette::Family family;
};

// In the order of the file's columns.
const Column kColumns[] = {
    {"mo5", Basic::mo_1_0, cassette::Family::mo},
    {"mo6b1", Basic::mo_1_0, cassette::Family::mo},
    {"to7", Basic::to7_1_0, cassette::Family::to},
    {"to770", Basic::to7_1_0, cassette::Family::to},
    {"to8b1", Basic::to8_1_0, cassette::Family::to},
    {"mo6b128", Basic::basic_128, cassette::Family::mo},
    {"to8b512", Basic::basic_512, cassette::Family::to},
};

struct Listed {
  std::string token;  // the token's bytes
  std::string printed;
};

// The rows of tokens_listed.tsv for one column.
std::vector<Listed> listed_tokens(std::size_t column) {
  const std::vector<std::uint8_t> file = testing::fixture("tokens_listed.tsv");
  std::istringstream in(std::string(file.begin(), file.end()));
  std::vector<Listed> rows;
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty() || row[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    std::string token;
    std::istringstream bytes(fields.at(0));
    for (std::string hex; bytes >> hex;) token += static_cast<char>(std::stoi(hex, nullptr, 16));
    rows.push_back({token, fields.at(1 + column)});
  }
  return rows;
}

// What the file says LIST printed where the BASIC has no keyword.
bool is_keyword(const std::string& printed) {
  return printed != "\\x7f" && printed != "!" && printed != "<past-end>";
}

struct Gathered : Notes {
  std::vector<Note> notes;
  void note(const Note& note) override { notes.push_back(note); }
};

class TokenTable : public ::testing::TestWithParam<std::size_t> {
 protected:
  const Column& column() const { return kColumns[GetParam()]; }
};

TEST_P(TokenTable, EachTokenListsAsTheMachineListedIt) {
  const std::vector<Listed> rows = listed_tokens(GetParam());
  ASSERT_EQ(rows.size(), 127u + 128u);
  for (const Listed& row : rows) {
    std::string listed;
    Gathered notes;
    const bool sound =
        list_line(column().basic, 1, reinterpret_cast<const std::uint8_t*>(row.token.data()),
                  row.token.size(), listed, notes);
    const std::string shown = testing::shown(row.token);
    if (is_keyword(row.printed)) {
      EXPECT_TRUE(sound) << shown;
      EXPECT_EQ(listed, "1 " + row.printed) << shown;
      EXPECT_TRUE(notes.notes.empty()) << shown;
      continue;
    }
    // No keyword: the bytes are kept with a note, or, past every table, a fault.
    ASSERT_EQ(notes.notes.size(), 1u) << shown;
    const Note& note = notes.notes[0];
    EXPECT_EQ(note.offset, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(note.bytes), note.size), row.token);
    if (note.kind == NoteKind::unknown_token) {
      EXPECT_TRUE(sound);
      EXPECT_EQ(listed, "1 " + row.token) << shown;
    } else {
      EXPECT_EQ(note.kind, NoteKind::token_past_tables) << shown;
      EXPECT_FALSE(sound);
      // Past BASIC 128's table, which is the largest.
      EXPECT_EQ(listed_tokens(5)[&row - rows.data()].printed, "!") << shown;
    }
  }
}

// Typing a keyword gives its token, but where an earlier entry has the same keyword, and
// ELSE and ' come after a colon.
TEST_P(TokenTable, EachKeywordTypedGivesItsToken) {
  const std::map<std::string, std::string> earlier = {{"to8b1\xAF", "\xAB"},
                                                      {"to8b1\xB0", "\xAC"},
                                                      {"mo6b128\xEC", "\xC9"},
                                                      {"to8b512\xEC", "\xC9"}};
  int typed = 0;
  for (const Listed& row : listed_tokens(GetParam())) {
    if (!is_keyword(row.printed)) continue;
    const std::string line = "1 " + row.printed;
    std::uint8_t out[kMaxTokenizedLine];
    const TokenizedLine tokenized = tokenize_line(
        column().basic, reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), out);
    ASSERT_EQ(tokenized.error, LineError::none);
    std::string expected = row.token;
    const auto shadowed = earlier.find(column().name + row.token);
    if (shadowed != earlier.end()) expected = shadowed->second;
    if (expected == "\x8F" || expected == "\x8D") expected = ":" + expected;
    EXPECT_EQ(testing::shown(std::string(reinterpret_cast<const char*>(out), tokenized.size)),
              testing::shown(expected))
        << row.printed;
    ++typed;
  }
  EXPECT_GT(typed, 100);
}

// The hand-made tape as each machine loaded it: line 1000 + b holds token b, 2000 + b FF b.
TEST_P(TokenTable, HandMadeTapeListsAsTheMachineListedIt) {
  const testing::Tape tape = testing::read_tape(
      testing::fixture(std::string("a3_tokens_handmade_") + column().name + ".k7"));
  ASSERT_EQ(tape.files.size(), 1u);
  const testing::ReadProgram program = testing::read_program(tape.files[0].payload, tape.family);
  EXPECT_EQ(program.basic, column().basic);
  std::map<std::string, std::string> expected;
  for (const Listed& row : listed_tokens(GetParam())) {
    const int number = row.token.size() == 1 ? 1000 + static_cast<std::uint8_t>(row.token[0])
                                             : 2000 + static_cast<std::uint8_t>(row.token[1]);
    expected[std::to_string(number)] = is_keyword(row.printed) ? row.printed : row.token;
  }
  // The lines up to the first token past every table.
  ASSERT_FALSE(program.lines.empty());
  EXPECT_TRUE(program.failed);
  ASSERT_FALSE(program.notes.empty());
  EXPECT_EQ(program.notes.back().kind, NoteKind::token_past_tables);
  for (const std::string& line : program.lines) {
    const std::string number = line.substr(0, line.find(' '));
    EXPECT_EQ(testing::shown(line), testing::shown(number + " " + expected.at(number)));
  }
  // Line 1000 + 0xF9 is the first token past every table.
  EXPECT_EQ(program.lines.back().substr(0, 4), "1248");
  EXPECT_EQ(*program.notes.back().line_number, 1000 + 0xF9);
}

INSTANTIATE_TEST_SUITE_P(Tables, TokenTable, ::testing::Range<std::size_t>(0, 7),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(kColumns[info.param].name);
                         });

TEST(TokenTables, NoBasicGoesPastTurtleAndTrace) {
  EXPECT_EQ(last_statement_of_all(), 0xF8);
  EXPECT_EQ(last_function_of_all(), 0xC0);
}

}  // namespace
}  // namespace morvelan::basic
