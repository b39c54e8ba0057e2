// The command interpreter on Windows.
//
// The program only ever runs one command, "dir /b PATTERN>FILE", through the interpreter
// named by COMSPEC. The pattern is what the user typed, so it is handed over in a form in
// which the interpreter can take none of its characters for a redirection, a pipe, a
// command separator or a variable:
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
//     or a control character, so such a pattern matches nothing: the list is made empty
//     without starting the interpreter. CR and LF could otherwise end the command early.
//
// Delayed expansion of a variable holding the pattern (!VAR! with /V:ON) is not used: Wine's
// cmd expands variables again inside the value, and a value naming itself never ends.
#include "platform/command.h"

#include <new>
#include <string>
#include <string_view>

#include "platform/windows/code_pages.h"
#include "platform/windows/errors_windows.h"
#include "platform/windows/windows_api.h"

namespace morvelan::platform {
namespace {

constexpr std::string_view kListingPrefix = "dir /b ";

struct ListingCommand {
  std::string pattern;  // as typed
  std::string target;   // the file that receives the names
};

// Accepts exactly "dir /b " + pattern + ">" + target, the last ">" starting the target,
// with a target of letters, digits, '.', '_' and '-' only: nothing in it needs quoting.
bool parse_listing_command(std::string_view text, ListingCommand& command) {
  if (text.substr(0, kListingPrefix.size()) != kListingPrefix) return false;
  text.remove_prefix(kListingPrefix.size());
  const std::size_t redirect = text.rfind('>');
  if (redirect == std::string_view::npos || redirect + 1 == text.size()) return false;
  const std::string_view target = text.substr(redirect + 1);
  for (const char ch : target) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    if (!plain) return false;
  }
  command.pattern.assign(text.substr(0, redirect));
  command.target.assign(target);
  return true;
}

// Whether no file name can match the pattern, and it cannot be quoted (see above).
bool matches_no_name(std::wstring_view pattern) {
  for (const wchar_t ch : pattern) {
    if (ch < 0x20 || ch == L'"') return true;
  }
  return false;
}

// The pattern as one quoted argument in which cmd expands and redirects nothing.
std::wstring quoted_pattern(std::wstring_view pattern) {
  std::wstring quoted = L"\"";
  for (const wchar_t ch : pattern) {
    quoted.push_back(ch);
    if (ch == L'%') quoted.append(L"\"\"");
  }
  quoted.push_back(L'"');
  return quoted;
}

// The interpreter: the environment entry COMSPEC, as DOS names it; Windows itself stores
// it as "ComSpec", so an entry of that name in any case is taken when there is none in
// upper case. "\COMMAND.COM" when there is neither.
std::wstring interpreter() {
  constexpr std::wstring_view kName = L"COMSPEC=";
  std::wstring exact;
  std::wstring any_case;
  bool found_exact = false;
  bool found_any_case = false;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0';) {
      const std::wstring_view text(entry);
      if (!found_exact && text.substr(0, kName.size()) == kName) {
        exact.assign(text.substr(kName.size()));
        found_exact = true;
      } else if (!found_any_case && text.size() >= kName.size() &&
                 CompareStringOrdinal(text.data(), static_cast<int>(kName.size()), kName.data(),
                                      static_cast<int>(kName.size()), TRUE) == CSTR_EQUAL) {
        any_case.assign(text.substr(kName.size()));
        found_any_case = true;
      }
      entry += text.size() + 1;
    }
    FreeEnvironmentStringsW(block);
  }
  if (found_exact) return exact;
  if (found_any_case) return any_case;
  return L"\\COMMAND.COM";
}

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Runs the interpreter on `command_line` and waits until it has ended. Its standard
// handles are the NUL device: it reads none of the program's input, and none of its
// complaints ("File Not Found") reach the program's output.
Fault run_interpreter(const std::wstring& program, std::wstring command_line) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherited, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (nul.valid()) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.get();
    startup.hStdOutput = nul.get();
    startup.hStdError = nul.get();
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, nul.valid(), 0, nullptr,
                      nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) {
      return Fault::out_of_memory;
    }
    return Fault::illegal_function_call;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  return Fault::none;
}

// The list of a pattern that matches nothing: an empty target, as the interpreter would
// leave it. When it cannot be created, the caller finds no list and reports that itself.
void make_empty_list(const std::wstring& target) {
  const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

Fault run_listing(const ListingCommand& command) {
  // An old list must not be read back as this answer's list should the interpreter fail
  // to write the new one. Deleting it first also keeps the redirection from writing through
  // a link that stands under its name.
  const std::wstring target = windows::to_wide(command.target);
  if (!DeleteFileW(target.c_str())) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return windows::fault_from_error(error);
    }
  }

  const std::wstring pattern = windows::to_wide(command.pattern);
  if (pattern.empty() && !command.pattern.empty()) return Fault::illegal_function_call;
  if (matches_no_name(pattern)) {
    make_empty_list(target);
    return Fault::none;
  }

  const std::wstring program = interpreter();
  std::wstring line = L"\"" + program + L"\" /D /V:OFF /C dir /b ";
  // An empty pattern lists every entry; "" would not.
  if (!pattern.empty()) line += quoted_pattern(pattern);
  line += L'>';
  line += target;
  return run_interpreter(program, line);
}

}  // namespace

Fault run_command(const std::string& text) {
  try {
    ListingCommand command;
    if (!parse_listing_command(text, command)) return Fault::illegal_function_call;
    return run_listing(command);
  } catch (const std::bad_alloc&) {
    return Fault::out_of_memory;
  }
}

}  // namespace morvelan::platform
