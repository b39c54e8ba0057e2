/*
 * Checks the three listing functions on byte strings: cutting a pattern into directory and name
 * part, matching one name, and ordering two names. Most tests are tables run through a loop, with
 * a trace that names the failing row. The matching tables share one helper, and since their fields
 * are std::string they reach the byte overload of matches_pattern, where "?" counts bytes. The
 * ordering tests check single pairs first and then a whole sort.
 */
#include "text/pattern_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace morvelan::text {
namespace {

using namespace std::string_literals;

// ---- Directory part and name part ----

struct Split {
  std::string pattern;
  std::string directory;
  std::string name_pattern;
};

TEST(SplitPattern, CutsAtTheLastSeparatorOfEitherKind) {
  // A pattern without a separator reads ".", while one whose only separator comes first reads "/",
  // so an empty directory part is never returned. The ">" and ";" rows show that no other
  // character cuts.
  const Split cases[] = {
      {"", ".", ""},
      {"*.bas", ".", "*.bas"},
      {"PROG.BAS", ".", "PROG.BAS"},
      {"sub/*.bas", "sub", "*.bas"},
      {"sub\\*.bas", "sub", "*.bas"},
      {"a\\b/c\\*.x", "a/b/c", "*.x"},
      {"a/b\\c/*.x", "a/b/c", "*.x"},
      {"..\\up\\*", "../up", "*"},
      {"sub/", "sub", ""},
      {"sub\\", "sub", ""},
      {"/*.bas", "/", "*.bas"},
      {"\\*.bas", "/", "*.bas"},
      {"/", "/", ""},
      {"a/b>c;d", "a", "b>c;d"},
      {"x>y/z", "x>y", "z"},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Both outputs start with old text, so a split that appended to them or left one untouched
    // would fail.
    std::string directory = "stale";
    std::string name_pattern = "stale";
    split_pattern(c.pattern, directory, name_pattern);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(name_pattern, c.name_pattern);
  }
}

// ---- Matching one name ----

struct Match {
  std::string pattern;
  std::string name;
  bool matches;
};

void expect_matches(const std::vector<Match>& cases) {
  for (const Match& c : cases) {
    // PrintToString escapes control characters and bytes that are not printable, which keeps the
    // trace readable for names such as "a\nb".
    SCOPED_TRACE(testing::PrintToString(c.pattern) + " against " + testing::PrintToString(c.name));
    EXPECT_EQ(matches_pattern(c.pattern, c.name), c.matches);
  }
}

TEST(MatchesPattern, LettersMatchEitherCaseOtherBytesExactly) {
  // The accented rows show both halves of the rule: in "\xC3\xA9t\xC3\xA9" only the "t" between
  // the two characters folds.
  expect_matches({
      {"PROG.BAS", "PROG.BAS", true},
      {"PROG.BAS", "prog.bas", true},
      {"prog.bas", "PrOg.BaS", true},
      {"PROG.BAS", "PROG.BAT", false},
      {"PROG.BAS", "PROG.BASX", false},
      {"PROG.BAS", "PROG.BA", false},
      {"PROG.BAS", "XPROG.BAS", false},
      // Only a to z fold: "@" and "`", "[" and "{" sit next to the letters but differ by
      // the same bit.
      {"@", "`", false},
      {"[", "{", false},
      {"_", "_", true},
      // Bytes above 0x7F compare exactly, whatever the locale would say.
      {"\xC3\x89", "\xC3\xA9", false},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9", true},
      {"\xC9", "\xE9", false},
  });
}

TEST(MatchesPattern, QuestionMarkIsExactlyOneByte) {
  // The two-byte rows hold for this overload only; over code points the same character would match
  // a single "?".
  expect_matches({
      {"A?C", "ABC", true},
      {"A?C", "abc", true},
      {"A?C", "AC", false},
      {"A?C", "ABBC", false},
      {"A?C", "A.C", true},
      {"???", "ab", false},
      {"???", "abc", true},
      {"???", "abcd", false},
      {"?", "\xC3\xA9", false},  // one character, two bytes
      {"??", "\xC3\xA9", true},
  });
}

TEST(MatchesPattern, StarMatchesAnyRunDotsIncluded) {
  // With "*aab" against "aaab" the star first takes nothing, "aa" matches and "b" meets the third
  // "a". The star then takes one "a" and the rest fits. In "*ab*ab" against "abxabab" only the
  // second star grows, until it holds "xab".
  expect_matches({
      {"*", "PROG", true},
      {"*", "PROG.BAS", true},
      {"*", "a.b.c", true},
      {"*.BAS", "PROG.BAS", true},
      {"*.BAS", "prog.bas", true},
      {"*.BAS", "a.b.bas", true},
      {"*.BAS", "PROG.BAT", false},
      {"*.BAS", "PROG.BASIC", false},
      {"*.BAS", ".BAS", false},  // hidden, see below
      {"P*", "P", true},
      {"P*G", "PG", true},
      {"P*G", "PROG", true},
      {"P*G", "PROGS", false},
      {"*G*G*", "GG", true},
      {"*G*G*", "aGbGc", true},
      {"*G*G*", "aGb", false},
      {"**", "x", true},
      {"*?", "", false},
      {"*?", "x", true},
      {"*?*", "x", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "abcb", false},
      // A star that must give back bytes after a false start.
      {"*aab", "aaab", true},
      {"*ab*ab", "abxabab", true},
      {"*.*.*", "a.b", false},
      {"*.*.*", "a..", true},
  });
}

TEST(MatchesPattern, DotStarAlsoMatchesNamesWithoutADot) {
  // "P?.*" fails against "PX" as it stands, for want of a dot; the matcher then drops the ".*" and
  // tries "P?", which fits. "PROG." needs no second try, because the star may take nothing.
  expect_matches({
      {"PROG.*", "PROG", true},
      {"PROG.*", "prog", true},
      {"PROG.*", "PROG.BAS", true},
      {"PROG.*", "PROG.", true},
      {"PROG.*", "PROG.A.B", true},
      {"PROG.*", "PROGRAM", false},
      {"PROG.*", "PRO", false},
      {"*.*", "PROG", true},
      {"*.*", "PROG.BAS", true},
      {"*.*", "x", true},
      {"P?.*", "PX", true},
      {"P?.*", "P", false},
      // Only a final ".*" has this meaning.
      {"PROG.*X", "PROG", false},
      {"PROG.?", "PROG", false},
      {"PROG*", "PROG", true},
  });
}

TEST(MatchesPattern, DotNamesOnlyForAPatternThatStartsWithADot) {
  // ".*" also ends in ".*", so for "visible" the matcher retries with an empty rest, which fits no
  // characters and fails. "..." is an ordinary dot name, since only names of one or two dots are
  // refused outright.
  expect_matches({
      {"", ".hidden", false},
      {"*", ".hidden", false},
      {"*.*", ".hidden", false},
      {"?hidden", ".hidden", false},
      {"*hidden", ".hidden", false},
      {".*", ".hidden", true},
      {".h*", ".hidden", true},
      {".H*", ".hidden", true},
      {".h*", ".other", false},
      {".*", "visible", false},
      {".*", "a.b", false},
      // "." and ".." are never listed, whatever the pattern.
      {".*", ".", false},
      {".*", "..", false},
      {".", ".", false},
      {"..", "..", false},
      {".?", "..", false},
      {"*", ".", false},
      {"", "..", false},
      {".*", "...", true},
  });
}

TEST(MatchesPattern, EmptyPatternMatchesEveryVisibleName) {
  expect_matches({
      {"", "PROG", true},
      {"", "PROG.BAS", true},
      {"", "a", true},
      {"", "dir.tmp", true},
      {"", "", false},
  });
}

TEST(MatchesPattern, NamesHoldingAControlCharacterNeverMatch) {
  // The s suffix keeps all three characters of "a\0b"; a plain literal would end at the zero and
  // become "a", which matches. The literal with \x1b is split in two because the following "b"
  // would otherwise be read as another hex digit.
  expect_matches({
      {"*", "a\nb", false},
      {"*", "a\rb", false},
      {"*", "\tab", false},
      {"*", "ab\x1F", false},
      {"*", "a\x01", false},
      {"*", "a\0b"s, false},
      {"", "a\nb", false},
      {"a?b",
       "a\x1b"
       "b",
       false},
      {"*", "ab\x7F", true},  // DEL is not below 0x20
      {"*", "a b", true},
  });
}

TEST(MatchesPattern, PatternCharactersOfShellsAreLiteral) {
  // The backslash row works because matches_pattern does not split: separators have a meaning only
  // in split_pattern.
  expect_matches({
      {"a;b", "a;b", true},
      {"a;b", "a", false},
      {"x>pwned", "x>pwned", true},
      {"x>pwned", "x", false},
      {"[ab]", "a", false},
      {"[ab]", "[AB]", true},
      {"$HOME", "$home", true},
      {"a\\b", "a\\b", true},
  });
}

// ---- The order of the listing ----

TEST(ListedBefore, FoldsLettersThenBreaksTiesByRawBytes) {
  struct Pair {
    std::string first;
    std::string second;
  };
  // "Ab" and "aB" are equal once folded, so the first differing raw byte decides, 0x41 against
  // 0x61. Length counts before that tie-break, which puts "A" ahead of "AA" and also "a" ahead of
  // "AA".
  const Pair cases[] = {
      {"ALPHA", "beta"},    {"alpha", "BETA"},
      {"A", "AA"},          {"a", "AA"},
      {"AB", "ab"},  // a tie apart from case: the raw bytes decide
      {"Ab", "aB"},         {"aB", "ab"},
      {"PROG", "PROG.BAS"}, {"PROG.BAS", "PROG1"},  // "." is 0x2E, "1" is 0x31
      {"1", "A"},           {"Z", "_"},  // "_" is 0x5F, above "Z" once letters are upper case
      {"z", "_"},           {"_", "~"},
      {"a_", "["},    // "a" folds to 0x41, below "[" (0x5B) as a raw "a" (0x61) is not
      {"~", "\x80"},  // bytes above 0x7F come last, unsigned
      {"\x80", "\xFF"},     {"", "a"},
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.first) + " before " + testing::PrintToString(c.second));
    EXPECT_TRUE(listed_before(c.first, c.second));
    // The reverse must be false too, or std::sort would be given a comparison that contradicts
    // itself.
    EXPECT_FALSE(listed_before(c.second, c.first));
  }
}

TEST(ListedBefore, NoNameComesBeforeItself) {
  // Equal names run through both loops of listed_before and reach its final false, as a strict
  // order requires.
  for (const std::string name : {"", "a", "A", "PROG.BAS", "\xFF"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(listed_before(name, name));
  }
}

TEST(ListedBefore, SortsAScrambledDirectoryIntoOneOrder) {
  std::vector<std::string> names = {"prog.bas", "Zeta", "_tmp", "PROG.BAS",          "alpha",
                                    "10.BAS",   "Prog", "PROG", "\xC3\xA9t\xC3\xA9", "Alpha",
                                    "b",        "2"};
  // "Prog" stands before "PROG.BAS" although its raw "r" is larger: the folded prefix is equal and
  // the shorter name wins.
  const std::vector<std::string> expected = {"10.BAS",   "2",    "Alpha", "alpha",
                                             "b",        "PROG", "Prog",  "PROG.BAS",
                                             "prog.bas", "Zeta", "_tmp",  "\xC3\xA9t\xC3\xA9"};
  // Every starting order gives the same result: the comparison is total.
  for (int round = 0; round < 3; ++round) {
    std::rotate(names.begin(), names.begin() + 5, names.end());
    // Reverses the first two, three and then four names. The list is not reset between rounds, so
    // the shuffles build on each other, and the sort works on a copy.
    std::reverse(names.begin(), names.begin() + round + 2);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), listed_before);
    EXPECT_EQ(sorted, expected);
  }
}

}  // namespace
}  // namespace morvelan::text
