// Code page 437, the character set of the program's own texts.
#pragma once

#include <string>
#include <string_view>

namespace morvelan::platform {

// Appends the UTF-8 form of code page 437 text to `out`. Bytes below 0x80 are copied.
void append_cp437_as_utf8(std::string_view cp437, std::string& out);

}  // namespace morvelan::platform
