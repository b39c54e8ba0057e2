/*
 * Checks both code page 437 conversions, the appended UTF-8 form and the one-byte ASCII fallback.
 * Chosen bytes are compared with expected values written out by hand. Loops over 0x80 to 0xFF then
 * check properties that must hold for the whole upper half, so an entry that the samples miss is
 * still examined.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace morvelan::text {
namespace {

std::string as_utf8(const std::string& cp437) {
  std::string out;
  append_cp437_as_utf8(cp437, out);
  return out;
}

TEST(Cp437, HighBytesBecomeTheirCharacters) {
  struct Case {
    const char* name;
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"C cedilla", "\x80", "\xc3\x87"},
      {"u diaeresis", "\x81", "\xc3\xbc"},
      {"e acute", "\x82", "\xc3\xa9"},
      {"a grave", "\x85", "\xc3\xa0"},
      {"c cedilla", "\x87", "\xc3\xa7"},
      {"e grave", "\x8a", "\xc3\xa8"},
      {"peseta", "\x9e", "\xe2\x82\xa7"},
      {"florin", "\x9f", "\xc6\x92"},
      {"light shade", "\xb0", "\xe2\x96\x91"},
      {"box vertical", "\xb3", "\xe2\x94\x82"},
      {"box horizontal", "\xc4", "\xe2\x94\x80"},
      {"box double down and right", "\xc9", "\xe2\x95\x94"},
      {"box double horizontal", "\xcd", "\xe2\x95\x90"},
      {"full block", "\xdb", "\xe2\x96\x88"},
      {"alpha", "\xe0", "\xce\xb1"},
      {"sharp s", "\xe1", "\xc3\x9f"},
      {"degree", "\xf8", "\xc2\xb0"},
      {"black square", "\xfe", "\xe2\x96\xa0"},
      {"no-break space", "\xff", "\xc2\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(as_utf8(c.cp437), c.utf8);
  }
}

TEST(Cp437, BytesBelow0x80AreCopiedUnchanged) {
  // The string starts with a NUL byte, so this also shows that the length, not a terminator, ends
  // the text.
  std::string all;
  for (int byte = 0; byte < 0x80; ++byte) all.push_back(static_cast<char>(byte));
  EXPECT_EQ(as_utf8(all), all);
}

TEST(Cp437, MixedTextIsAppendedAfterWhatIsThere) {
  std::string out = "> ";
  append_cp437_as_utf8("Fichier non trouv\x82\r\n", out);
  EXPECT_EQ(out, "> Fichier non trouv\xc3\xa9\r\n");
}

// Every high byte must give one well-formed UTF-8 character of its own, outside ASCII:
// catches a slip in the table (a duplicate, a missing entry) or in the encoding.
TEST(Cp437, EveryHighByteIsADistinctNonAsciiCharacter) {
  std::set<std::string> seen;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string utf8 = as_utf8(std::string(1, static_cast<char>(byte)));
    // These two stop the test at once, because the lead byte is read next and an empty result has
    // none.
    ASSERT_GE(utf8.size(), 2u);
    ASSERT_LE(utf8.size(), 3u);
    const auto lead = static_cast<unsigned char>(utf8[0]);
    // A lead byte of 0xE0 or more announces three bytes, a lower one two. Leads below 0xC2 would
    // be overlong forms: C1 BF would spell 0x7F in two bytes.
    EXPECT_EQ(lead >= 0xE0 ? 3u : 2u, utf8.size());
    EXPECT_GE(lead, 0xC2);
    for (std::size_t i = 1; i < utf8.size(); ++i) {
      EXPECT_EQ(static_cast<unsigned char>(utf8[i]) & 0xC0, 0x80);
    }
    EXPECT_TRUE(seen.insert(utf8).second);
  }
}

// The '?' cases are characters that are no accented letter, such as the ligature 0x91 and the
// sharp s 0xE1.
TEST(Cp437, AsciiFallbackDropsAccentsAndMarksTheRest) {
  struct Case {
    unsigned char byte;
    char ascii;
  };
  for (const Case c :
       {Case{0x82, 'e'}, Case{0x85, 'a'}, Case{0x80, 'C'}, Case{0x87, 'c'}, Case{0x8A, 'e'},
        Case{0x90, 'E'}, Case{0x97, 'u'}, Case{0x9A, 'U'}, Case{0xA4, 'n'}, Case{0xA5, 'N'},
        Case{0x91, '?'}, Case{0xB0, '?'}, Case{0xE1, '?'}, Case{0xFE, '?'}, Case{0xFF, ' '},
        Case{'A', 'A'}, Case{'\r', '\r'}, Case{0x7F, 0x7F}}) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(cp437_ascii_fallback(c.byte), c.ascii);
  }
  // The fallback must be printable ASCII, 0x20 to 0x7E, for the whole upper half, including bytes
  // without a sample above.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char ascii = cp437_ascii_fallback(static_cast<unsigned char>(byte));
    EXPECT_GE(ascii, ' ') << byte;
    EXPECT_LT(static_cast<unsigned char>(ascii), 0x7F) << byte;
  }
}

}  // namespace
}  // namespace morvelan::text
