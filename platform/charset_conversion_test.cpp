/*
 * Checks both directions of the charset conversions, from the single-byte sets to UTF-8 and back,
 * against expected bytes spelled out as escapes. Two helpers, convert and from_utf8, cut a text
 * into chunks, feed them in order to one converter and join the output, so that a test can run the
 * same case whole and in pieces and expect equal results. A chunk of 0 stands for the whole text
 * at once. A further test covers the names by which a charset is chosen.
 */
#include "platform/charset_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cassette/machine_charset.h"

namespace morvelan::platform {
namespace {

// `text` is filled in even when `ok` is false: it then holds what was converted ahead of the
// undefined byte. `invalid_offset` has a meaning only in that case.
struct Converted {
  bool ok;
  std::string text;
  std::uint64_t invalid_offset;
};

Converted convert(InputCharset charset, const std::string& bytes, std::size_t chunk = 0) {
  CharsetToUtf8 converter(charset);
  EXPECT_TRUE(converter.ready()) << text::charset_name(charset);
  Converted result{true, {}, 0};
  if (chunk == 0) chunk = bytes.size() + 1;
  // One converter takes all the pieces, since it counts the offset of an undefined byte from the
  // start of the whole text. The first failure ends the loop.
  for (std::size_t at = 0; at < bytes.size() && result.ok; at += chunk) {
    const std::string piece = bytes.substr(at, chunk);
    std::vector<std::uint8_t> out(CharsetToUtf8::max_output(piece.size()));
    std::size_t written = 0;
    result.ok = converter.convert(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(),
                                  out.data(), written);
    result.text.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
  }
  result.invalid_offset = converter.invalid_offset();
  return result;
}

// The encoder's notes are dropped, as only its bytes are compared.
std::string machine_bytes(const std::string& utf8) {
  struct : cassette::CharsetNotes {
    void note(const cassette::CharsetNote&) override {}
  } notes;
  cassette::MachineTextEncoder encoder(cassette::Model::to8);
  std::vector<std::uint8_t> out(cassette::MachineTextEncoder::max_output(utf8.size()));
  const std::size_t n = encoder.feed(reinterpret_cast<const std::uint8_t*>(utf8.data()),
                                     utf8.size(), out.data(), notes);
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(CharsetConversion, OneListingInEveryCharsetGivesTheSameMachineBytes) {
  const std::string utf8 = "10 PRINT \"Élève à Noël, ça coûte 20° ½ £\"\r\n20 END\r\n";
  struct Case {
    InputCharset charset;
    std::string bytes;
  };
  // A literal is split where a letter from a to f follows an escape: \xE7a would be read as one
  // hexadecimal number. É is C9 in the first two sets but 90 in code page 850, yet each row must
  // give the same UTF-8.
  const Case cases[] = {
      {InputCharset::latin1,
       "10 PRINT \"\xC9l\xE8ve \xE0 No\xEBl, \xE7"
       "a co\xFBte 20\xB0 \xBD \xA3\"\r\n20 END\r\n"},
      {InputCharset::cp1252,
       "10 PRINT \"\xC9l\xE8ve \xE0 No\xEBl, \xE7"
       "a co\xFBte 20\xB0 \xBD \xA3\"\r\n20 END\r\n"},
      {InputCharset::cp850,
       "10 PRINT \"\x90l\x8Ave \x85 No\x89l, \x87"
       "a co\x96te 20\xF8 \xAB \x9C\"\r\n20 END\r\n"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      const Converted converted = convert(c.charset, c.bytes, chunk);
      ASSERT_TRUE(converted.ok) << text::charset_name(c.charset);
      EXPECT_EQ(converted.text, utf8) << text::charset_name(c.charset);
      EXPECT_EQ(machine_bytes(converted.text), machine_bytes(utf8));
    }
  }
  // Code page 437 has no É or °, but the same lower-case letters.
  const Converted cp437 = convert(InputCharset::cp437,
                                  "\x82t\x82 \x85 \x87"
                                  "a");
  EXPECT_EQ(cp437.text, "été à ça");
}

TEST(CharsetConversion, AByteTheCharsetDoesNotDefineIsReportedWithItsOffset) {
  for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
    // Offsets count bytes of the input, so 80 counts as one although its € takes three bytes in
    // UTF-8, and 81 stands at offset 9. In pieces of 4 it is the second byte of the third piece: 8
    // + 1.
    const Converted converted = convert(InputCharset::cp1252, "10 A\x80\r20 \x81", chunk);
    EXPECT_FALSE(converted.ok);
    EXPECT_EQ(converted.invalid_offset, 9u) << chunk;
    EXPECT_EQ(converted.text, "10 A€\r20 ") << chunk;
  }
}

TEST(CharsetConversion, Names) {
  struct Case {
    const char* name;
    std::optional<InputCharset> charset;
  };
  // Several spellings lead to one charset, and an unknown name gives no value rather than a
  // default.
  const Case cases[] = {
      {"utf8", InputCharset::utf8},
      {"UTF-8", InputCharset::utf8},
      {"latin1", InputCharset::latin1},
      {"ISO-8859-1", InputCharset::latin1},
      {"cp1252", InputCharset::cp1252},
      {"Windows-1252", InputCharset::cp1252},
      {"cp850", InputCharset::cp850},
      {"IBM437", InputCharset::cp437},
      {"raw", InputCharset::raw},
      {"ebcdic", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(text::parse_charset(c.name), c.charset) << c.name;
  EXPECT_STREQ(text::charset_name(InputCharset::cp850), "cp850");
}

}  // namespace
}  // namespace morvelan::platform

namespace morvelan::platform {
namespace {

struct Back {
  std::string bytes;
  std::uint64_t replaced;
};

Back from_utf8(InputCharset charset, const std::string& utf8, std::size_t chunk = 0) {
  Utf8ToCharset converter(charset);
  EXPECT_TRUE(converter.ready()) << text::charset_name(charset);
  Back result{{}, 0};
  if (chunk == 0) chunk = utf8.size() + 1;
  std::vector<std::uint8_t> out(Utf8ToCharset::max_output(chunk));
  for (std::size_t at = 0; at < utf8.size(); at += chunk) {
    const std::string piece = utf8.substr(at, chunk);
    const std::size_t n = converter.convert(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                            piece.size(), out.data());
    EXPECT_LE(n, Utf8ToCharset::max_output(piece.size()));
    result.bytes.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // This comes after the last piece and before the count is read: a character cut by the end of
  // the text adds its '?' and its count only here.
  const std::size_t n = converter.finish(out.data());
  result.bytes.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  result.replaced = converter.replaced();
  return result;
}

TEST(CharsetConversion, BackFromUtf8InPiecesOfAnySize) {
  struct Case {
    InputCharset charset;
    std::string utf8, bytes;
    std::uint64_t replaced;
  };
  // A '?' already in the text is copied without being counted, while the € that Latin-1 lacks
  // counts as one. The four bytes of 😀 give a single '?' however they are cut: in pieces of 3, its
  // first three bytes are held back until the fourth arrives alone.
  const Case cases[] = {
      {InputCharset::latin1, "Élève? 20° €", "\xC9l\xE8ve? 20\xB0 ?", 1},
      {InputCharset::cp1252, "Élève? 20° €", "\xC9l\xE8ve? 20\xB0 \x80", 0},
      {InputCharset::cp850, "Été à ½ 😀", "\x90t\x82 \x85 \xAB ?", 1},
      {InputCharset::cp437, "ç É ß", "\x87 \x90 \xE1", 0},
      {InputCharset::latin1, "a\xC3", "a?", 1},  // cut at the end
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      const Back back = from_utf8(c.charset, c.utf8, chunk);
      EXPECT_EQ(back.bytes, c.bytes) << text::charset_name(c.charset) << " chunk " << chunk;
      EXPECT_EQ(back.replaced, c.replaced) << text::charset_name(c.charset) << " chunk " << chunk;
    }
  }
}

}  // namespace
}  // namespace morvelan::platform
