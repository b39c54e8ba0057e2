/*
 * Builds at compile time, for each BASIC, a statement table and a function table of 128 keywords,
 * by laying short lists of differences over a common list. Lookups then index these tables by the
 * token byte less 0x80. The raw tables keep a placeholder apart from an empty entry, while the
 * keyword lookups answer both with an empty string. The highest token bytes are worked out from
 * the finished tables, so they follow a change in the lists.
 */
#include "basic/token_tables.h"

#include <cstddef>
#include <initializer_list>

namespace morvelan::basic {

namespace {

// The byte is the token as stored, not an index; for a function it is the one after 0xFF. It must
// be 0x80 or more: a lower one would index outside the table, which stops the constant evaluation
// and so the build.
struct Entry {
  std::uint8_t byte;
  std::string_view keyword;
};

// The tokens of all five BASICs.
constexpr Entry kCommonStatements[] = {
    {0x80, "END"},    {0x81, "FOR"},   {0x82, "NEXT"},    {0x83, "DATA"},   {0x84, "DIM"},
    {0x85, "READ"},   {0x87, "GO"},    {0x88, "RUN"},     {0x89, "IF"},     {0x8A, "RESTORE"},
    {0x8B, "RETURN"}, {0x8C, "REM"},   {0x8D, "'"},       {0x8E, "STOP"},   {0x8F, "ELSE"},
    {0x90, "TRON"},   {0x91, "TROFF"}, {0x92, "DEFSTR"},  {0x93, "DEFINT"}, {0x94, "DEFSNG"},
    {0x96, "ON"},     {0x98, "ERROR"}, {0x99, "RESUME"},  {0x9A, "AUTO"},   {0x9B, "DELETE"},
    {0x9C, "LOCATE"}, {0x9D, "CLS"},   {0x9E, "CONSOLE"}, {0x9F, "PSET"},   {0xA0, "MOTOR"},
    {0xA1, "SKIPF"},  {0xA2, "EXEC"},  {0xA3, "BEEP"},    {0xA4, "COLOR"},  {0xA5, "LINE"},
    {0xA6, "BOX"},    {0xA8, "ATTRB"}, {0xA9, "DEF"},     {0xAA, "POKE"},   {0xAB, "PRINT"},
    {0xAC, "CONT"},   {0xAD, "LIST"},  {0xAE, "CLEAR"},   {0xB1, "NEW"},    {0xB2, "SAVE"},
    {0xB3, "LOAD"},   {0xB4, "MERGE"}, {0xB5, "OPEN"},    {0xB6, "CLOSE"},  {0xB7, "INPEN"},
    {0xB8, "PEN"},    {0xB9, "PLAY"},  {0xBA, "TAB("},    {0xBB, "TO"},     {0xBC, "SUB"},
    {0xBD, "FN"},     {0xBE, "SPC("},  {0xBF, "USING"},   {0xC0, "USR"},    {0xC1, "ERL"},
    {0xC2, "ERR"},    {0xC3, "OFF"},   {0xC4, "THEN"},    {0xC5, "NOT"},    {0xC6, "STEP"},
    {0xC7, "+"},      {0xC8, "-"},     {0xC9, "*"},       {0xCA, "/"},      {0xCB, "^"},
    {0xCC, "AND"},    {0xCD, "OR"},    {0xCE, "XOR"},     {0xCF, "EQV"},    {0xD0, "IMP"},
    {0xD1, "MOD"},    {0xD2, "@"},     {0xD3, ">"},       {0xD4, "="},      {0xD5, "<"},
};

// The gaps at 92, 93 and 96 are filled by the MO or the TO list, so every table needs one of those
// two besides this one.
constexpr Entry kCommonFunctions[] = {
    {0x80, "SGN"},   {0x81, "INT"},    {0x82, "ABS"},    {0x83, "FRE"},    {0x84, "SQR"},
    {0x85, "LOG"},   {0x86, "EXP"},    {0x87, "COS"},    {0x88, "SIN"},    {0x89, "TAN"},
    {0x8A, "PEEK"},  {0x8B, "LEN"},    {0x8C, "STR$"},   {0x8D, "VAL"},    {0x8E, "ASC"},
    {0x8F, "CHR$"},  {0x90, "EOF"},    {0x91, "CINT"},   {0x94, "FIX"},    {0x95, "HEX$"},
    {0x97, "STICK"}, {0x98, "STRIG"},  {0x99, "GR$"},    {0x9A, "LEFT$"},  {0x9B, "RIGHT$"},
    {0x9C, "MID$"},  {0x9D, "INSTR"},  {0x9E, "VARPTR"}, {0x9F, "RND"},    {0xA0, "INKEY$"},
    {0xA1, "INPUT"}, {0xA2, "CSRLIN"}, {0xA3, "POINT"},  {0xA4, "SCREEN"}, {0xA5, "POS"},
    {0xA6, "PTRIG"},
};

// BASIC 1.0 of the MO5 and MO6: placeholders where the TO machines have LET, DEFDBL,
// UNMASK, WEND, CSNG, CDBL and OCT$.
constexpr Entry kMoStatements[] = {
    {0x86, kPlaceholder}, {0x95, kPlaceholder}, {0x97, "TUNE"},
    {0xA7, kPlaceholder}, {0xAF, "DOS"},        {0xB0, kPlaceholder},
};
// Written out rather than left as gaps, so that the raw table shows a placeholder here and not the
// end of the table.
constexpr Entry kMoFunctions[] = {
    {0x92, kPlaceholder},
    {0x93, kPlaceholder},
    {0x96, kPlaceholder},
};

// What every TO BASIC and BASIC 128 add.
constexpr Entry kToStatements[] = {
    {0x86, "LET"},    {0x95, "DEFDBL"}, {0x97, "WAIT"},
    {0xA7, "UNMASK"}, {0xAF, "WHILE"},  {0xB0, "WEND"},
};
constexpr Entry kToFunctions[] = {
    {0x92, "CSNG"},
    {0x93, "CDBL"},
    {0x96, "OCT$"},
};

// BASIC 1.0 of the TO8 lists AF and B0 as PRINT and CONT: WHILE and WEND are not typed.
constexpr Entry kTo8Statements[] = {
    {0xAF, "PRINT"},
    {0xB0, "CONT"},
};

// BASIC 128 and 512.
constexpr Entry kBasic128Statements[] = {
    {0xAF, "INTERVAL"}, {0xB0, "KEY"},     {0xD6, "DSKINI"}, {0xD7, "DSKO$"},  {0xD8, "KILL"},
    {0xD9, "NAME"},     {0xDA, "FIELD"},   {0xDB, "LSET"},   {0xDC, "RSET"},   {0xDD, "PUT"},
    {0xDE, "GET"},      {0xDF, "VERIFY"},  {0xE0, "DEVICE"}, {0xE1, "DIR"},    {0xE2, "FILES"},
    {0xE3, "WRITE"},    {0xE4, "UNLOAD"},  {0xE5, "BACKUP"}, {0xE6, "COPY"},   {0xE7, "CIRCLE"},
    {0xE8, "PAINT"},    {0xE9, "RESET"},   {0xEA, "RENUM"},  {0xEB, "SWAP"},   {0xEC, "*"},
    {0xED, "WINDOW"},   {0xEE, "PATTERN"}, {0xEF, "DO"},     {0xF0, "LOOP"},   {0xF1, "EXIT"},
    {0xF2, "INMOUSE"},  {0xF3, "MOUSE"},   {0xF4, "CHAIN"},  {0xF5, "COMMON"}, {0xF6, "SEARCH"},
    {0xF7, "FWD"},      {0xF8, "TURTLE"},
};
// Goes on from A6, the last common function, without a gap; its last entry, C0, becomes the
// highest function byte of all.
constexpr Entry kBasic128Functions[] = {
    {0xA7, "DSKF"},    {0xA8, "CVI"},     {0xA9, "CVS"},   {0xAA, "CVD"},  {0xAB, "MKI$"},
    {0xAC, "MKS$"},    {0xAD, "MKD$"},    {0xAE, "LOC"},   {0xAF, "LOF"},  {0xB0, "SPACE$"},
    {0xB1, "STRING$"}, {0xB2, "DSKI$"},   {0xB3, "FKEY$"}, {0xB4, "MIN("}, {0xB5, "MAX("},
    {0xB6, "ATN"},     {0xB7, "CRUNCH$"}, {0xB8, "MTRIG"}, {0xB9, "EVAL"}, {0xBA, "PALETTE"},
    {0xBB, "BANK"},    {0xBC, "HEAD"},    {0xBD, "ROT"},   {0xBE, "SHOW"}, {0xBF, "ZOOM"},
    {0xC0, "TRACE"},
};

// An array's address and length without its size in the type, so that lists of different lengths
// fit in one initializer_list.
struct EntryList {
  const Entry* entries;
  std::size_t size;
};

// N is deduced from the array, so adding an entry to a list needs no count changed elsewhere.
template <std::size_t N>
constexpr EntryList list(const Entry (&entries)[N]) {
  return {entries, N};
}

// A table made of entry lists, the later ones taking the place of the earlier.
constexpr std::array<std::string_view, 128> compose(std::initializer_list<EntryList> lists) {
  // All entries start empty, and a byte that no list names stays so: D6 on the MO machines, index
  // 86, is past the table.
  std::array<std::string_view, 128> table{};
  for (const EntryList& entries : lists) {
    for (std::size_t i = 0; i < entries.size; ++i) {
      // Order matters where lists overlap. AF is index 47: for BASIC 128 it is first set to WHILE,
      // then to INTERVAL; with the two lists swapped it would end as WHILE.
      table[entries.entries[i].byte - kFirstToken] = entries.entries[i].keyword;
    }
  }
  return table;
}

// The rows must stand in the order of the Basic enumerators, since token_table uses the
// enumerator's value as the index. A misplaced row would still compile and give one machine
// another's keywords.
constexpr TokenTable kTables[kBasics] = {
    // BASIC 1.0, MO5 and MO6.
    {compose({list(kCommonStatements), list(kMoStatements)}),
     compose({list(kCommonFunctions), list(kMoFunctions)})},
    // BASIC 1.0, TO7 and TO7/70.
    {compose({list(kCommonStatements), list(kToStatements)}),
     compose({list(kCommonFunctions), list(kToFunctions)})},
    // BASIC 1.0, TO8.
    {compose({list(kCommonStatements), list(kToStatements), list(kTo8Statements)}),
     compose({list(kCommonFunctions), list(kToFunctions)})},
    // BASIC 128.
    {compose({list(kCommonStatements), list(kToStatements), list(kBasic128Statements)}),
     compose({list(kCommonFunctions), list(kToFunctions), list(kBasic128Functions)})},
    // BASIC 512: the same tokens.
    {compose({list(kCommonStatements), list(kToStatements), list(kBasic128Statements)}),
     compose({list(kCommonFunctions), list(kToFunctions), list(kBasic128Functions)})},
};

// Compares the text, not the address, so any entry holding the single character 7F counts as
// having no keyword.
std::string_view keyword(std::string_view entry) {
  return entry == kPlaceholder ? "" : entry;
}

// The member pointer chooses which of the two arrays to scan, so one function serves statements
// and functions alike.
constexpr std::uint8_t last_of_all(const std::array<std::string_view, 128> TokenTable::*part) {
  std::size_t last = 0;
  for (const TokenTable& table : kTables) {
    for (std::size_t i = 0; i < 128; ++i) {
      // Keeps the maximum over all tables, because a shorter table may come after a longer one.
      // TURTLE at index 120 gives 0x80 + 120 = 0xF8.
      if (!(table.*part)[i].empty() && i > last) last = i;
    }
  }
  return static_cast<std::uint8_t>(kFirstToken + last);
}

constexpr std::uint8_t kLastStatement = last_of_all(&TokenTable::statements);
constexpr std::uint8_t kLastFunction = last_of_all(&TokenTable::functions);

}  // namespace

// Refers to a static table, valid for the whole run. Callers get the raw entries and must deal
// with placeholders themselves. The value must be one of the BASICs in kTables, as it is not
// checked against the table's size.
const TokenTable& token_table(Basic basic) {
  return kTables[static_cast<std::size_t>(basic)];
}

std::string_view statement_keyword(Basic basic, std::uint8_t byte) {
  // Bytes below 0x80 are not tokens, and subtracting 0x80 from them would give an index outside
  // the array. The prefix 0xFF passes this test but finds index 127, which is empty in every
  // statement table.
  if (byte < kFirstToken) return {};
  return keyword(token_table(basic).statements[byte - kFirstToken]);
}

// Takes the byte after the prefix, not the prefix itself: 92 gives CSNG on a TO machine and
// nothing on an MO.
std::string_view function_keyword(Basic basic, std::uint8_t byte) {
  if (byte < kFirstToken) return {};
  return keyword(token_table(basic).functions[byte - kFirstToken]);
}

// Does not depend on the BASIC in use: the MO statements end at D5, yet the answer is still F8. A
// byte up to this limit can therefore lack a keyword in one BASIC and have one in another.
std::uint8_t last_statement_of_all() {
  return kLastStatement;
}
std::uint8_t last_function_of_all() {
  return kLastFunction;
}

}  // namespace morvelan::basic
