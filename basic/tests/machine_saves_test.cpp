// The machines' own saves: each SAVE"T" listed is its SAVE"A",A, and each SAVE"A",A
// tokenized is its SAVE"T", byte for byte.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "basic/line_listing.h"
#include "basic/line_tokenizer.h"
#include "k7_payloads.h"
#include "program_text.h"

namespace morvelan::basic {
namespace {

using testing::fixture;
using testing::read_tape;

// The name is also part of the fixture file names and of the test names, so changing it means
// renaming the tapes and the captures.
struct Config {
  const char* name;
  Basic basic;
  cassette::Family family;
};

const Config kConfigs[] = {
    {"mo5", Basic::mo_1_0, cassette::Family::mo},
    {"mo6b1", Basic::mo_1_0, cassette::Family::mo},
    {"mo6b128", Basic::basic_128, cassette::Family::mo},
    {"to7", Basic::to7_1_0, cassette::Family::to},
    {"to770", Basic::to7_1_0, cassette::Family::to},
    {"to8b1", Basic::to8_1_0, cassette::Family::to},
    {"to8b512", Basic::basic_512, cassette::Family::to},
};

// The tokenized and the text save of one program on one tape.
struct Saves {
  // Taken from the tape's own framing, not from the Config.
  cassette::Family family;
  std::vector<std::uint8_t> tokenized;
  std::vector<std::uint8_t> text;
};

// Sorts the tape's files by the type byte in their header records, whatever their order. A second
// file of the same kind replaces the first, and a kind that is not on the tape stays empty.
Saves saves_of(const std::string& tape_name) {
  const testing::Tape tape = read_tape(fixture(tape_name));
  Saves saves{tape.family, {}, {}};
  for (const testing::TapeFile& file : tape.files) {
    (file.tokenized() ? saves.tokenized : saves.text) = file.payload;
  }
  return saves;
}

struct SaveCase {
  Config config;
  const char* program;  // a1, a3_probe, a5_big
};

// Gives 16 cases: two programs for each of the seven configurations, and the big one for two of
// them.
std::vector<SaveCase> save_cases() {
  std::vector<SaveCase> cases;
  for (const Config& config : kConfigs) {
    cases.push_back({config, "a1"});
    cases.push_back({config, "a3_probe"});
    // Copied to a std::string so that == compares the characters and not two pointers.
    const std::string name = config.name;
    if (name == "mo5" || name == "to7") cases.push_back({config, "a5_big"});
  }
  return cases;
}

void PrintTo(const SaveCase& save, std::ostream* out) {
  *out << save.config.name << " " << save.program;
}

class MachineSave : public ::testing::TestWithParam<SaveCase> {
 protected:
  // Builds a name such as "a1_mo5.k7" and reads the tape again at each call, so tests share no
  // state.
  Saves saves() const {
    return saves_of(std::string(GetParam().program) + "_" + GetParam().config.name + ".k7");
  }
};

TEST_P(MachineSave, TokenizedSaveListsAsTheTextSave) {
  // The local variable hides the method of the same name even in its own initializer, hence
  // this->.
  const Saves saves = this->saves();
  ASSERT_FALSE(saves.tokenized.empty());
  // Only the family is given, so the reader has to work out the BASIC from the bytes. The check
  // against the configuration below tests that choice.
  const testing::ReadProgram program = testing::read_program(saves.tokenized, saves.family);
  EXPECT_FALSE(program.failed);
  EXPECT_TRUE(program.notes.empty());
  EXPECT_EQ(program.basic, GetParam().config.basic);
  // The machine writes a CR before the text and one after each line.
  std::string listing = "\r";
  for (const std::string& line : program.lines) listing += line + "\r";
  EXPECT_EQ(listing, std::string(saves.text.begin(), saves.text.end()));
}

// The opposite direction. Text does not say which BASIC it is for, so the configuration supplies
// it. The whole payload is compared, so the length, the links and the end of the program must
// match as well as the line bodies.
TEST_P(MachineSave, TextSaveTokenizesAsTheTokenizedSave) {
  const Saves saves = this->saves();
  const std::vector<std::uint8_t> written =
      testing::tokenize_program(GetParam().config.basic, testing::text_lines(saves.text));
  EXPECT_EQ(written, saves.tokenized);
}

// Where the input is cut must not change the result. Chunks of 1 split every two-byte field, 7
// puts the cuts at shifting places within lines, and 254 is the payload read_tape finds for an MO
// length byte of 0.
TEST_P(MachineSave, TokenizedSaveListsTheSameInSmallChunks) {
  const Saves saves = this->saves();
  const testing::ReadProgram whole = testing::read_program(saves.tokenized, saves.family);
  for (const std::size_t chunk : {1, 7, 254}) {
    const testing::ReadProgram cut =
        testing::read_program(saves.tokenized, saves.family, std::nullopt, chunk);
    EXPECT_EQ(cut.lines, whole.lines) << chunk;
    EXPECT_TRUE(cut.notes.empty()) << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MachineSave, ::testing::ValuesIn(save_cases()),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.config.name) + "_" + info.param.program;
                         });

// The probe: one rule of the tokenizer per line.
struct ProbeRule {
  std::uint16_t line;
  const char* rule;
};

// The order is that of the lines in the a3_probe program, since one index serves both. A rule
// added here needs its line at the same place on every probe tape, and in every screen capture
// that holds a listing.
const ProbeRule kProbeRules[] = {
    {10, "goto_is_go_to"},
    {20, "go_space_to_keeps_the_space"},
    {30, "gosub_is_go_sub"},
    {40, "nothing_in_strings"},
    {50, "rem_keeps_the_rest"},
    {60, "data_keeps_the_rest"},
    {70, "statements_after_a_colon"},
    {80, "quote_rem_after_a_colon_keeps_the_rest"},
    {90, "quote_rem_first"},
    {100, "else_after_a_colon"},
    {110, "keyword_then_a_name"},
    {120, "let_only_where_the_basic_has_it"},
    {130, "keywords_after_digits"},
    {140, "keyword_at_the_start_of_a_name"},
    {150, "functions"},
    {160, "numbers_as_typed"},
    {170, "using"},
    {180, "colon_typed_before_else"},
    {190, "blank_before_else"},
    {200, "accents_in_strings"},
    {210, "accents_in_rem"},
    {220, "while_wend_where_the_basic_has_them"},
    {230, "blanks_kept_and_a_final_quote"},
    {240, "dir_only_on_basic_128"},
};

struct ProbeCase {
  Config config;
  std::size_t index;  // in kProbeRules and in the program
};

// Seven configurations times 24 rules, 168 cases, so a failure names both the machine and the
// rule.
std::vector<ProbeCase> probe_cases() {
  std::vector<ProbeCase> cases;
  for (const Config& config : kConfigs) {
    for (std::size_t i = 0; i < std::size(kProbeRules); ++i) cases.push_back({config, i});
  }
  return cases;
}

// What the machine's LIST printed for the probe, the screen's padding taken off; empty for
// a configuration whose capture holds no listing.
std::vector<std::string> screen_listing(const Config& config) {
  const std::vector<std::uint8_t> screen =
      fixture(std::string("a3_probe_") + config.name + ".list.txt");
  std::vector<std::string> lines;
  // Taken by value because the loop trims it in place. Line feeds are removed at both ends, as
  // they may stand on either side of a cut.
  for (std::string line : testing::text_lines(screen)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
    while (!line.empty() && line.front() == '\n') line.erase(line.begin());
    // Program lines start with their number; whatever else the screen showed does not start with a
    // digit and is dropped.
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') lines.push_back(line);
  }
  return lines;
}

void PrintTo(const ProbeCase& probe, std::ostream* out) {
  *out << probe.config.name << " line " << kProbeRules[probe.index].line;
}

class ProbeLine : public ::testing::TestWithParam<ProbeCase> {
 protected:
  // Picks the one line under test from both saves. A fatal failure here keeps the test body from
  // running, so the tests can rely on both strings being set.
  void SetUp() override {
    const Config& config = GetParam().config;
    const Saves saves = saves_of(std::string("a3_probe_") + config.name + ".k7");
    const testing::ReadProgram program = testing::read_program(saves.tokenized, saves.family);
    const std::vector<std::string> text = testing::text_lines(saves.text);
    // Both sizes are checked before the index is used, as a short list would be read past its end.
    ASSERT_EQ(program.lines.size(), std::size(kProbeRules));
    ASSERT_EQ(text.size(), std::size(kProbeRules));
    stored_ = program.bytes[GetParam().index];
    typed_ = text[GetParam().index];
    // Compares the text up to the first blank with the rule's number, for example "10" for the
    // first rule. This catches a table and a tape that have the same count but are out of step.
    ASSERT_EQ(typed_.substr(0, typed_.find(' ')),
              std::to_string(kProbeRules[GetParam().index].line));
  }
  std::string stored_;  // what the machine stored
  std::string typed_;   // what it wrote as text
};

// The input is the machine's own text save, so this checks one line at a time what
// TextSaveTokenizesAsTheTokenizedSave checks for whole programs.
TEST_P(ProbeLine, TypedLineIsStoredAsTheMachineStoredIt) {
  std::uint8_t out[kMaxTokenizedLine];
  const TokenizedLine line =
      tokenize_line(GetParam().config.basic, reinterpret_cast<const std::uint8_t*>(typed_.data()),
                    typed_.size(), out);
  ASSERT_EQ(line.error, LineError::none);
  EXPECT_EQ(line.number, kProbeRules[GetParam().index].line);
  EXPECT_EQ(testing::shown(std::string(reinterpret_cast<const char*>(out), line.size)),
            testing::shown(stored_));
}

// Makes any note a test failure: the machines' own lines must list without a remark.
struct NoNotes : Notes {
  void note(const Note& note) override { ADD_FAILURE() << static_cast<int>(note.kind); }
};

// Lists the stored bytes and compares the result with two witnesses, the text save and, where
// there is one, the screen capture.
TEST_P(ProbeLine, StoredLineListsAsTheMachineListedIt) {
  std::string listed;
  NoNotes notes;
  ASSERT_TRUE(list_line(GetParam().config.basic, kProbeRules[GetParam().index].line,
                        reinterpret_cast<const std::uint8_t*>(stored_.data()), stored_.size(),
                        listed, notes));
  EXPECT_EQ(testing::shown(listed), testing::shown(typed_));
  const std::vector<std::string> screen = screen_listing(GetParam().config);
  // An empty capture skips this comparison without failing. The ProbeScreen test fixes which
  // configuration may do so.
  if (!screen.empty()) {
    ASSERT_EQ(screen.size(), std::size(kProbeRules));
    EXPECT_EQ(testing::shown(listed), testing::shown(screen[GetParam().index]));
  }
}

// Names come out like mo5_10_goto_is_go_to. The configuration and the line number together keep
// them unique.
INSTANTIATE_TEST_SUITE_P(Fixtures, ProbeLine, ::testing::ValuesIn(probe_cases()),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                           const ProbeRule& rule = kProbeRules[info.param.index];
                           return std::string(info.param.config.name) + "_" +
                                  std::to_string(rule.line) + "_" + rule.rule;
                         });

// Only the MO6 BASIC 1.0 capture lacks its listing (the LIST command was cut short).
TEST(ProbeScreen, EveryCaptureButOneHoldsTheListing) {
  for (const Config& config : kConfigs) {
    // Without this check, a capture that stopped parsing would silently turn off the screen
    // comparison in ProbeLine.
    const bool held = !screen_listing(config).empty();
    EXPECT_EQ(held, std::string(config.name) != "mo6b1") << config.name;
  }
}

}  // namespace
}  // namespace morvelan::basic
