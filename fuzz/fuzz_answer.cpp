// parse_answer on any typed line: it never crashes, and what it accepts stays within the
// line by the rules of the question.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "driver/answer.h"

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_answer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> answer = morvelan::driver::parse_answer(line);
  if (!answer) return 0;

  check(answer->size() <= line.size(), "an answer longer than its line");
  // Whatever is accepted is a piece of the line, never bytes of its own.
  check(line.find(*answer) != std::string_view::npos, "an answer that is not part of the line");

  const std::size_t start = line.find_first_not_of(' ');
  const bool quoted = start != std::string_view::npos && line[start] == '"';
  if (quoted) {
    check(answer->find('"') == std::string::npos, "a quoted answer holding a double quote");
  } else {
    check(answer->find(',') == std::string::npos, "an unquoted answer holding a comma");
    check(answer->empty() || answer->back() != ' ', "an unquoted answer with a trailing blank");
    check(answer->empty() || answer->front() != ' ', "an unquoted answer with a leading blank");
  }
  return 0;
}
