// Programs read as far as they are sound, and programs written in the order of their lines.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>
#include <vector>

#include "basic/program_file.h"
#include "program_text.h"

namespace morvelan::basic {
namespace {

using Payload = std::vector<std::uint8_t>;

// 10 PRINT "A" / 20 GOTO 10 / 30 END, for the MO5: lines at 3, 13 and 23, the end of
// program at 29.
Payload sound_program() {
  return testing::tokenize_program(Basic::mo_1_0, {"10 PRINT \"A\"", "20 GOTO 10", "30 END"});
}

void set_length(Payload& payload, int change) {
  const int length = (payload[1] << 8 | payload[2]) + change;
  payload[1] = static_cast<std::uint8_t>(length >> 8);
  payload[2] = static_cast<std::uint8_t>(length);
}

// A fault that ends the reading. The line number is empty when the fault comes before a number
// could be read or belongs to no line. The offset is the start of the faulty line, or the token
// itself for a bad token.
struct Hostile {
  const char* name;
  std::function<void(Payload&)> spoil;
  std::size_t lines;  // listed before the fault
  NoteKind kind;
  std::optional<std::uint16_t> line_number;
  std::size_t offset;
};

const Hostile kHostile[] = {
    {"zero_link_before_the_end", [](Payload& p) { p[13] = p[14] = 0; }, 1,
     NoteKind::zero_link_before_end, std::nullopt, 13},
    {"length_larger_than_the_lines", [](Payload& p) { set_length(p, 4); }, 3,
     NoteKind::length_too_large, std::nullopt, 31},
    {"length_smaller_than_the_lines", [](Payload& p) { set_length(p, -8); }, 2,
     NoteKind::length_too_small, std::nullopt, 23},
    {"length_ending_inside_a_line", [](Payload& p) { set_length(p, -4); }, 2,
     NoteKind::length_too_small, 30, 23},
    {"length_ending_inside_the_end_of_program", [](Payload& p) { set_length(p, -1); }, 3,
     NoteKind::length_too_small, std::nullopt, 29},
    {"line_without_its_00",
     [](Payload& p) {
       p.erase(p.begin() + 22);
       set_length(p, -1);
     },
     1, NoteKind::line_without_end, 20, 13},
    {"last_line_without_its_00",
     [](Payload& p) {
       p.erase(p.begin() + 28);
       set_length(p, -1);
     },
     3, NoteKind::line_without_end, 30, 23},
    {"line_number_going_down", [](Payload& p) { p[26] = 15; }, 2, NoteKind::line_number_not_above,
     15, 23},
    {"line_number_repeated", [](Payload& p) { p[26] = 20; }, 2, NoteKind::line_number_not_above, 20,
     23},
    {"line_number_above_63999",
     [](Payload& p) {
       // 0xFA00 is 64000, the first number above the limit.
       p[25] = 0xFA;
       p[26] = 0x00;
     },
     2, NoteKind::line_number_too_big, 64000, 23},
    {"function_byte_past_every_table", [](Payload& p) { p[17] = 0xFF, p[18] = 0xC5; }, 1,
     NoteKind::token_past_tables, 20, 17},
    {"function_byte_below_the_tokens", [](Payload& p) { p[17] = 0xFF, p[18] = 0x41; }, 1,
     NoteKind::token_past_tables, 20, 17},
    {"statement_byte_past_every_table", [](Payload& p) { p[27] = 0xF9; }, 2,
     NoteKind::token_past_tables, 30, 27},
    {"cut_inside_a_line", [](Payload& p) { p.resize(28); }, 2, NoteKind::cut, 30, 23},
    {"cut_inside_a_line_number", [](Payload& p) { p.resize(26); }, 2, NoteKind::cut, std::nullopt,
     23},
    {"cut_before_the_end_of_program", [](Payload& p) { p.resize(29); }, 3, NoteKind::cut,
     std::nullopt, 29},
    {"cut_in_the_length", [](Payload& p) { p.resize(2); }, 0, NoteKind::cut, std::nullopt, 3},
    {"protected", [](Payload& p) { p[0] = 0xFE; }, 0, NoteKind::protected_program, std::nullopt, 0},
    {"not_a_program", [](Payload& p) { p[0] = 0x0D; }, 0, NoteKind::not_a_program, std::nullopt, 0},
};

void PrintTo(const Hostile& hostile, std::ostream* out) {
  *out << hostile.name;
}

class HostileProgram : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileProgram, IsReadAsFarAsItIsSound) {
  Payload payload = sound_program();
  // Guards the offsets in kHostile: if the sound program changed size, the changes would hit other
  // bytes than the rows describe.
  ASSERT_EQ(payload.size(), 31u);
  GetParam().spoil(payload);
  const testing::ReadProgram whole = testing::read_program(payload, cassette::Family::mo);
  EXPECT_TRUE(whole.failed);
  // Fatal, because the loop below indexes the three sound lines with this count.
  ASSERT_EQ(whole.lines.size(), GetParam().lines);
  const std::vector<std::string> sound = {"10 PRINT \"A\"", "20 GOTO 10", "30 END"};
  for (std::size_t i = 0; i < whole.lines.size(); ++i) EXPECT_EQ(whole.lines[i], sound[i]);
  // Exactly one note: the reader stops at the first fault and does not report what follows from
  // it.
  ASSERT_EQ(whole.notes.size(), 1u);
  const Note& note = whole.notes[0];
  EXPECT_EQ(note.kind, GetParam().kind);
  EXPECT_EQ(note.line_number, GetParam().line_number);
  EXPECT_EQ(note.offset, GetParam().offset);
  // The lines are numbered 10, 20 and 30, so after two good lines the note must say 20. With none
  // listed there is no line to name.
  if (GetParam().lines > 0) {
    EXPECT_EQ(note.after_line, 10 * GetParam().lines);
  }
  // The same, fed a byte or three at a time.
  for (const std::size_t chunk : {1, 3}) {
    // A link, a number or the length may now be split between two chunks, and the fault must still
    // be found at the same offset.
    const testing::ReadProgram cut =
        testing::read_program(payload, cassette::Family::mo, std::nullopt, chunk);
    EXPECT_EQ(cut.lines, whole.lines) << chunk;
    ASSERT_EQ(cut.notes.size(), 1u) << chunk;
    EXPECT_EQ(cut.notes[0].kind, note.kind) << chunk;
    EXPECT_EQ(cut.notes[0].offset, note.offset) << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileProgram, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                           return std::string(info.param.name);
                         });

// A program that is unusual but readable: all three lines must come out, with just these notes and
// read as this BASIC.
struct Odd {
  const char* name;
  cassette::Family family;
  std::function<void(Payload&)> spoil;
  std::vector<NoteKind> notes;
  Basic read_as;
};

// The rows show that the first link is the one compared with the known program starts. A wrong
// link at 13 gives no note, and a first link only 3 off is still accepted. When it matches no
// start, the reader falls back on a BASIC of the tape's family: mo_1_0 for MO, to7_1_0 for TO.
const Odd kOdd[] = {
    {"links_all_0101",
     cassette::Family::mo,
     [](Payload& p) {
       for (const std::size_t at : {3, 13, 23}) p[at] = p[at + 1] = 0x01;
     },
     {NoteKind::links_match_no_start},
     Basic::mo_1_0},
    {"links_of_a_to7_on_an_mo_tape",
     cassette::Family::mo,
     [](Payload& p) {
       p[3] = 0x65;
       p[4] = 0xFF;
     },
     {NoteKind::links_match_no_start},
     Basic::mo_1_0},
    {"links_of_an_mo5_on_a_to_tape",
     cassette::Family::to,
     [](Payload&) {},
     {NoteKind::links_match_no_start},
     Basic::to7_1_0},
    {"a_wrong_link_after_the_first",
     cassette::Family::mo,
     [](Payload& p) {
       p[13] = 0x12;
       p[14] = 0x34;
     },
     {},
     Basic::mo_1_0},
    {"a_link_near_the_start",
     cassette::Family::mo,
     [](Payload& p) { p[4] += 3; },
     {},
     Basic::mo_1_0},
    {"bytes_after_the_end",
     cassette::Family::mo,
     [](Payload& p) {
       // The length is left alone, so these bytes lie beyond the end of the program and do not
       // become part of it.
       p.insert(p.end(), {0x00, 0x1A, 0x1A});
     },
     {NoteKind::data_after_end},
     Basic::mo_1_0},
    {"token_the_basic_lacks",
     cassette::Family::mo,
     [](Payload& p) { p[27] = 0x86; },
     {NoteKind::unknown_token},
     Basic::mo_1_0},
};

void PrintTo(const Odd& odd, std::ostream* out) {
  *out << odd.name;
}

class OddProgram : public ::testing::TestWithParam<Odd> {};

TEST_P(OddProgram, IsReadWholeWithAWarning) {
  Payload payload = sound_program();
  GetParam().spoil(payload);
  const testing::ReadProgram program = testing::read_program(payload, GetParam().family);
  EXPECT_FALSE(program.failed);
  EXPECT_EQ(program.lines.size(), 3u);
  std::vector<NoteKind> kinds;
  for (const Note& note : program.notes) kinds.push_back(note.kind);
  // The whole list is compared, in order, so an unexpected extra note fails as well as a missing
  // one.
  EXPECT_EQ(kinds, GetParam().notes);
  EXPECT_EQ(program.basic, GetParam().read_as);
}

INSTANTIATE_TEST_SUITE_P(Warnings, OddProgram, ::testing::ValuesIn(kOdd),
                         [](const ::testing::TestParamInfo<Odd>& info) {
                           return std::string(info.param.name);
                         });

TEST(ProgramReader, ATokenTheBasicLacksIsKeptAndPlaced) {
  Payload payload = sound_program();
  payload[27] = 0x86;  // LET, which the MO5 lacks
  const testing::ReadProgram program = testing::read_program(payload, cassette::Family::mo);
  ASSERT_EQ(program.lines.size(), 3u);
  // The byte is passed through raw, so nothing of the line is lost in the listing.
  EXPECT_EQ(program.lines[2], "30 \x86");
  ASSERT_EQ(program.notes.size(), 1u);
  EXPECT_EQ(program.notes[0].line_number, 30);
  EXPECT_EQ(program.notes[0].offset, 27u);
  // Read as a TO7's program, it is LET.
  EXPECT_EQ(testing::read_program(payload, cassette::Family::mo, Basic::to7_1_0).lines[2],
            "30 LET");
}

TEST(ProgramReader, AMissing00IsFoundWithTheBasicGivenToo) {
  Payload payload = sound_program();
  // The same damage as in line_without_its_00, now with the BASIC given by the caller instead of
  // found by the reader.
  payload.erase(payload.begin() + 22);
  set_length(payload, -1);
  const testing::ReadProgram program =
      testing::read_program(payload, cassette::Family::mo, Basic::mo_1_0);
  EXPECT_EQ(program.lines.size(), 1u);
  ASSERT_EQ(program.notes.size(), 1u);
  EXPECT_EQ(program.notes[0].kind, NoteKind::line_without_end);
  // Given another BASIC, the links are no guide: the lines are read as LOAD would.
  const testing::ReadProgram as_to7 =
      testing::read_program(payload, cassette::Family::mo, Basic::to7_1_0);
  EXPECT_EQ(as_to7.lines.size(), 2u);
}

TEST(ProgramReader, AnEmptyProgramOfEitherKind) {
  for (const Basic basic : {Basic::mo_1_0, Basic::basic_128, Basic::to8_1_0, Basic::basic_512}) {
    // A writer given no lines still yields a complete payload that the reader accepts.
    const Payload payload = ProgramWriter(basic).payload();
    const testing::ReadProgram program = testing::read_program(payload, family_of(basic));
    EXPECT_FALSE(program.failed) << basic_name(basic);
    EXPECT_TRUE(program.lines.empty());
    EXPECT_TRUE(program.notes.empty());
    // An empty TO8 BASIC 1.0 program cannot be told from a TO7 one.
    EXPECT_EQ(program.basic, basic == Basic::to8_1_0 ? Basic::to7_1_0 : basic);
  }
}

// Lines may arrive in any order, and a repeated number replaces the earlier line: "20 PRINT 2"
// wins over "20 PRINT 1". The result must equal the payload written in order, so no trace of the
// order or of the replaced line may remain.
TEST(ProgramWriter, KeepsTheLinesInTheOrderOfTheirNumbers) {
  const Payload in_order =
      testing::tokenize_program(Basic::to7_1_0, {"10 CLS", "20 PRINT 2", "30 END"});
  EXPECT_EQ(
      testing::tokenize_program(Basic::to7_1_0, {"30 END", "10 CLS", "20 PRINT 1", "20 PRINT 2"}),
      in_order);
  ProgramWriter writer(Basic::to7_1_0);
  const std::uint8_t end[] = {0x80};
  const std::uint8_t cls[] = {0x9D};
  const std::uint8_t print[] = {0xAB, ' ', '2'};
  // add_line takes only the tokenized body; the number is passed separately, and the link and the
  // 00 are left to the writer.
  ASSERT_TRUE(writer.add_line(10, cls, 1));
  ASSERT_TRUE(writer.add_line(25, end, 1));
  ASSERT_TRUE(writer.add_line(20, print, 3));
  ASSERT_TRUE(writer.add_line(30, end, 1));
  writer.remove_line(25);
  writer.remove_line(26);
  EXPECT_EQ(writer.lines(), 3u);
  EXPECT_EQ(writer.payload(), in_order);
}

TEST(ProgramWriter, RefusesALineOnceTheProgramWouldNotFit) {
  for (const Basic basic : {Basic::mo_1_0, Basic::basic_512}) {
    ProgramWriter writer(basic);
    // With its link, number and 00, each of these lines takes 255 bytes of the program.
    const std::vector<std::uint8_t> body(250, 'A');
    std::uint16_t number = 0;
    while (writer.add_line(number, body.data(), body.size())) ++number;
    const Payload payload = writer.payload();
    EXPECT_LE(payload.size(), kMaxPayload);
    // The writer must not give up early either. For the MO BASIC the bound is 65536 - 9636 =
    // 55900, so the payload must end less than 260 bytes below it, too little room for another
    // such line and 5 bytes more.
    EXPECT_GT(payload.size() + 255 + 5, basic == Basic::mo_1_0 ? 0x10000u - 0x25A4 : 0x10000u);
    const testing::ReadProgram program = testing::read_program(payload, family_of(basic));
    EXPECT_FALSE(program.failed) << basic_name(basic);
    EXPECT_TRUE(program.notes.empty()) << basic_name(basic);
    // Numbering starts at 0 and stops at the refused line, so the last number equals the count of
    // lines accepted. The refused line must have left nothing behind.
    EXPECT_EQ(program.lines.size(), number);
  }
}

}  // namespace
}  // namespace morvelan::basic
