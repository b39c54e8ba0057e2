/*
 * Turns the process's wide command line into WTF-8 arguments and replaces wildcard operands with
 * the names of matching files. Both halves convert UTF-16 text through text::append_wtf8, so
 * arguments and listed names share one encoding. Expansion lists a folder, filters and sorts its
 * names, then puts back the folder part as typed; operands keep their order.
 */
#include "platform/arguments.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/windows_api.h"
#include "text/list_text.h"
#include "text/pattern_match.h"

#include <shellapi.h>

namespace morvelan::platform {

void adopt_arguments(int& argc, char**& argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // On failure argc and argv keep the values the caller passed in.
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
  // Taken only once every text is complete, since appending can move a string's buffer and leave
  // its pointer dangling.
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

namespace {

// The names of the files (not folders) of `directory` that `pattern` matches, sorted.
std::vector<std::string> matching_files(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> names;
  // Every entry is requested and matched here: Windows, given *.htm, could also return page.html
  // through its short name PAGE~1.HTM.
  const std::u16string where = text::utf16_from_wtf8(directory + "/*");
  std::wstring wide(where.begin(), where.end());
  WIN32_FIND_DATAW entry;
  HANDLE search =
      FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // In a do-while, continue still evaluates the condition, so the search advances.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::wstring_view long_name(entry.cFileName);
    std::string name;
    text::append_wtf8(std::u16string(long_name.begin(), long_name.end()), name);
    if (text::matches_pattern(pattern, name)) names.push_back(std::move(name));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end(), text::listed_before);
  return names;
}

}  // namespace

void expand_wildcards(std::vector<std::string>& operands) {
  std::vector<std::string> expanded;
  for (const std::string& operand : operands) {
    if (operand.find_first_of("*?") == std::string::npos) {
      expanded.push_back(operand);
      continue;
    }
    std::string directory;
    std::string pattern;
    text::split_pattern(operand, directory, pattern);
    // The folder part as the user wrote it, so that the names read as given.
    const std::size_t cut = operand.find_last_of("/\\");
    // For src\*.txt the cut is 3 and the prefix src\, so a.txt becomes src\a.txt.
    const std::string prefix =
        cut == std::string::npos ? std::string() : operand.substr(0, cut + 1);
    const std::vector<std::string> names = matching_files(directory, pattern);
    // A pattern without matches stays as typed rather than vanishing from the operands.
    if (names.empty()) {
      expanded.push_back(operand);
      continue;
    }
    for (const std::string& name : names) expanded.push_back(prefix + name);
  }
  operands = std::move(expanded);
}

}  // namespace morvelan::platform
