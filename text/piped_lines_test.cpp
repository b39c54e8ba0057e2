#include "text/piped_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morvelan::text {
namespace {

// The lines that the input gives when it arrives in reads of `step` bytes; the text after
// the last line end is returned as `rest`.
std::vector<std::string> lines_of(const std::string& input, std::size_t step, std::size_t max_bytes,
                                  std::string& rest) {
  PipedLines piped;
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  for (;;) {
    if (piped.take_line(line, max_bytes)) {
      lines.push_back(line);
      line.clear();
      continue;
    }
    if (at == input.size()) break;
    const std::size_t size = std::min(step, input.size() - at);
    std::memcpy(piped.space(), input.data() + at, size);
    piped.filled(size);
    at += size;
  }
  rest = line;
  return lines;
}

TEST(PipedLines, SplitsAtEveryKindOfLineEndWhateverTheReads) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string input;
    Lines lines;
    std::string rest;
  };
  const Case cases[] = {
      {"A,B\r\n*.bas\r\n", {"A,B", "*.bas"}, ""},
      {"one\ntwo\rthree\r\n", {"one", "two", "three"}, ""},
      {"a\r\n\r\nb\n", {"a", "", "b"}, ""},  // an empty line between two line ends
      {"a\n\rb\n", {"a", "", "b"}, ""},      // LF CR is two line ends
      {"no line end", {}, "no line end"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {1u, 2u, 3u, 4096u}) {
      std::string rest;
      EXPECT_EQ(lines_of(c.input, step, 255, rest), c.lines)
          << testing::PrintToString(c.input) << " in reads of " << step;
      EXPECT_EQ(rest, c.rest);
    }
  }
}

TEST(PipedLines, DropsBytesPastTheLimitButReadsTheLineToItsEnd) {
  std::string rest;
  const std::string longest(255, 'x');
  EXPECT_EQ(lines_of(longest + "yyyy\r\nnext\r\n", 100, 255, rest),
            (std::vector<std::string>{longest, "next"}));
}

}  // namespace
}  // namespace morvelan::text
