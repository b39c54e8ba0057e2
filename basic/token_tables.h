// The token tables of the five BASICs.
//
// A statement (or operator) is stored as one byte from 0x80, a function as 0xFF and one
// byte from 0x80. Each table lists, from 0x80 up, the keyword LIST prints for the byte;
// the BASICs differ only in these entries (see token_tables.cpp). An entry may be:
//   - a keyword;
//   - empty: the byte is past the BASIC's table;
//   - the placeholder "\x7f" that the MO BASIC 1.0 holds where the others have a token
//     (LIST prints it as the DEL character): no token either.
// Typing finds keywords in the table's order, statements first, so that an entry whose
// keyword an earlier one already has is never typed: BASIC 1.0 of the TO8 lists AF as
// PRINT and B0 as CONT, and BASIC 128 and 512 list EC as "*", yet typing PRINT, CONT or *
// gives AB, AC and C9.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "basic/basic.h"

namespace morvelan::basic {

constexpr std::uint8_t kFirstToken = 0x80;
constexpr std::uint8_t kFunctionPrefix = 0xFF;
constexpr std::string_view kPlaceholder = "\x7f";

// Some statements the tokenizer and the lister treat apart.
constexpr std::uint8_t kDataToken = 0x83;
constexpr std::uint8_t kRemToken = 0x8C;
constexpr std::uint8_t kQuoteRemToken = 0x8D;  // '
constexpr std::uint8_t kElseToken = 0x8F;
constexpr std::uint8_t kPrintToken = 0xAB;  // also typed as ?

struct TokenTable {
  // Indexed by the byte minus 0x80 (the function's byte after 0xFF).
  std::array<std::string_view, 128> statements;
  std::array<std::string_view, 128> functions;
};

const TokenTable& token_table(Basic basic);

// The keyword of a token, or empty when the BASIC has none for it (past its table, or a
// placeholder).
std::string_view statement_keyword(Basic basic, std::uint8_t byte);
std::string_view function_keyword(Basic basic, std::uint8_t byte);

// The highest byte any of the BASICs gives a statement or a function (0xF8, 0xC0): a byte
// above is no token of any machine.
std::uint8_t last_statement_of_all();
std::uint8_t last_function_of_all();

}  // namespace morvelan::basic
