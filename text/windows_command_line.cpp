// The pattern is what the user typed:
//
//   - The whole pattern stands between double quotes. Inside quotes, cmd takes & | < > ( )
//     ^ , ; = and blanks as plain characters, both Windows' cmd and Wine's.
//   - %NAME% is expanded before quotes are looked at, and cmd has no escape for % on a
//     command line. Each % is therefore followed by "" (a closing and a reopening quote):
//     the variable name that the % would start then begins with a double quote, a name
//     that no environment holds, and the % stays as it is. The quotes are still balanced.
//   - ! expands variables only with delayed expansion, which /V:OFF turns off whatever
//     the registry says. /D keeps the AutoRun commands of the registry from running.
//   - /U has DIR write the list in UTF-16, so that a name outside the console's code page
//     is listed as it is, not best-fitted to another name.
//   - A double quote cannot be written inside quotes; outside them Windows' cmd reads ^"
//     as a plain quote but Wine's cmd does not. No Windows file name holds a double quote
//     or a control character, so such a pattern matches nothing and no command is made.
//     CR and LF could otherwise end the command early.
//
// Delayed expansion of a variable holding the pattern (!VAR! with /V:ON) is not used: Wine's
// cmd expands variables again inside the value, and a value naming itself never ends.
#include "text/windows_command_line.h"

namespace morvelan::text {

std::optional<std::wstring> listing_command_line(std::wstring_view interpreter,
                                                 std::wstring_view pattern,
                                                 std::wstring_view list_file) {
  for (const wchar_t ch : pattern) {
    if (ch < 0x20 || ch == L'"') return std::nullopt;
  }
  std::wstring line = L"\"";
  line.append(interpreter);
  line.append(L"\" /D /U /V:OFF /C dir /b ");
  if (!pattern.empty()) {
    line.push_back(L'"');
    for (const wchar_t ch : pattern) {
      line.push_back(ch);
      if (ch == L'%') line.append(L"\"\"");
    }
    line.push_back(L'"');
  }
  line.push_back(L'>');
  line.append(list_file);
  return line;
}

std::wstring environment_without_dircmd(const wchar_t* block) {
  constexpr std::wstring_view kName = L"DIRCMD=";
  std::wstring kept;
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';) {
    const std::wstring_view text(entry);
    bool named = text.size() >= kName.size();
    for (std::size_t i = 0; named && i < kName.size(); ++i) {
      wchar_t c = text[i];
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - (L'a' - L'A'));
      named = c == kName[i];
    }
    if (!named) {
      kept.append(text);
      kept.push_back(L'\0');
    }
    entry += text.size() + 1;
  }
  // The block ends with an empty entry; an empty block is that entry alone.
  if (kept.empty()) kept.push_back(L'\0');
  kept.push_back(L'\0');
  return kept;
}

}  // namespace morvelan::text
