// Finding programs to run: the environment's PATH and the test's own directory.
#pragma once

#include <string>
#include <vector>

namespace morvelan_test {

// The variable's value, or nullptr when it is unset or empty.
const char* env_or_null(const char* name);
// The words of `text` between blanks and tabs.
std::vector<std::string> split_words(const std::string& text);
// The first executable `name` in the directories of `search` (colon-separated), then of
// `extra`; "" if none. A name with a slash is taken as it is.
std::string find_executable(const std::string& name, const std::string& search,
                            const std::vector<std::string>& extra = {});
// A name relative to the test's own directory, made absolute (the program runs elsewhere).
std::string absolute(const std::string& name);

}  // namespace morvelan_test
