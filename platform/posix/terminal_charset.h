// The character set of the user's terminal, taken from the locale, and the program's code
// page 437 texts shown in it.
#pragma once

#include <string>
#include <string_view>

namespace morvelan::platform::posix {

// The character set of the locale that the environment names (LC_ALL, LC_CTYPE, LANG),
// as iconv names it ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"), found without changing the
// program's own locale. A locale that is not installed still gives the set its name holds
// ("fr_FR.ISO-8859-1"); no locale, or one with no set in its name, gives ASCII.
std::string locale_codeset();

bool is_utf8(std::string_view codeset);

// Appends code page 437 text in `codeset`. A character that the set lacks is written as its
// letter without the accent, or '?'; a set that iconv does not know is taken as ASCII.
void append_cp437_in(std::string_view codeset, std::string_view cp437, std::string& out);

}  // namespace morvelan::platform::posix
