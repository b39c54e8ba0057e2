// Code page 437, the character set of the program's own texts.
#pragma once

#include <string>
#include <string_view>

namespace morvelan::text {

// Appends the UTF-8 form of code page 437 text to `out`. Bytes below 0x80 are copied.
void append_cp437_as_utf8(std::string_view cp437, std::string& out);

// The ASCII character that stands for a code page 437 character in a character set that
// lacks it: a letter without its accent, a blank for the no-break space, '?' for the rest.
// Bytes below 0x80 stand for themselves.
char cp437_ascii_fallback(unsigned char byte);

}  // namespace morvelan::text
