// The listing of the files that match an answer.
#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace morvelan::platform {

// Writes the names that match `pattern` into `list_file`, one a line, as DOS's
// "dir /b PATTERN>FILE" would. Every character of the pattern is a pattern character:
// nothing in it can redirect, chain or start anything. A pattern that matches nothing
// leaves an empty list. Fault::illegal_function_call when the listing cannot be made at all
// (no interpreter to start), Fault::out_of_memory when memory runs out.
[[nodiscard]] Fault write_listing(std::string_view pattern, const std::string& list_file);

}  // namespace morvelan::platform
