/*
 * Translates between UTF-8 text and the machines' bytes, where accented letters and symbols are
 * sequences that start with 0x16. Constant tables of letters, symbols and plain forms serve both
 * directions. The encoder's feed rebuilds each character from its bytes, and put writes its
 * sequence, else a plain form or a question mark with a note. The decoder's feed holds a sequence
 * until it is whole, then writes UTF-8, or escapes if it is unknown. Both keep a half-read
 * character between calls, so chunks must come in order and finish last. File names for headers
 * are reduced with the same tables.
 */
#include "cassette/machine_charset.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace morvelan::cassette {
namespace {

// The accent codes that follow 0x16 in the machines' three-byte letters; `other` is an
// accent that no machine has (tilde, ring, caron ...), only ever stripped.
enum class Accent : std::uint8_t {
  // Neither this value nor `other` is one of the five codes that decoded() accepts, so entries
  // marked with them are never the result of a sequence.
  none = 0,
  grave = 0x41,
  acute = 0x42,
  circumflex = 0x43,
  diaeresis = 0x48,
  cedilla = 0x4B,
  other = 1,
};

// A table entry, for lookups only: its padding costs a few hundred bytes of constants.
struct Letter {  // NOLINT(clang-analyzer-optin.performance.Padding)
  char32_t code;
  // One letter for an accented letter, two characters for a ligature: holds_letter and decoded
  // tell them apart by plain[1].
  const char* plain;
  Accent accent;
};

// The Latin letters with diacritics (and the ligatures) of Latin-1 and Latin Extended-A,
// sorted by code point.
constexpr Letter kLetters[] = {
    {0xC0, "A", Accent::grave},       {0xC1, "A", Accent::acute},
    {0xC2, "A", Accent::circumflex},  {0xC3, "A", Accent::other},
    {0xC4, "A", Accent::diaeresis},   {0xC5, "A", Accent::other},
    {0xC6, "AE", Accent::none},       {0xC7, "C", Accent::cedilla},
    {0xC8, "E", Accent::grave},       {0xC9, "E", Accent::acute},
    {0xCA, "E", Accent::circumflex},  {0xCB, "E", Accent::diaeresis},
    {0xCC, "I", Accent::grave},       {0xCD, "I", Accent::acute},
    {0xCE, "I", Accent::circumflex},  {0xCF, "I", Accent::diaeresis},
    {0xD0, "D", Accent::other},       {0xD1, "N", Accent::other},
    {0xD2, "O", Accent::grave},       {0xD3, "O", Accent::acute},
    {0xD4, "O", Accent::circumflex},  {0xD5, "O", Accent::other},
    {0xD6, "O", Accent::diaeresis},   {0xD8, "O", Accent::other},
    {0xD9, "U", Accent::grave},       {0xDA, "U", Accent::acute},
    {0xDB, "U", Accent::circumflex},  {0xDC, "U", Accent::diaeresis},
    {0xDD, "Y", Accent::acute},       {0xDE, "TH", Accent::none},
    {0xDF, "ss", Accent::none},       {0xE0, "a", Accent::grave},
    {0xE1, "a", Accent::acute},       {0xE2, "a", Accent::circumflex},
    {0xE3, "a", Accent::other},       {0xE4, "a", Accent::diaeresis},
    {0xE5, "a", Accent::other},       {0xE6, "ae", Accent::none},
    {0xE7, "c", Accent::cedilla},     {0xE8, "e", Accent::grave},
    {0xE9, "e", Accent::acute},       {0xEA, "e", Accent::circumflex},
    {0xEB, "e", Accent::diaeresis},   {0xEC, "i", Accent::grave},
    {0xED, "i", Accent::acute},       {0xEE, "i", Accent::circumflex},
    {0xEF, "i", Accent::diaeresis},   {0xF0, "d", Accent::other},
    {0xF1, "n", Accent::other},       {0xF2, "o", Accent::grave},
    {0xF3, "o", Accent::acute},       {0xF4, "o", Accent::circumflex},
    {0xF5, "o", Accent::other},       {0xF6, "o", Accent::diaeresis},
    {0xF8, "o", Accent::other},       {0xF9, "u", Accent::grave},
    {0xFA, "u", Accent::acute},       {0xFB, "u", Accent::circumflex},
    {0xFC, "u", Accent::diaeresis},   {0xFD, "y", Accent::acute},
    {0xFE, "th", Accent::none},       {0xFF, "y", Accent::diaeresis},
    {0x100, "A", Accent::other},      {0x101, "a", Accent::other},
    {0x102, "A", Accent::other},      {0x103, "a", Accent::other},
    {0x104, "A", Accent::other},      {0x105, "a", Accent::other},
    {0x106, "C", Accent::acute},      {0x107, "c", Accent::acute},
    {0x108, "C", Accent::circumflex}, {0x109, "c", Accent::circumflex},
    {0x10A, "C", Accent::other},      {0x10B, "c", Accent::other},
    {0x10C, "C", Accent::other},      {0x10D, "c", Accent::other},
    {0x10E, "D", Accent::other},      {0x10F, "d", Accent::other},
    {0x110, "D", Accent::other},      {0x111, "d", Accent::other},
    {0x112, "E", Accent::other},      {0x113, "e", Accent::other},
    {0x114, "E", Accent::other},      {0x115, "e", Accent::other},
    {0x116, "E", Accent::other},      {0x117, "e", Accent::other},
    {0x118, "E", Accent::other},      {0x119, "e", Accent::other},
    {0x11A, "E", Accent::other},      {0x11B, "e", Accent::other},
    {0x11C, "G", Accent::circumflex}, {0x11D, "g", Accent::circumflex},
    {0x11E, "G", Accent::other},      {0x11F, "g", Accent::other},
    {0x120, "G", Accent::other},      {0x121, "g", Accent::other},
    {0x122, "G", Accent::cedilla},    {0x123, "g", Accent::cedilla},
    {0x124, "H", Accent::circumflex}, {0x125, "h", Accent::circumflex},
    {0x126, "H", Accent::other},      {0x127, "h", Accent::other},
    {0x128, "I", Accent::other},      {0x129, "i", Accent::other},
    {0x12A, "I", Accent::other},      {0x12B, "i", Accent::other},
    {0x12C, "I", Accent::other},      {0x12D, "i", Accent::other},
    {0x12E, "I", Accent::other},      {0x12F, "i", Accent::other},
    {0x130, "I", Accent::other},      {0x131, "i", Accent::other},
    {0x132, "IJ", Accent::none},      {0x133, "ij", Accent::none},
    {0x134, "J", Accent::circumflex}, {0x135, "j", Accent::circumflex},
    {0x136, "K", Accent::cedilla},    {0x137, "k", Accent::cedilla},
    {0x138, "k", Accent::none},       {0x139, "L", Accent::acute},
    {0x13A, "l", Accent::acute},      {0x13B, "L", Accent::cedilla},
    {0x13C, "l", Accent::cedilla},    {0x13D, "L", Accent::other},
    {0x13E, "l", Accent::other},      {0x13F, "L", Accent::other},
    {0x140, "l", Accent::other},      {0x141, "L", Accent::other},
    {0x142, "l", Accent::other},      {0x143, "N", Accent::acute},
    {0x144, "n", Accent::acute},      {0x145, "N", Accent::cedilla},
    {0x146, "n", Accent::cedilla},    {0x147, "N", Accent::other},
    {0x148, "n", Accent::other},      {0x149, "'n", Accent::none},
    {0x14A, "N", Accent::none},       {0x14B, "n", Accent::none},
    {0x14C, "O", Accent::other},      {0x14D, "o", Accent::other},
    {0x14E, "O", Accent::other},      {0x14F, "o", Accent::other},
    {0x150, "O", Accent::other},      {0x151, "o", Accent::other},
    {0x152, "OE", Accent::none},      {0x153, "oe", Accent::none},
    {0x154, "R", Accent::acute},      {0x155, "r", Accent::acute},
    {0x156, "R", Accent::cedilla},    {0x157, "r", Accent::cedilla},
    {0x158, "R", Accent::other},      {0x159, "r", Accent::other},
    {0x15A, "S", Accent::acute},      {0x15B, "s", Accent::acute},
    {0x15C, "S", Accent::circumflex}, {0x15D, "s", Accent::circumflex},
    {0x15E, "S", Accent::cedilla},    {0x15F, "s", Accent::cedilla},
    {0x160, "S", Accent::other},      {0x161, "s", Accent::other},
    {0x162, "T", Accent::cedilla},    {0x163, "t", Accent::cedilla},
    {0x164, "T", Accent::other},      {0x165, "t", Accent::other},
    {0x166, "T", Accent::other},      {0x167, "t", Accent::other},
    {0x168, "U", Accent::other},      {0x169, "u", Accent::other},
    {0x16A, "U", Accent::other},      {0x16B, "u", Accent::other},
    {0x16C, "U", Accent::other},      {0x16D, "u", Accent::other},
    {0x16E, "U", Accent::other},      {0x16F, "u", Accent::other},
    {0x170, "U", Accent::other},      {0x171, "u", Accent::other},
    {0x172, "U", Accent::other},      {0x173, "u", Accent::other},
    {0x174, "W", Accent::circumflex}, {0x175, "w", Accent::circumflex},
    {0x176, "Y", Accent::circumflex}, {0x177, "y", Accent::circumflex},
    {0x178, "Y", Accent::diaeresis},  {0x179, "Z", Accent::acute},
    {0x17A, "z", Accent::acute},      {0x17B, "Z", Accent::other},
    {0x17C, "z", Accent::other},      {0x17D, "Z", Accent::other},
    {0x17E, "z", Accent::other},      {0x17F, "s", Accent::none},
};

// Binary search, so kLetters must stay sorted by code. lower_bound gives the first entry not below
// `code`, hence the test for equality: 0xD7, which is not in the table, lands on 0xD8 and gives
// null.
const Letter* find_letter(char32_t code) {
  const Letter* end = std::end(kLetters);
  const Letter* found =
      std::lower_bound(std::begin(kLetters), end, code,
                       [](const Letter& letter, char32_t wanted) { return letter.code < wanted; });
  return found != end && found->code == code ? found : nullptr;
}

// The models that show a symbol, one bit per Model.
constexpr unsigned bit(Model model) {
  // The shift is the enumerator's place in Model: to7 is the third, so its bit is 1 << 2 = 4.
  return 1u << static_cast<unsigned>(model);
}
// The MO5 is in none of these three sets, so it gets no symbol at all.
constexpr unsigned kFromMo6 =
    bit(Model::mo6) | bit(Model::to7) | bit(Model::to770) | bit(Model::to8) | bit(Model::to9);
constexpr unsigned kTo = bit(Model::to7) | bit(Model::to770) | bit(Model::to8) | bit(Model::to9);
constexpr unsigned kTo8 = bit(Model::to8) | bit(Model::to9);

struct Symbol {  // NOLINT(clang-analyzer-optin.performance.Padding)
  char32_t code;
  // Two bytes, the second of which must differ from the five accent codes and from the other
  // symbols' codes: the decoder tells a symbol from a letter, and one symbol from another, by that
  // byte alone.
  const char* sequence;  // 0x16 and its code
  unsigned models;
};

// Some characters are in the other tables too (ß, Œ and œ among the letters, £ or ½ among the
// plain forms), which gives them a plain form on the models left out here.
constexpr Symbol kSymbols[] = {
    {0xA3, "\x16\x23", kTo},       // £
    {0xA7, "\x16\x27", kTo8},      // §
    {0xB0, "\x16\x30", kFromMo6},  // °
    {0xB1, "\x16\x31", kTo},       // ±
    {0xBC, "\x16\x3C", kTo},       // ¼
    {0xBD, "\x16\x3D", kTo},       // ½
    {0xBE, "\x16\x3E", kTo},       // ¾
    {0xDF, "\x16\x7B", kTo8},      // ß
    {0xF7, "\x16\x38", kTo},       // ÷
    {0x152, "\x16\x6A", kTo},      // Œ
    {0x153, "\x16\x7A", kTo},      // œ
    {0x2190, "\x16\x2C", kTo},     // ←
    {0x2191, "\x16\x2D", kTo},     // ↑
    {0x2192, "\x16\x2E", kTo},     // →
    {0x2193, "\x16\x2F", kTo},     // ↓
};

const Symbol* find_symbol(char32_t code) {
  for (const Symbol& symbol : kSymbols) {
    if (symbol.code == code) return &symbol;
  }
  return nullptr;
}

// Plain forms of the characters that are not letters, sorted by code point.
struct Plain {
  char32_t code;
  const char* plain;
};

// The order matters, as find_plain searches by halves. No form holds a double quote, which would
// open or close a string in a listing: the curly ones become two apostrophes.
constexpr Plain kPlainForms[] = {
    {0xA0, " "},    {0xA1, "!"},    {0xA2, "c"},    {0xA3, "GBP"},   {0xA5, "JPY"},
    {0xA6, "|"},    {0xA9, "(C)"},  {0xAA, "a"},    {0xAB, "<<"},    {0xAC, "!"},
    {0xAD, "-"},    {0xAE, "(R)"},  {0xB0, "o"},    {0xB1, "+-"},    {0xB2, "2"},
    {0xB3, "3"},    {0xB4, "'"},    {0xB5, "u"},    {0xB7, "."},     {0xB8, ","},
    {0xB9, "1"},    {0xBA, "o"},    {0xBB, ">>"},   {0xBC, "1/4"},   {0xBD, "1/2"},
    {0xBE, "3/4"},  {0xBF, "?"},    {0xD7, "x"},    {0xF7, "/"},     {0x2002, " "},
    {0x2003, " "},  {0x2009, " "},  {0x2010, "-"},  {0x2011, "-"},   {0x2012, "-"},
    {0x2013, "-"},  {0x2014, "-"},  {0x2018, "'"},  {0x2019, "'"},   {0x201A, "'"},
    {0x201C, "''"}, {0x201D, "''"}, {0x201E, "''"}, {0x2022, "o"},   {0x2026, "..."},
    {0x202F, " "},  {0x2039, "'"},  {0x203A, "'"},  {0x20AC, "EUR"}, {0x2190, "<-"},
    {0x2191, "^"},  {0x2192, "->"}, {0x2193, "v"},  {0x2212, "-"},
};

// The length of the run of ASCII bytes at the start of `bytes`: whole blocks are tested at
// once (a loop the compiler keeps in vector registers), the block that ends the run byte by
// byte.
std::size_t ascii_run(const std::uint8_t* bytes, std::size_t size) {
  // For 130 bytes of ASCII, two blocks bring `at` to 128 and the byte loop takes the last two.
  // `at` never passes `size`, so the subtraction in the loop's test cannot wrap.
  constexpr std::size_t kBlock = 64;
  std::size_t at = 0;
  for (; size - at >= kBlock; at += kBlock) {
    // The OR of the block has its top bit set as soon as one of its bytes is 0x80 or more; which
    // one it is does not matter here, as the byte loop finds it.
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < kBlock; ++i) any |= bytes[at + i];
    if ((any & 0x80) != 0) break;
  }
  while (at < size && bytes[at] < 0x80) ++at;
  return at;
}

// Null when the character has no entry, as for § (0xA7); put then falls back on the question mark.
const char* find_plain(char32_t code) {
  const Plain* end = std::end(kPlainForms);
  const Plain* found =
      std::lower_bound(std::begin(kPlainForms), end, code,
                       [](const Plain& plain, char32_t wanted) { return plain.code < wanted; });
  return found != end && found->code == code ? found->plain : nullptr;
}

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

// The cedilla is left out, as ç is the only letter with it that holds_letter accepts, by its code.
bool is_machine_accent(Accent accent) {
  return accent == Accent::grave || accent == Accent::acute || accent == Accent::circumflex ||
         accent == Accent::diaeresis;
}

// The sequences of accented letters, built once: 0x16, accent, letter.
struct LetterSequences {
  // Row i belongs to kLetters[i]. Every row is filled, even for letters that no model holds;
  // machine_sequence asks holds_letter before it hands one out.
  char bytes[std::size(kLetters)][3];
  LetterSequences() {
    for (std::size_t i = 0; i < std::size(kLetters); ++i) {
      bytes[i][0] = static_cast<char>(kSequenceStart);
      bytes[i][1] = static_cast<char>(kLetters[i].accent);
      bytes[i][2] = kLetters[i].plain[0];
    }
  }
};

// The row is found from the letter's address, so `letter` must be the entry in kLetters itself and
// not a copy. The sequences are built at the first call and live until the program ends, which
// keeps the returned view good.
std::string_view letter_sequence(const Letter& letter) {
  static const LetterSequences sequences;
  return std::string_view(sequences.bytes[&letter - kLetters], 3);
}

// For small letters the model plays no part: é (acute) is held by all of them, ñ (`other`) by
// none. For capitals it decides: É is held on a TO8, while on a TO7 put writes a plain E.
bool holds_letter(Model model, const Letter& letter) {
  const char base = letter.plain[0];
  // A ligature has no single base letter to put after an accent code.
  if (letter.plain[1] != '\0') return false;
  if (is_lower(base)) {
    // Tested by code and not by accent, since the table has other small letters with a cedilla,
    // such as ş.
    return is_machine_accent(letter.accent) || letter.code == 0xE7;  // and ç only
  }
  // Capitals: only the TO8 and TO9 draw them, and only these five.
  if (model != Model::to8 && model != Model::to9) return false;
  switch (letter.code) {
    case 0xC0:  // À
    case 0xC8:  // È
    case 0xC9:  // É
    case 0xCA:  // Ê
    case 0xCB:  // Ë
      return true;
    default:
      return false;
  }
}

constexpr std::string_view kQuestionMark = "?";

}  // namespace

// An empty view means that the model cannot show the character. Symbols come first and their
// answer is final: œ is 16 7A on a TO7, and on an MO5 it is empty without a look at the letters.
// The length of 2 is given outright, as the table's strings hold just those two bytes.
std::string_view machine_sequence(Model model, char32_t character) {
  if (const Symbol* symbol = find_symbol(character)) {
    return (symbol->models & bit(model)) != 0 ? std::string_view(symbol->sequence, 2)
                                              : std::string_view();
  }
  if (const Letter* letter = find_letter(character)) {
    if (holds_letter(model, *letter)) return letter_sequence(*letter);
  }
  return {};
}

// The five Unicode blocks of combining marks. The encoder drops these characters with a note and
// plain_header_name skips them, so an e followed by U+0301 comes out as a plain e; the two are not
// joined into é.
bool is_combining_mark(char32_t character) {
  return (character >= 0x300 && character <= 0x36F) ||
         (character >= 0x1AB0 && character <= 0x1AFF) ||
         (character >= 0x1DC0 && character <= 0x1DFF) ||
         (character >= 0x20D0 && character <= 0x20FF) ||
         (character >= 0xFE20 && character <= 0xFE2F);
}

// Every view returned points to storage that outlives the call, the tables or the static array, so
// notes can carry it. An empty view means that there is no plain form. Letters are looked up
// before the other characters: ß gives "ss".
std::string_view plain_form(char32_t character) {
  if (character < 0x80) {
    // One stored byte for each ASCII character, so that a view of a single character has something
    // lasting to point to.
    static const struct Ascii {
      char bytes[128];
      Ascii() {
        for (int i = 0; i < 128; ++i) bytes[i] = static_cast<char>(i);
      }
    } ascii;
    return std::string_view(&ascii.bytes[character], 1);
  }
  if (const Letter* letter = find_letter(character)) return letter->plain;
  if (const char* plain = find_plain(character)) return plain;
  return {};
}

// Tries the plain form on a copy of `before`, which stays untouched. If those bytes would leave
// the text in another place than it was, the whole form gives way to one blank. An empty form
// moves nothing and comes back empty, which put relies on to choose the question mark.
std::string_view plain_form_at(char32_t character, const BasicPlaces& before) {
  const std::string_view plain = plain_form(character);
  BasicPlaces after = before;
  for (char c : plain) after.step(static_cast<unsigned char>(c));
  return after.place() == before.place() ? plain : std::string_view(" ");
}

// These are the two kinds that the encoder passes to fail, after which it converts nothing more.
// The other kinds leave the conversion running.
bool is_error(CharsetNote::Kind kind) {
  return kind == CharsetNote::Kind::invalid_utf8 || kind == CharsetNote::Kind::cut_at_end;
}

// Returns the number of bytes written, so `out` needs room for four. The first byte carries the
// length and the top bits, each later one six bits more: é (0xE9) gives 0xC0 | 3 and 0x80 | 0x29,
// that is C3 A9, and ← (0x2190) gives E2 86 90.
std::size_t put_utf8(char32_t character, std::uint8_t* out) {
  if (character < 0x80) {
    out[0] = static_cast<std::uint8_t>(character);
    return 1;
  }
  if (character < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (character >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (character & 0x3F));
    return 2;
  }
  if (character < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (character >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((character >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (character & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (character >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((character >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((character >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (character & 0x3F));
  return 4;
}

// ---------------------------------------------------------------------------------------
// Encoder

void MachineTextEncoder::fail(CharsetNote::Kind kind, char32_t byte, CharsetNotes& notes) {
  // Once set, feed stops, convert no longer takes its short way and finish stays silent, so the
  // first error is the only one noted. The position moves only when a character is complete, so an
  // error inside one is placed where that character starts.
  failed_ = true;
  notes.note(CharsetNote{kind, position_.line, position_.column, byte, {}});
}

// Writes at most three bytes, as no sequence or plain form is longer. That can be more than was
// read: é takes two bytes in UTF-8 and three here, 16 42 65.
std::size_t MachineTextEncoder::put(char32_t character, std::uint8_t* out, CharsetNotes& notes) {
  std::size_t written = 0;
  const std::string_view sequence = machine_sequence(model_, character);
  if (!sequence.empty()) {
    for (char c : sequence) out[written++] = static_cast<std::uint8_t>(c);
  } else if (is_combining_mark(character)) {
    // Nothing is written for the mark, but the steps below still count it.
    notes.note(
        CharsetNote{CharsetNote::Kind::dropped, position_.line, position_.column, character, {}});
  } else {
    // places_ must still be the place before this character, the one that the plain form is tried
    // from.
    std::string_view plain = plain_form_at(character, places_);
    CharsetNote::Kind kind = CharsetNote::Kind::replaced;
    // Reached, for example, by § on a TO7: the model does not show it and no table has a plain
    // form for it.
    if (plain.empty()) {
      plain = kQuestionMark;
      kind = CharsetNote::Kind::no_plain_form;
    }
    for (char c : plain) out[written++] = static_cast<std::uint8_t>(c);
    notes.note(CharsetNote{kind, position_.line, position_.column, character, plain});
  }
  // Both move on only now, as the notes and plain_form_at above need the state before the
  // character.
  places_.step(character);
  position_.step(character);
  return written;
}

// The bytes are the same on the machine, but the position and the places must still see them, or
// later notes and plain forms would go by a stale state. Text has now begun, so a U+FEFF after it
// is no longer taken for a byte order mark.
void MachineTextEncoder::take_ascii(const std::uint8_t* text, std::size_t size) {
  position_.run(text, size);
  places_.run(text, size);
  at_start_ = false;
}

// Returns where the converted bytes are, which may be `text` itself: the caller must read
// `written` bytes from the returned pointer and not from `out`, which is untouched when the chunk
// is all ASCII.
const std::uint8_t* MachineTextEncoder::convert(const std::uint8_t* text, std::size_t size,
                                                std::uint8_t* out, std::size_t& written,
                                                CharsetNotes& notes) {
  // An unfinished character rules out the short way, since an ASCII byte right after it is an
  // error that feed has to report. An empty chunk goes to feed as well, which writes nothing.
  if (!failed_ && partial_needed_ == 0 && size > 0 && ascii_run(text, size) == size) {
    take_ascii(text, size);
    written = size;
    return text;
  }
  written = feed(text, size, out, notes);
  return out;
}

// A character may be split between chunks: C3 alone leaves partial_ = 3 with one byte needed, and
// A9 at the start of the next chunk makes (3 << 6) | 0x29 = 0xE9, é. Each character written uses
// up at least one byte of this chunk, so three bytes of `out` for each byte of `text` are always
// enough.
std::size_t MachineTextEncoder::feed(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                                     CharsetNotes& notes) {
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < size && !failed_) {
    const std::uint8_t byte = text[at];
    if (partial_needed_ != 0) {
      // Each byte after the first must have the form 10xxxxxx.
      if ((byte & 0xC0) != 0x80) {
        fail(CharsetNote::Kind::invalid_utf8, byte, notes);
        break;
      }
      partial_ = (partial_ << 6) | (byte & 0x3F);
      ++at;
      // Overlong forms, surrogates and code points past U+10FFFF are no characters.
      if (--partial_needed_ == 0) {
        // The minimum catches overlong forms: E0 80 AF would give 0x2F, which is below the 0x800
        // that three bytes start from.
        if (partial_ < partial_minimum_ || partial_ > 0x10FFFF ||
            (partial_ >= 0xD800 && partial_ <= 0xDFFF)) {
          fail(CharsetNote::Kind::invalid_utf8, partial_, notes);
          break;
        }
        // Only the very first character can be a byte order mark. It is left out with no note and
        // does not move the position. Further on, U+FEFF goes to put like any other character.
        const bool bom = at_start_ && partial_ == 0xFEFF;
        at_start_ = false;
        if (!bom) written += put(partial_, out + written, notes);
      }
      continue;
    }
    if (byte < 0x80) {
      // The common case: a run of ASCII copied as it is.
      const std::size_t end = at + ascii_run(text + at, size - at);
      // A memcpy, so `out` must not overlap `text`.
      std::memcpy(out + written, text + at, end - at);
      written += end - at;
      take_ascii(text + at, end - at);
      at = end;
      continue;
    }
    // The first byte gives the length, the top bits and the smallest code point that needs that
    // length. C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80
    // to BF cannot start a character: all of these fail below.
    if (byte >= 0xC2 && byte <= 0xDF) {
      partial_ = byte & 0x1F;
      partial_needed_ = 1;
      partial_minimum_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      partial_ = byte & 0x0F;
      partial_needed_ = 2;
      partial_minimum_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      partial_ = byte & 0x07;
      partial_needed_ = 3;
      partial_minimum_ = 0x10000;
    } else {
      fail(CharsetNote::Kind::invalid_utf8, byte, notes);
      break;
    }
    ++at;
  }
  return written;
}

// To be called after the last chunk, as only then is a character still waiting for bytes known to
// be cut. No single byte is at fault, so the note carries 0.
void MachineTextEncoder::finish(CharsetNotes& notes) {
  if (!failed_ && partial_needed_ != 0) fail(CharsetNote::Kind::cut_at_end, 0, notes);
}

// ---------------------------------------------------------------------------------------
// Decoder

namespace {

// The character that a sequence (0x16 included) stands for, or 0 when no model holds it.
char32_t decoded(const std::uint8_t* sequence, unsigned size) {
  // Read before the size is tested, so the caller must hold at least two bytes.
  const std::uint8_t code = sequence[1];
  // The codes of Accent. The decoder's feed makes the same test to know how many bytes to wait
  // for, so the two lists must agree.
  const bool accent = code == 0x41 || code == 0x42 || code == 0x43 || code == 0x48 || code == 0x4B;
  if (!accent) {
    if (size != 2) return 0;
    for (const Symbol& symbol : kSymbols) {
      if (static_cast<std::uint8_t>(symbol.sequence[1]) == code) return symbol.code;
    }
    return 0;
  }
  if (size != 3) return 0;
  // 16 42 65 is found as the entry with an acute accent and the plain letter e, which gives 0xE9.
  // No model is asked for: the tables alone decide.
  for (const Letter& letter : kLetters) {
    if (static_cast<std::uint8_t>(letter.accent) == code && letter.plain[1] == '\0' &&
        static_cast<std::uint8_t>(letter.plain[0]) == sequence[2]) {
      return letter.code;
    }
  }
  return 0;
}

// Tells feed that the sequence is whole with its second byte.
bool is_symbol_code(std::uint8_t code) {
  for (const Symbol& symbol : kSymbols) {
    if (static_cast<std::uint8_t>(symbol.sequence[1]) == code) return true;
  }
  return false;
}

// Always four bytes, with capital hex digits: 0x9F becomes \x9F.
std::size_t put_escape(std::uint8_t byte, std::uint8_t* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out[0] = '\\';
  out[1] = 'x';
  out[2] = static_cast<std::uint8_t>(kHex[byte >> 4]);
  out[3] = static_cast<std::uint8_t>(kHex[byte & 0x0F]);
  return 4;
}

}  // namespace

// Writes each held byte as an escape, so up to 12 bytes for three. The note is placed at the 0x16
// and carries the byte after it, or 0 when the sequence was cut before one came.
std::size_t MachineTextDecoder::flush_unknown(std::uint8_t* out, CharsetNotes& notes) {
  std::size_t written = 0;
  for (unsigned i = 0; i < held_size_; ++i) written += put_escape(held_[i], out + written);
  notes.note(CharsetNote{CharsetNote::Kind::unknown_sequence,
                         held_position_.line,
                         held_position_.column,
                         held_size_ > 1 ? held_[1] : 0u,
                         {}});
  // Cleared last, as the escapes and the note above are made from what is held.
  held_size_ = 0;
  return written;
}

void TextPosition::run(const std::uint8_t* bytes, std::size_t size) {
  // The code below reads the first and the last byte, so an empty run must leave here; it also
  // keeps after_cr as it was.
  if (size == 0) return;
  // Each CR ends a line, and each LF but one right after a CR. Counted a block at a time in
  // a byte, so that the compiler keeps the loop in vector registers.
  std::uint64_t lines = static_cast<std::uint64_t>(bytes[0] == '\r') +
                        static_cast<std::uint64_t>(bytes[0] == '\n' && !after_cr);
  // One a byte at most: the count fits in 8 bits. A multiple of 16 bytes, so that the
  // compiler's vector loop takes each block whole, with no bytes left for a byte loop.
  constexpr std::size_t kBlock = 240;
  // The first byte was judged above by after_cr, as the byte before it belongs to an earlier run.
  // From the second on, bytes[i - 1] is there to look at.
  for (std::size_t start = 1; start < size; start += kBlock) {
    const std::size_t stop = size - start < kBlock ? size : start + kBlock;
    std::uint8_t count = 0;
    for (std::size_t i = start; i < stop; ++i) {
      // A byte is a CR or an LF, never both: one bit, and no branch.
      const bool ends = (bytes[i] == '\r') | ((bytes[i] == '\n') & (bytes[i - 1] != '\r'));
      count = static_cast<std::uint8_t>(count + ends);
    }
    lines += count;
  }
  line += lines;
  // The column counts from the last line end, looked for from the back when there is one:
  // a counted end, or the LF of a CR LF at the start.
  if (lines == 0 && bytes[0] != '\n') {
    // No line end in this run, so the line goes on from its present column.
    column += size;
  } else {
    std::size_t last_end = size;
    while (last_end > 0 && bytes[last_end - 1] != '\r' && bytes[last_end - 1] != '\n') --last_end;
    // For "a", CR, LF, "b", last_end is 3 and the column becomes 1 + (4 - 3) = 2, the place after
    // the b.
    column = 1 + (size - last_end);
  }
  // Lets the next run see that an LF at its start belongs to this CR.
  after_cr = bytes[size - 1] == '\r';
}

namespace {

// The length of the run of plain bytes (below 0x80, not 0x16) at the start of `bytes`.
std::size_t plain_run(const std::uint8_t* bytes, std::size_t size) {
  // CR and LF are plain bytes here, so a run may span many lines; TextPosition::run counts them.
  std::size_t i = 0;
  while (i < size && bytes[i] < 0x80 && bytes[i] != kSequenceStart) ++i;
  return i;
}

}  // namespace

// At most two bytes of a sequence are held between calls, and a byte never costs more than a
// four-byte escape, so `out` needs at most four bytes for each input byte and eight more for those
// held.
std::size_t MachineTextDecoder::feed(const std::uint8_t* bytes, std::size_t size, std::uint8_t* out,
                                     CharsetNotes& notes) {
  std::size_t written = 0;
  for (std::size_t at = 0; at < size; ++at) {
    const std::uint8_t byte = bytes[at];
    if (held_size_ != 0) {
      // A line end or a new sequence cuts the one held short.
      if (byte == '\r' || byte == '\n' || byte == kSequenceStart || byte >= 0x80) {
        // The byte that cut the sequence is not part of it: with nothing held any more, it goes on
        // to the code below as if it came alone.
        written += flush_unknown(out + written, notes);
      } else {
        held_[held_size_++] = byte;
        position_.step(byte);
        const bool three = held_[1] == 0x41 || held_[1] == 0x42 || held_[1] == 0x43 ||
                           held_[1] == 0x48 || held_[1] == 0x4B;
        // The second byte settles the length. One that is neither an accent nor a symbol still
        // waits for a third, so 16 50 41 is escaped as a whole, and the 41 does not come out as a
        // letter A.
        const unsigned wanted = three ? 3 : is_symbol_code(held_[1]) ? 2 : 3;
        if (held_size_ == wanted) {
          const char32_t character = decoded(held_, held_size_);
          if (character != 0) {
            written += put_utf8(character, out + written);
            held_size_ = 0;
          } else {
            // The sequence has its full length but is in neither table, such as an accent on a
            // letter that has no entry with it.
            written += flush_unknown(out + written, notes);
          }
        }
        continue;
      }
    }
    if (byte < 0x80 && byte != kSequenceStart) {
      // A run of plain bytes, its place kept in locals.
      const std::size_t end = at + plain_run(bytes + at, size - at);
      // Copied as it is, since ASCII bytes are already UTF-8; `out` must not overlap `bytes`.
      std::memcpy(out + written, bytes + at, end - at);
      written += end - at;
      position_.run(bytes + at, end - at);
      at = end - 1;  // the loop's step lands on what stopped the run
      continue;
    }
    if (byte == kSequenceStart) {
      held_[0] = byte;
      held_size_ = 1;
      // Taken before the step at the end of the loop, so that a later note points at the 0x16
      // itself.
      held_position_ = position_;
    } else if (byte >= 0x80) {
      // Such a byte alone would not be valid UTF-8, so it is written as an escape.
      written += put_escape(byte, out + written);
      notes.note(
          CharsetNote{CharsetNote::Kind::high_byte, position_.line, position_.column, byte, {}});
    } else {
      out[written++] = byte;
    }
    position_.step(byte);
  }
  return written;
}

// A sequence that the end of the text cut short comes out as escapes. It holds at most two bytes,
// so `out` needs room for eight.
std::size_t MachineTextDecoder::finish(std::uint8_t* out, CharsetNotes& notes) {
  return held_size_ != 0 ? flush_unknown(out, notes) : 0;
}

// ---------------------------------------------------------------------------------------
// Header names

namespace {

// Changes ASCII letters only, whatever the locale.
char upper(char c) {
  return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// Makes a name in capitals with no 0x16 sequences added, the same for every model: "été.bas" gives
// "ETE.BAS". ASCII characters other than small letters are kept as they are, and the length is not
// limited here.
std::string plain_header_name(std::string_view file_name) {
  std::string name;
  std::size_t at = 0;
  while (at < file_name.size()) {
    const auto byte = static_cast<std::uint8_t>(file_name[at]);
    if (byte < 0x80) {
      name += upper(static_cast<char>(byte));
      ++at;
      continue;
    }
    // The same first bytes as in the encoder's feed; 0 marks a byte that cannot start a character.
    unsigned length = byte >= 0xC2 && byte <= 0xDF   ? 2
                      : byte >= 0xE0 && byte <= 0xEF ? 3
                      : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                     : 0;
    char32_t character = length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
    // Tested before the loop reads on, so a character cut at the end of the name is never read
    // past it.
    bool valid = length != 0 && at + length <= file_name.size();
    for (unsigned i = 1; valid && i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(file_name[at + i]);
      valid = (next & 0xC0) == 0x80;
      character = (character << 6) | (next & 0x3F);
    }
    if (!valid) {
      // Only one byte is given up, and reading starts again at the next: a lone C3 followed by "a"
      // gives "_A".
      name += '_';
      ++at;
      continue;
    }
    at += length;
    if (is_combining_mark(character)) continue;
    // Every character of the plain form is taken, so œ gives "OE".
    if (const Letter* letter = find_letter(character)) {
      for (const char* c = letter->plain; *c != '\0'; ++c) name += upper(*c);
      continue;
    }
    const std::string_view plain = plain_form(character);
    // all_of is true for an empty range, so a character without a plain form needs the test for
    // empty to become an underscore and not vanish.
    const bool alphanumeric = !plain.empty() && std::all_of(plain.begin(), plain.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || is_lower(c) || (c >= '0' && c <= '9');
    });
    if (alphanumeric) {
      for (char c : plain) name += upper(c);
    } else {
      // One underscore for the whole character, however long its plain form: ½ ("1/2") gives "_",
      // while € gives "EUR".
      name += '_';
    }
  }
  return name;
}

}  // namespace morvelan::cassette
