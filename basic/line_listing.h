// A tokenized line as the machine's LIST shows it, and SAVE"NAME",A writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "basic/basic.h"
#include "basic/notes.h"

namespace morvelan::basic {

// Appends to `out` the line's number, a blank and its bytes with each token written as
// its keyword, in the machine's bytes (ASCII, accents as their 0x16 sequences). The colon
// stored before ELSE and before ' is not shown. Strings, and the rest of the line after
// REM, ' and DATA, are written as they stand.
//
// A token the BASIC lacks is written as its byte or bytes (0xFF and the function's byte),
// with an unknown_token note. A token that no BASIC has (a statement above the last of all
// tables, 0xFF followed by a byte outside every table, or 0xFF ending the line) is a
// token_past_tables fault: `out` keeps what came before and list_line returns false.
bool list_line(Basic basic, std::uint16_t number, const std::uint8_t* bytes, std::size_t size,
               std::string& out, Notes& notes);

}  // namespace morvelan::basic
