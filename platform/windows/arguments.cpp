#include "platform/arguments.h"

#include <string>
#include <vector>

#include "platform/windows/windows_api.h"
#include "text/list_text.h"

#include <shellapi.h>

namespace morvelan::platform {

void adopt_arguments(int& argc, char**& argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  // For the whole run: argv points into them.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.assign(static_cast<std::size_t>(count), std::string());
  for (int i = 0; i < count; ++i) {
    const std::wstring_view argument(wide[i]);
    text::append_wtf8(std::u16string(argument.begin(), argument.end()), texts[i]);
  }
  LocalFree(wide);
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

}  // namespace morvelan::platform
