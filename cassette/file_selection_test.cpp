/*
 * Checks how tape file names are shown, matched by wildcards and selected by a list of names. Two
 * tables drive the parameterized tests: one calls `matches_wildcards` directly, the other parses a
 * list, runs the files of `kTape` through `selects` in order and compares both the files taken and
 * the names left unmatched. Plain tests cover refused lists, parsing a second time and the
 * overload for a HeaderRecord.
 */
#include "cassette/file_selection.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

using Names = std::vector<std::string>;

// A header's fields as a tape holds them: padded with blanks to 8 and 3 bytes.
struct TapeName {
  std::string name;
  std::string extension;
};

// `resize` pads a short field with blanks and would cut a longer one, so "GAME" becomes "GAME" and
// four blanks, and an empty extension three blanks.
TapeName on_tape(std::string name, std::string extension) {
  name.resize(8, ' ');
  extension.resize(3, ' ');
  return {name, extension};
}

TEST(ShownFileName, IsNameDotExtensionWithoutTrailingBlanks) {
  EXPECT_EQ(shown_file_name("HELLO   ", "BAS"), "HELLO.BAS");
  EXPECT_EQ(shown_file_name("HELLO   ", "   "), "HELLO");
  EXPECT_EQ(shown_file_name("MY PROG ", "B  "), "MY PROG.B");
  EXPECT_EQ(shown_file_name("LONGNAME", "BIN"), "LONGNAME.BIN");
  // 0x01, 0xE9 and 0x7F lie outside 0x20 to 0x7E and each show as one '?'. The five blanks at the
  // end of the name are removed first, so they leave no trace.
  EXPECT_EQ(shown_file_name(std::string("A\x01\xE9     ", 8), "B\x7F "), "A??.B?");
  // A blank name still gets the dot, because only the extension decides whether one is added.
  EXPECT_EQ(shown_file_name("        ", "DAT"), ".DAT");
  const HeaderRecord header =
      HeaderRecord::make("LEVEL2", "BIN", HeaderRecord::kMachineCode, HeaderRecord::kBinaryMode);
  EXPECT_EQ(shown_file_name(header), "LEVEL2.BIN");
}

struct MatchCase {
  const char* name;
  const char* pattern;
  const char* text;
  bool matches;
};

// A failure names the case, not its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name;
}

// Adds nothing to its base; a fixture type of its own is what ties the table below to its TEST_P.
class Wildcards : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Wildcards, Match) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(matches_wildcards(c.pattern, c.text), c.matches);
}

// "StarsBackTrack" needs the retry: in "BANANA" the second A of the pattern matches the A at index
// 3, and the last star takes the remaining "NA". "StarsCannotMatch" runs the last star to the end
// of the text without finding a Z. The two high-byte cases show that 0xE9 counts as one byte for
// "?" and that 0xC9 and 0xE9 are not folded together.
INSTANTIATE_TEST_SUITE_P(Table, Wildcards,
                         ::testing::ValuesIn(std::vector<MatchCase>{
                             {"Same", "GAME", "GAME", true},
                             {"CaseFolded", "game", "GaMe", true},
                             {"Longer", "GAME", "GAMES", false},
                             {"Shorter", "GAMES", "GAME", false},
                             {"StarAlone", "*", "ANYTHING", true},
                             {"StarMatchesNothing", "GAME*", "GAME", true},
                             {"StarInside", "G*E", "GAME", true},
                             {"StarsBackTrack", "*A*A*", "BANANA", true},
                             {"StarsCannotMatch", "*A*Z", "BANANA", false},
                             {"QuestionIsOneByte", "G?ME", "GAME", true},
                             {"QuestionNeedsAByte", "GAME?", "GAME", false},
                             {"QuestionMatchesHighByte", "A?", "A\xE9", true},
                             {"HighBytesNotFolded", "\xC9", "\xE9", false},
                             {"EmptyMatchesEmpty", "", "", true},
                             {"EmptyMatchesNothingElse", "", "A", false},
                             {"DotIsPlain", "A.B", "AXB", false},
                         }),
                         [](const ::testing::TestParamInfo<MatchCase>& info) {
                           // GoogleTest builds the test's name from this, so the case names must
                           // be unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// The tape that every case of the table is matched against.
const std::vector<TapeName> kTape = {
    on_tape("LOADER", "BAS"), on_tape("GAME", "BIN"),  on_tape("LEVEL1", "DAT"),
    on_tape("LEVEL2", "DAT"), on_tape("GAME", "BAS"),  on_tape("NOTES", ""),
    on_tape("game", "bin"),   on_tape("MY PROG", "B"),
};

struct SelectionCase {
  const char* name;
  const char* value;
  Names taken;      // the tape's files taken, shown, in the tape's order
  Names unmatched;  // the names that matched nothing
};

// A failure names the case, not its bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) {
  *os << c.name;
}

class Selection : public ::testing::TestWithParam<SelectionCase> {};

// The files are handed over padded, as on a tape, and `selects` strips them. `unmatched` is read
// only after the whole tape has passed, as a name may match as late as the last file.
TEST_P(Selection, TakesTheNamedFilesInTheTapesOrder) {
  const SelectionCase& c = GetParam();
  FileSelection selection;
  ASSERT_TRUE(selection.parse(c.value));
  Names taken;
  for (const TapeName& file : kTape)
    if (selection.selects(file.name, file.extension))
      taken.push_back(shown_file_name(file.name, file.extension));
  EXPECT_EQ(taken, c.taken);
  EXPECT_EQ(selection.unmatched(), c.unmatched);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Selection,
    ::testing::ValuesIn(std::vector<SelectionCase>{
        {"NameMatchesAnyExtension", "GAME", {"GAME.BIN", "GAME.BAS", "game.bin"}, {}},
        {"NameAndExtension", "GAME.BIN", {"GAME.BIN", "game.bin"}, {}},
        {"CaseFolded", "loader.bas", {"LOADER.BAS"}, {}},
        {"SeveralNamesKeepTheTapesOrder", "LEVEL2,LOADER", {"LOADER.BAS", "LEVEL2.DAT"}, {}},
        {"NameWithBlankExtension", "NOTES", {"NOTES"}, {}},
        {"TrailingDotMeansBlankExtension", "NOTES.,GAME.", {"NOTES"}, {"GAME."}},
        {"StarExtension", "LEVEL1.*", {"LEVEL1.DAT"}, {}},
        {"StarName", "*.BAS", {"LOADER.BAS", "GAME.BAS"}, {}},
        {"QuestionMark", "LEVEL?", {"LEVEL1.DAT", "LEVEL2.DAT"}, {}},
        {"QuestionNeedsAByte", "NOTES?", {}, {"NOTES?"}},
        {"EveryFile",
         "*",
         {"LOADER.BAS", "GAME.BIN", "LEVEL1.DAT", "LEVEL2.DAT", "GAME.BAS", "NOTES", "game.bin",
          "MY PROG.B"},
         {}},
        {"BlankInsideAName", "my prog.b", {"MY PROG.B"}, {}},
        {"TrailingBlanksOfANameIgnored", "GAME .BIN ", {"GAME.BIN", "game.bin"}, {}},
        {"PaddedFieldsAreNotPartOfTheName", "GAME????", {}, {"GAME????"}},
        {"OverlappingNamesTakeAFileOnce",
         "GAME,G*,*.BIN",
         {"GAME.BIN", "GAME.BAS", "game.bin"},
         {}},
        {"NamesThatMatchNothingAreKept",
         "LOADER,MISSING,LEVEL3.DAT,LOADER.BIN",
         {"LOADER.BAS"},
         {"MISSING", "LEVEL3.DAT", "LOADER.BIN"}},
        {"PrefixIsNoMatch", "LEVEL", {}, {"LEVEL"}},
    }),
    [](const ::testing::TestParamInfo<SelectionCase>& info) {
      // The same limits on names hold here as for the table of wildcards.
      return std::string(info.param.name);
    });

// The empty name is tried alone, at the start, in the middle and at the end of the list.
TEST(FileSelection, EmptyNamesAreRefused) {
  for (const char* value : {"", ",", "A,,B", "A,", ",A"}) {
    FileSelection selection;
    // A good list goes in first, so that a refused one has something it could wrongly overwrite.
    ASSERT_TRUE(selection.parse("KEPT"));
    EXPECT_FALSE(selection.parse(value)) << '"' << value << '"';
    EXPECT_EQ(selection.unmatched(), Names{"KEPT"}) << "the selection is left as it was";
  }
}

TEST(FileSelection, ParsingAgainReplacesTheNames) {
  FileSelection selection;
  ASSERT_TRUE(selection.parse("FIRST,SECOND"));
  ASSERT_TRUE(selection.parse("THIRD"));
  // The size shows that the new names replace the old ones and are not added to them.
  EXPECT_EQ(selection.size(), 1u);
  EXPECT_EQ(selection.unmatched(), Names{"THIRD"});
}

// The lower-case pattern also shows that case is folded on this path, which forwards the header's
// two fields to the other `selects`.
TEST(FileSelection, HeaderRecordIsMatchedByItsFields) {
  FileSelection selection;
  ASSERT_TRUE(selection.parse("code.bin"));
  const HeaderRecord header =
      HeaderRecord::make("CODE", "BIN", HeaderRecord::kMachineCode, HeaderRecord::kBinaryMode);
  EXPECT_TRUE(selection.selects(header));
  EXPECT_TRUE(selection.unmatched().empty());
}

}  // namespace
}  // namespace morvelan::cassette
