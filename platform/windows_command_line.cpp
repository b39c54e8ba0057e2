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
//   - A double quote cannot be written inside quotes; outside them Windows' cmd reads ^"
//     as a plain quote but Wine's cmd does not. No Windows file name holds a double quote
//     or a control character, so such a pattern matches nothing and no command is made.
//     CR and LF could otherwise end the command early.
//
// Delayed expansion of a variable holding the pattern (!VAR! with /V:ON) is not used: Wine's
// cmd expands variables again inside the value, and a value naming itself never ends.
#include "platform/windows_command_line.h"

namespace morvelan::platform {

std::optional<std::wstring> listing_command_line(std::wstring_view interpreter,
                                                 std::wstring_view pattern,
                                                 std::wstring_view list_file) {
  for (const wchar_t ch : pattern) {
    if (ch < 0x20 || ch == L'"') return std::nullopt;
  }
  std::wstring line = L"\"";
  line.append(interpreter);
  line.append(L"\" /D /V:OFF /C dir /b ");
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

}  // namespace morvelan::platform
