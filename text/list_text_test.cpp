#include "text/list_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvelan::text {
namespace {

// UTF-16 little endian bytes of `text`, as cmd /U writes them.
std::vector<std::uint8_t> utf16le(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// The lines of `bytes`, fed `chunk` bytes at a time.
std::vector<std::u16string> lines_of(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
  std::vector<std::u16string> lines;
  Utf16Lines reader([&lines](std::u16string_view line) { lines.emplace_back(line); });
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::size_t size = bytes.size() - at < chunk ? bytes.size() - at : chunk;
    reader.feed(bytes.data() + at, size);
  }
  reader.finish();
  return lines;
}

// The line rules of the list file, on decoded characters: a unit whose bytes are a CR and a
// LF (U+0A0D) is a character of a name, not a line end. Each list is also fed in chunks of
// every small size, so that a unit or a CR LF cut between two reads is read the same.
TEST(Utf16Lines, LineRulesApplyToTheDecodedText) {
  struct Case {
    std::u16string list;
    std::vector<std::u16string> lines;
  };
  const Case cases[] = {
      {u"", {}},
      {u"c\u0153ur.bas\r\n\u03a9mega.bas\r\n", {u"c\u0153ur.bas", u"\u03a9mega.bas"}},
      {u"last", {u"last"}},
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {u"a\rb\r", {u"a", u"b"}},
      {u"a\nb\r\nc", {u"a\nb", u"c"}},
      {u"a\n\rb\rc", {u"a\n\rb", u"c"}},
      {std::u16string(u"a\0b\r\n", 5), {u"ab"}},
      {std::u16string(u"\0", 1), {u""}},
      {u"a\r\nb\x1a\r\nc\r\n", {u"a", u"b"}},
      {u"a\r\x1a\nb", {u"a"}},
      {u"\u0a0d\u0d0a.bas\r\n", {u"\u0a0d\u0d0a.bas"}},
      {u"\U0001F600.bas\r\n", {u"\U0001F600.bas"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk = 1; chunk <= 5; ++chunk) {
      SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << ", chunk " << chunk);
      EXPECT_EQ(lines_of(utf16le(c.list), chunk), c.lines);
    }
  }
}

TEST(Utf16Lines, LongLineKeepsItsFirstUnitsAndOddByteIsDropped) {
  std::u16string list(Utf16Lines::kMaxLine + 10, u'x');
  list += u"\r\nnext";
  std::vector<std::uint8_t> bytes = utf16le(list);
  bytes.push_back('z');  // half a unit
  const std::vector<std::u16string> lines = lines_of(bytes, 4096);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::u16string(Utf16Lines::kMaxLine, u'x'));
  EXPECT_EQ(lines[1], u"next");
}

TEST(Wtf8, EveryWindowsNameComesBackAsTheSameUnits) {
  struct Case {
    std::u16string name;
    std::string bytes;
  };
  const Case cases[] = {
      {u"HELLO.BAS", "HELLO.BAS"},
      {u"caf\u00e9.bas", "caf\xc3\xa9.bas"},
      {u"c\u0153ur.bas", "c\xc5\x93ur.bas"},
      {u"\u03a9mega.bas", "\xce\xa9mega.bas"},
      {u"\U0001F600.bas", "\xf0\x9f\x98\x80.bas"},
      {std::u16string(1, char16_t(0xD800)) + u".bas", "\xed\xa0\x80.bas"},  // lone surrogate
      {std::u16string(1, char16_t(0xDFFF)), "\xed\xbf\xbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string bytes = "x";
    append_wtf8(c.name, bytes);
    EXPECT_EQ(bytes, "x" + c.bytes);
    EXPECT_EQ(utf16_from_wtf8(c.bytes), c.name);
  }
}

TEST(Wtf8, BytesOfNoSequenceNameNoFile) {
  EXPECT_EQ(utf16_from_wtf8("a\xe9z"), u"a\ufffdz");                            // a code page byte
  EXPECT_EQ(utf16_from_wtf8("\xc0\xaf"), u"\ufffd\ufffd");                      // an overlong "/"
  EXPECT_EQ(utf16_from_wtf8("\xe2\x82"), u"\ufffd\ufffd");                      // cut short
  EXPECT_EQ(utf16_from_wtf8("\xf4\x90\x80\x80"), u"\ufffd\ufffd\ufffd\ufffd");  // past U+10FFFF
}

// What DIR listed, against what the listing keeps: long names only, dot names only for a
// dot pattern, "?" one character whatever its encoding.
TEST(KeepsListedName, LongNameDecides) {
  struct Case {
    std::u16string pattern;
    std::u16string name;
    bool kept;
  };
  const Case cases[] = {
      {u"*.bas", u"PROG.BAS", true},
      {u"*.bas", u"PROG.BAS_OLD", false},  // short name PROG~1.BAS
      {u"*.bas", u"other.basic", false},   // short name OTHER~1.BAS
      {u"prog~1.bas", u"PROG.BAS_OLD", false},
      {u"*.*", u".gitignore", false},
      {u"*", u".vscode", false},
      {u"", u".vscode", false},
      {u".*", u".gitignore", true},
      {u"*.*", u"README", true},
      {u"caf?.bas", u"caf\u00e9.bas", true},
      {u"?.bas", u"\U0001F600.bas", true},
      {u"c\u0153ur.bas", u"c\u0153ur.bas", true},
      {u"c\u0153ur.bas", u"cour.bas", false},  // the best fit of a code page
      {u"*.BAS", u"hello.bas", true},
      {u"", u"dir.tmp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(keeps_listed_name(c.pattern, c.name), c.kept);
  }
}

TEST(NamePart, AfterTheDirectoryAndTheDrive) {
  EXPECT_EQ(name_part(u"*.bas"), u"*.bas");
  EXPECT_EQ(name_part(u"sub\\*.bas"), u"*.bas");
  EXPECT_EQ(name_part(u"a/b\\c/x?.bas"), u"x?.bas");
  EXPECT_EQ(name_part(u"C:*.bas"), u"*.bas");
  EXPECT_EQ(name_part(u"c:\\dos\\*.bas"), u"*.bas");
  EXPECT_EQ(name_part(u"sub\\"), u"");
  EXPECT_EQ(name_part(u"1:x"), u"1:x");
}

TEST(IsNetworkPath, ServerSharesOnly) {
  EXPECT_TRUE(is_network_path(u"\\\\server\\share\\dir"));
  EXPECT_TRUE(is_network_path(u"//server/share"));
  EXPECT_TRUE(is_network_path(u"\\\\?\\UNC\\server\\share"));
  EXPECT_TRUE(is_network_path(u"\\\\?\\unc\\server\\share"));
  EXPECT_FALSE(is_network_path(u"C:\\Users\\me"));
  EXPECT_FALSE(is_network_path(u"\\\\?\\C:\\Users\\me"));
  EXPECT_FALSE(is_network_path(u"\\\\.\\C:\\"));
  EXPECT_FALSE(is_network_path(u"\\dos"));
  EXPECT_FALSE(is_network_path(u""));
}

}  // namespace
}  // namespace morvelan::text
