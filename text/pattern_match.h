// The patterns of the listing, DOS's "dir /b PATTERN>FILE": every character of a pattern is
// a pattern character, never a redirection, a pipe or a command separator. The POSIX
// listing reads directories with it; the Windows listing keeps, of what the interpreter
// listed, the names that it matches by their long name.
#pragma once

#include <string>
#include <string_view>

namespace morvelan::text {

// Splits a pattern at its last "/" or "\": the directory to read ("." when there is none,
// with "\" turned into "/") and the pattern for the names in it.
void split_pattern(std::string_view pattern, std::string& directory, std::string& name_pattern);

// Whether an entry name matches the name part of a pattern: "*" matches any run of
// characters (dots included), "?" exactly one, a to z match either case, a pattern ending
// in ".*" also matches names without a dot, and an empty pattern matches every name.
// Names starting with a dot match only a pattern that starts with a dot; "." and ".." and
// names holding a control character (0x00 to 0x1F) never match.
// The same rules over code points (Windows names, decoded), a to z folded as above and
// nothing else.
bool matches_pattern(std::string_view name_pattern, std::string_view name);
bool matches_pattern(std::u32string_view name_pattern, std::u32string_view name);

// The order of the listing: ascending bytes with a to z folded to upper case, ties broken
// by the raw bytes.
bool listed_before(std::string_view a, std::string_view b);

}  // namespace morvelan::text
