// The code page of typed text, and conversions to and from UTF-16.
//
// The answer is typed in the console's output code page (the OEM code page unless chcp
// changed it), or the ANSI code page when there is no console, as under Wine with no
// terminal: its keys are turned into bytes of that code page, and the pattern handed to
// the interpreter is turned back from them. Listed names do not pass through it: the
// interpreter writes them in UTF-16 and the program keeps them as WTF-8 (list_text.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/windows/windows_api.h"

namespace morvelan::platform::windows {

inline UINT typed_code_page() {
  static const UINT code_page = [] {
    const UINT console = GetConsoleOutputCP();
    return console != 0 ? console : GetACP();
  }();
  return code_page;
}

// Bytes in `code_page` as UTF-16; bytes that the code page does not map become U+FFFD or
// its default character.
inline std::wstring to_wide(std::string_view bytes, UINT code_page = typed_code_page()) {
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, &wide[0], length);
  return wide;
}

// One UTF-16 character (a surrogate pair counts as one) in the typed text's code page. False
// when the code page has no bytes for it.
inline bool to_name_bytes(std::wstring_view character, std::string& bytes) {
  const UINT code_page = typed_code_page();
  // UTF-8 and UTF-7 refuse the flag and the default-character report.
  const bool utf = code_page == CP_UTF8 || code_page == CP_UTF7;
  const DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  char converted[16];
  const int length =
      WideCharToMultiByte(code_page, flags, character.data(), static_cast<int>(character.size()),
                          converted, sizeof converted, nullptr, utf ? nullptr : &used_default);
  if (length <= 0 || used_default) return false;
  bytes.assign(converted, static_cast<std::size_t>(length));
  return true;
}

}  // namespace morvelan::platform::windows
