// The answer to the question, taken from the typed line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvelan::driver {

// Blanks at the start are skipped. A leading double quote takes the text up to the next
// double quote (or the end of the line), blanks and commas included; blanks after the
// closing quote are ignored. Otherwise the answer runs to the end of the line, blanks at
// its end removed. A comma outside quotes, or other text after a closing quote, makes the
// line unusable: no answer ("Redo from start").
std::optional<std::string> parse_answer(std::string_view line);

}  // namespace morvelan::driver
