// The character sets that a listing may be written in, by name.
#pragma once

#include <optional>
#include <string_view>

namespace morvelan::text {

// The character sets offered are those of the editors of the machines' users: Latin-1,
// Windows-1252 and the PC's code pages 850 and 437, all one byte per character. `raw`
// stands for no conversion at all.
enum class InputCharset { utf8, latin1, cp1252, cp850, cp437, raw };

// "utf8", "latin1", "cp1252", "cp850", "cp437", "raw", and the usual other spellings
// ("UTF-8", "ISO-8859-1", "windows-1252", "IBM850" ...), in any case.
std::optional<InputCharset> parse_charset(std::string_view name);
const char* charset_name(InputCharset charset);

}  // namespace morvelan::text
