// The listing on Windows: "dir /b PATTERN>FILE" run by the interpreter that COMSPEC names,
// on a command line in which the pattern can be nothing but a pattern (see
// windows_command_line.cpp).
#include "platform/listing.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/code_pages.h"
#include "platform/windows/errors.h"
#include "platform/windows/windows_api.h"
#include "platform/windows_command_line.h"

namespace morvelan::platform {
namespace {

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
    // Mapped for last_error_text; the fault is that of a command that cannot be run.
    const Fault fault = windows::last_fault(Fault::illegal_function_call);
    return fault == Fault::out_of_memory ? Fault::out_of_memory : Fault::illegal_function_call;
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

Fault list_into(std::string_view pattern_bytes, const std::string& list_file) {
  // Nothing in the name of the list may need quoting on the command line.
  if (list_file.empty()) return Fault::illegal_function_call;
  for (const char ch : list_file) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    if (!plain) return Fault::illegal_function_call;
  }
  // An old list must not be read back as this answer's list should the interpreter fail
  // to write the new one. Deleting it first also keeps the redirection from writing through
  // a link that stands under its name.
  const std::wstring target = windows::to_wide(list_file);
  if (!DeleteFileW(target.c_str())) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return windows::fault_from_error(error);
    }
  }

  const std::wstring pattern = windows::to_wide(pattern_bytes);
  if (pattern.empty() && !pattern_bytes.empty()) return Fault::illegal_function_call;
  const std::wstring program = interpreter();
  std::optional<std::wstring> line = listing_command_line(program, pattern, target);
  if (!line) {
    make_empty_list(target);
    return Fault::none;
  }
  return run_interpreter(program, std::move(*line));
}

}  // namespace

Fault write_listing(std::string_view pattern, const std::string& list_file, InputFile& list) {
  try {
    if (const Fault fault = list_into(pattern, list_file); fault != Fault::none) return fault;
  } catch (const std::bad_alloc&) {
    return Fault::out_of_memory;
  }
  return list.open_for_reading(list_file);
}

// Not taken here yet: runs in one directory do not take turns on Windows.
Fault DirectoryTurn::take() {
  return Fault::none;
}

DirectoryTurn::~DirectoryTurn() {
  if (handle_ != -1)
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace morvelan::platform
