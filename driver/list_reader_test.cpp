/*
 * Feeds ListReader from an in-memory source that limits the size of each read and can fail once
 * its text is used up. The tests compare the lines obtained with the expected ones, and check the
 * length limit and the state after a failed read.
 */
#include "driver/list_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace morvelan::driver {
namespace {

// Hands out a text in reads of at most `step` bytes, then optionally fails.
class TextSource : public cassette::ByteSource {
 public:
  TextSource(std::string text, std::size_t step, bool fail_at_end = false)
      : text_(std::move(text)), step_(step), fail_at_end_(fail_at_end) {}
  bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    // Once the text is used up this gives 0, which ListReader takes as the end of the file.
    got = std::min({capacity, step_, text_.size() - at_});
    if (got == 0 && fail_at_end_) return false;
    std::copy_n(text_.data() + at_, got, buffer);
    at_ += got;
    return true;
  }

 private:
  std::string text_;
  std::size_t step_;
  bool fail_at_end_;
  std::size_t at_ = 0;
};

std::vector<std::string> read_all(const std::string& text, std::size_t step) {
  TextSource source(text, step);
  ListReader reader(source);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next_line(line)) lines.push_back(line);
  // next_line returns false for a failed read too, so the end of the loop alone does not prove
  // that the whole text was read.
  EXPECT_FALSE(reader.failed());
  return lines;
}

TEST(ListReader, SplitsLinesByTheListRules) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"A.BAS\r\nB.BAS\r\n", {"A.BAS", "B.BAS"}},
      {"A.BAS\r\nB.BAS", {"A.BAS", "B.BAS"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"A\r\n\n", {"A", "\n"}},            // a second LF is not skipped
      {"A\nB\r\n", {"A\nB"}},              // a lone LF stays in the line
      {"A\n\rB\rC\r\n", {"A\n\rB", "C"}},  // and a CR right after it too
      {std::string("A\0B\r\n\0\r\n", 8), {"AB", ""}},
      {"A\r\nB\x1a"
       "C\r\n",
       {"A", "B"}},
      {"\x1a"
       "A\r\n",
       {}},
      {"A\r\n\x1a", {"A"}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    // The small steps make refills fall inside a line end, for example between CR and LF; 1000
    // delivers each text in a single read.
    for (std::size_t step : {1u, 2u, 3u, 1000u}) {
      EXPECT_EQ(read_all(c.text, step), c.lines)
          << testing::PrintToString(c.text) << " read " << step << " bytes at a time";
    }
  }
}

TEST(ListReader, KeepsTheFirst32767BytesOfALine) {
  const std::string longest(32767, 'x');
  EXPECT_EQ(read_all(longest + "\r\nB\r\n", 4096), (std::vector<std::string>{longest, "B"}));
  // The four extra bytes are dropped, yet the CR LF after them still ends the line, so B stays a
  // line of its own.
  EXPECT_EQ(read_all(longest + "yyyy\r\nB\r\n", 4096), (std::vector<std::string>{longest, "B"}));
}

TEST(ListReader, ReportsAFailedRead) {
  TextSource source("A\r\nB", 1000, true);
  ListReader reader(source);
  std::string line;
  ASSERT_TRUE(reader.next_line(line));
  EXPECT_EQ(line, "A");
  EXPECT_FALSE(reader.failed());
  // B was read before the failure but has no line end, so it is not passed off as a whole line.
  EXPECT_FALSE(reader.next_line(line));
  EXPECT_TRUE(reader.failed());
}

}  // namespace
}  // namespace morvelan::driver
