#include "cassette/listing_check.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

class RecordingFindings final : public ListingFindings {
 public:
  void found(const ListingFinding& finding) override { findings.push_back(finding); }
  std::vector<ListingFinding> findings;
};

// The findings of a text, as "LINE: error|warning: reason" lines, fed in chunks of
// `chunk` bytes (0: all at once).
// The reason in English, one short line without the line's place ("line number 70000 is
// above 63999").
std::string english_reason(const ListingFinding& finding) {
  const std::string value = std::to_string(finding.value);
  switch (finding.problem) {
    case ListingProblem::line_too_long:
      return "line of " + value + " bytes, longer than " + std::to_string(kMaxLineBytes) +
             " (an accented letter counts 3)";
    case ListingProblem::no_line_number:
      return "line without a line number";
    case ListingProblem::line_number_too_big:
      if (finding.value == std::numeric_limits<std::uint32_t>::max()) {
        return "line number above " + std::to_string(kMaxLineNumber);
      }
      return "line number " + value + " is above " + std::to_string(kMaxLineNumber);
    case ListingProblem::duplicate_line_number:
      return "line number " + value + " used again; the machine keeps the later line";
    case ListingProblem::out_of_order:
      return "line " + value + " comes after line " + std::to_string(finding.previous) +
             "; the machine sorts the lines";
    case ListingProblem::tab_in_string:
      return "TAB inside a string; the machine deletes it";
  }
  return {};
}

// The findings of the errors' kinds, or of the warnings', that the checker counted.
std::uint64_t counted(const ListingChecker& checker, bool errors) {
  std::uint64_t sum = 0;
  for (std::size_t problem = 0; problem < kListingProblems; ++problem) {
    const auto kind = static_cast<ListingProblem>(problem);
    if (is_error(kind) == errors) sum += checker.count(kind);
  }
  return sum;
}

std::string check(const std::string& text, std::size_t chunk = 0) {
  ListingChecker checker;
  RecordingFindings findings;
  if (chunk == 0) chunk = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    const std::string piece = text.substr(at, chunk);
    checker.feed(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(), findings);
  }
  checker.finish(findings);
  std::string out;
  std::uint64_t errors = 0;
  for (const ListingFinding& f : findings.findings) {
    errors += is_error(f.problem) ? 1 : 0;
    out += std::to_string(f.line) + (is_error(f.problem) ? ": error: " : ": warning: ") +
           english_reason(f) + "\n";
  }
  EXPECT_EQ(counted(checker, true), errors);
  EXPECT_EQ(counted(checker, false), findings.findings.size() - errors);
  return out;
}

TEST(ListingCheck, LineCases) {
  const std::string long_line = "10 REM " + std::string(248, 'x');  // 255 bytes
  struct Case {
    std::string text;
    std::string findings;
  };
  const Case cases[] = {
      {"10 PRINT \"A\"\r20 END\r", ""},
      {"", ""},
      {"\r\n  \n\t\r10 END", ""},  // blank lines, and a last line without a line end
      {"   10 END\r", ""},         // blanks before the number
      {"0 END\r63999 END\r", ""},
      {long_line + "\r", ""},
      {long_line + "x\r",
       "1: error: line of 256 bytes, longer than 255 (an accented letter counts 3)\n"},
      {"10 REM " + std::string(83, '\x16') + "\x16\x42\x65\r", ""},  // 255 with a sequence
      {"10 REM " + std::string(249, 'x'),
       "1: error: line of 256 bytes, longer than 255 (an accented letter counts 3)\n"},
      {"PRINT 1\r", "1: error: line without a line number\n"},
      {"10 END\r  X=1\n", "2: error: line without a line number\n"},
      {"64000 END\r", "1: error: line number 64000 is above 63999\n"},
      {"99999999999999999999 END\r", "1: error: line number above 63999\n"},
      {"10 A\r10 B\r", "2: warning: line number 10 used again; the machine keeps the later line\n"},
      {"20 A\r10 B\r30 C\r",
       "2: warning: line 10 comes after line 20; the machine sorts the lines\n"},
      {"10 PRINT \"A\tB\"\r", "1: warning: TAB inside a string; the machine deletes it\n"},
      {"10\tPRINT \"AB\"\t:REM\t\r", ""},  // TABs outside strings
      {"10 A$=\"\"+\"x\"\t\r", ""},        // the TAB is after the second string
      {"10 A\n\r", ""},                    // LF then CR: two line ends, the second line blank
      {"10A\r20\r", ""},                   // a number alone, or glued to what follows
      {"10 A\r\r\n20 B\r\r\n30\r", ""},
      {"10 A\rX\n20 B\r\nY",
       "2: error: line without a line number\n4: error: line without a line number\n"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      EXPECT_EQ(check(c.text, chunk), c.findings) << "[" << c.text << "] chunk " << chunk;
    }
  }
}

// Listings of many lines of every kind (numbers repeated, out of order, too big; lines
// too long, without a number, blank; TABs in and out of strings; every line end), whose
// lines are read many at a time: the findings are the same whatever the chunks.
TEST(ListingCheck, ManyLinesGiveTheSameFindingsWhateverTheChunks) {
  std::mt19937 random(5);
  const char* const ends[] = {"\r", "\n", "\r\n", "\n\r"};
  const char* const bodies[] = {" PRINT \"A\"", " A$=\"X\tY\"", "\tREM\t", "", " GOTO 10"};
  for (int round = 0; round < 30; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(random() % 60);
    for (int l = 0; l < lines; ++l) {
      switch (random() % 11) {
        case 0:
          text += "  X=1";  // no number
          break;
        case 1:
          text += "   ";  // blank
          break;
        case 2:
          text += "70000 END";
          break;
        case 3:
          text += std::to_string(random() % 100) + " REM " + std::string(250, 'x');
          break;
        case 4:
          break;  // empty: its line end right after the last one
        default:
          text += std::to_string(random() % 100) + bodies[random() % std::size(bodies)];
      }
      text += ends[random() % std::size(ends)];
    }
    if (random() % 2 == 0) text += "5 LAST";  // no line end
    const std::string whole = check(text);
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{64}, std::size_t{300}}) {
      EXPECT_EQ(check(text, chunk), whole) << "round " << round << ", chunk " << chunk;
    }
  }
}

TEST(ListingCheck, LinesCountEveryKindOfLineEnd) {
  EXPECT_EQ(check("1\r2\n3\r\n4\n\n6 A\r5\r"),
            "7: warning: line 5 comes after line 6; the machine sorts the lines\n");
}

TEST(ListingCheck, MemoryStaysTheSameForAnyLength) {
  // A line of many megabytes is one finding; the checker keeps no text.
  ListingChecker checker;
  RecordingFindings findings;
  const std::string chunk(1 << 16, 'x');
  const std::string start = "10 REM ";
  checker.feed(reinterpret_cast<const std::uint8_t*>(start.data()), start.size(), findings);
  for (int i = 0; i < 64; ++i) {
    checker.feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), findings);
  }
  checker.finish(findings);
  ASSERT_EQ(findings.findings.size(), 1u);
  EXPECT_EQ(findings.findings[0].problem, ListingProblem::line_too_long);
  EXPECT_EQ(findings.findings[0].value, 7u + 64u * 65536u);
  EXPECT_LE(sizeof(ListingChecker), 9000u);
}

TEST(ListingCheck, PastTheFindingsShownOnlyCountsAreKept) {
  // A receiver that takes two of each kind: the later ones are counted, each kind apart,
  // and the totals still hold every finding.
  class TakesTwo final : public ListingFindings {
   public:
    void found(const ListingFinding& finding) override { lines.push_back(finding.line); }
    std::uint64_t shown_per_kind() const override { return 2; }
    std::vector<std::uint64_t> lines;
  } findings;
  ListingChecker checker;
  const std::string text = "10 A\n10 B\n10 C\n10 D\nX\n5 E\nY\n10 F\nZ\n";
  for (const char c : text) {  // a byte at a time, and across the line ends
    checker.feed(reinterpret_cast<const std::uint8_t*>(&c), 1, findings);
  }
  checker.finish(findings);
  EXPECT_EQ(findings.lines, (std::vector<std::uint64_t>{2, 3, 5, 6, 7}));
  EXPECT_EQ(checker.count(ListingProblem::duplicate_line_number), 4u);
  EXPECT_EQ(checker.count(ListingProblem::no_line_number), 3u);
  EXPECT_EQ(checker.count(ListingProblem::out_of_order), 1u);
  EXPECT_EQ(checker.count(ListingProblem::tab_in_string), 0u);
  EXPECT_EQ(counted(checker, true), 3u);
  EXPECT_EQ(counted(checker, false), 5u);
}

}  // namespace
}  // namespace morvelan::cassette
