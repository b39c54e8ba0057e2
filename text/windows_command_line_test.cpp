#include "text/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace morvelan::text {
namespace {

constexpr wchar_t kCmd[] = L"C:\\Windows\\system32\\cmd.exe";

std::wstring line_for(const std::wstring& quoted_pattern) {
  return L"\"C:\\Windows\\system32\\cmd.exe\" /D /U /V:OFF /C dir /b " + quoted_pattern +
         L">dir.tmp";
}

// Every class of answer that cmd could take for more than a pattern stands inside one pair
// of quotes, each % followed by "" so that no variable name can start there.
TEST(WindowsCommandLine, HostileAnswersStayOnePattern) {
  struct Case {
    std::wstring pattern;
    std::wstring quoted;
  };
  const Case cases[] = {
      {L"*.bas", L"\"*.bas\""},
      {L"", L""},  // every entry: "" would list nothing
      {L"a&echo hacked>evil.txt", L"\"a&echo hacked>evil.txt\""},
      {L"a|echo hacked>evil.txt", L"\"a|echo hacked>evil.txt\""},
      {L"<HELLO.BAS", L"\"<HELLO.BAS\""},
      {L"x>pwned", L"\"x>pwned\""},
      {L"x^&echo hacked", L"\"x^&echo hacked\""},
      {L"^", L"\"^\""},
      {L"%ComSpec%", L"\"%\"\"ComSpec%\"\"\""},
      {L"%%", L"\"%\"\"%\"\"\""},
      {L"%", L"\"%\"\"\""},
      {L"100%&echo hacked>evil.txt&%", L"\"100%\"\"&echo hacked>evil.txt&%\"\"\""},
      {L"!ComSpec!", L"\"!ComSpec!\""},
      {L"(echo hacked)>evil.txt", L"\"(echo hacked)>evil.txt\""},
      {L"a b;c,d=e", L"\"a b;c,d=e\""},
      {L"sub\\", L"\"sub\\\""},
      {L"caf\u00e9.bas", L"\"caf\u00e9.bas\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pattern));
    const std::optional<std::wstring> line = listing_command_line(kCmd, c.pattern, L"dir.tmp");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, line_for(c.quoted));
  }
}

TEST(WindowsCommandLine, LongestAnswerIsKeptWhole) {
  const std::wstring pattern(108, L'a');
  const std::wstring answer = pattern + L"%";  // 109 characters, the most an answer has
  const std::optional<std::wstring> line = listing_command_line(kCmd, answer, L"dir.tmp");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, line_for(L"\"" + answer + L"\"\"\""));
}

// No file name holds a double quote or a control character, and neither can be quoted:
// nothing is to be started.
TEST(WindowsCommandLine, QuoteOrControlCharacterStartsNothing) {
  const std::wstring cases[] = {
      L"\"",
      L"a\"",
      L"\"a&echo hacked>evil.txt\"",
      L"a\"&echo hacked>evil.txt&\"",
      L"%\"&echo hacked>evil.txt",
      L"a\rb",
      L"a\nb",
      L"a\tb",
      std::wstring(1, L'\x1f'),
      std::wstring(L"a\0b", 3),
      L"\x1b[2J",
  };
  for (const std::wstring& pattern : cases) {
    SCOPED_TRACE(testing::PrintToString(pattern));
    EXPECT_FALSE(listing_command_line(kCmd, pattern, L"dir.tmp").has_value());
  }
}

// An environment block from a literal that holds its NULs.
template <std::size_t N>
std::wstring block_of(const wchar_t (&text)[N]) {
  return std::wstring(text, N - 1);
}

// DIRCMD in any case goes; every other entry, the drive entries "=C:=..." included, stays
// in its place.
TEST(WindowsCommandLine, EnvironmentLosesDircmdOnly) {
  const std::wstring block = block_of(
      L"=C:=C:\\work\0ComSpec=C:\\cmd.exe\0DIRCMD=/S /A\0dircmd=/L\0DirCmd=/O-N\0"
      L"DIRCMDX=1\0XDIRCMD=2\0DIRCMD\0PATH=C:\\\0\0");
  EXPECT_EQ(environment_without_dircmd(block.c_str()),
            block_of(L"=C:=C:\\work\0ComSpec=C:\\cmd.exe\0DIRCMDX=1\0XDIRCMD=2\0"
                     L"DIRCMD\0PATH=C:\\\0\0"));
  EXPECT_EQ(environment_without_dircmd(L"DIRCMD=/S\0"), block_of(L"\0\0"));
}

}  // namespace
}  // namespace morvelan::text
