/*
 * Cuts the answer out of one typed line; an empty or all-blank line is an empty answer, not an
 * unusable one.
 */
#include "driver/answer.h"

namespace morvelan::driver {

std::optional<std::string> parse_answer(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::string();
  line.remove_prefix(start);

  if (line.front() == '"') {
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    if (close == std::string_view::npos) return std::string(line);
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(line.substr(0, close));
  }

  if (line.find(',') != std::string_view::npos) return std::nullopt;
  // The first character is no blank here, so the search finds one: "ab  " gives index 1, length 2.
  return std::string(line.substr(0, line.find_last_not_of(' ') + 1));
}

}  // namespace morvelan::driver
