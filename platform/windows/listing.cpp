// The listing on Windows: "dir /b PATTERN>FILE" run by the interpreter that COMSPEC names,
// on a command line in which the pattern can be nothing but a pattern (see
// windows_command_line.cpp), in an environment without DIRCMD.
//
// DIR writes the list in UTF-16 (/U). It also matches the pattern against the short 8.3
// names, and lists the names starting with a dot, which Windows does not hide. So the list
// is read back here and written again, in the program's form of names (WTF-8, see
// list_text.h), with only the names that the pattern matches by their long name, dot names
// only for a dot pattern: the POSIX listing's rules. The new list replaces the old one under
// its name.
#include "platform/listing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_files.h"
#include "platform/temp_files.h"
#include "platform/windows/code_pages.h"
#include "platform/windows/errors.h"
#include "platform/windows/windows_api.h"
#include "text/list_text.h"
#include "text/windows_command_line.h"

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
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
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
  // The environment without DIRCMD; when it cannot be had, nothing is started with DIRCMD.
  std::wstring environment;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    environment = text::environment_without_dircmd(block);
    FreeEnvironmentStringsW(block);
  } else {
    return windows::last_fault(Fault::out_of_memory);
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, nul.valid(),
                      CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr, &startup, &process)) {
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
// leave it. When it cannot be created, there is no list to read back, which is reported.
void make_empty_list(const std::wstring& target) {
  const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// The name as the system compares names, upper case: the long name is then matched without
// regard to case, as the file system finds it.
std::u16string system_upper_case(std::u16string text) {
  if (!text.empty()) {
    CharUpperBuffW(reinterpret_cast<wchar_t*>(&text[0]), static_cast<DWORD>(text.size()));
  }
  return text;
}

// Reads the list that DIR wrote (UTF-16) and writes the kept names, one a line ended by
// CR LF, into `out`. A few fixed buffers whatever the list's size.
Fault filter_list(HANDLE in, HANDLE out, std::u16string_view pattern) {
  constexpr std::size_t kChunk = 64 * 1024;
  const std::u16string name_pattern = system_upper_case(std::u16string(text::name_part(pattern)));
  std::string kept;
  kept.reserve(kChunk + 4 * text::Utf16Lines::kMaxLine);
  Fault fault = Fault::none;
  text::Utf16Lines lines([&](std::u16string_view name) {
    if (fault != Fault::none) return;
    if (!text::keeps_listed_name(name_pattern, system_upper_case(std::u16string(name)))) return;
    text::append_wtf8(name, kept);
    kept.append("\r\n");
    if (kept.size() >= kChunk) {
      fault = windows::write_all(out, kept.data(), kept.size());
      kept.clear();
    }
  });
  const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kChunk]);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, chunk.get(), static_cast<DWORD>(kChunk), &got, nullptr)) {
      return windows::last_fault();
    }
    if (got == 0) break;
    lines.feed(chunk.get(), got);
    if (fault != Fault::none) return fault;
  }
  lines.finish();
  if (fault != Fault::none) return fault;
  if (kept.empty()) return Fault::none;
  return windows::write_all(out, kept.data(), kept.size());
}

// Replaces the list that DIR wrote with the names kept, and hands the new list back open,
// so that it is never looked for again by its name. The old list is opened as the entry
// itself, never through a link or another reparse point that could stand under its name;
// anything but a plain file is refused.
Fault rewrite_list(const std::wstring& target, std::u16string_view pattern,
                   const std::string& list_file, InputFile& list) {
  Handle in(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) return windows::last_fault();
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(in.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(in.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return Fault::path_file_access_error;
  }

  const system::Path full = system::full_path(target);
  int slot = -1;
  std::intptr_t out = -1;
  if (const Fault fault = temp_files::create_beside(full, 0, slot, out); fault != Fault::none) {
    return fault;
  }
  // The file services keep a handle as a number.
  Fault fault =
      filter_list(in.get(), reinterpret_cast<HANDLE>(out),  // NOLINT(performance-no-int-to-ptr)
                  pattern);
  // Closed before the new list takes its name, which the open list would refuse.
  CloseHandle(in.release());
  if (fault == Fault::none) fault = temp_files::commit(slot, full);
  if (fault != Fault::none) {
    system::close_quietly(out);
    temp_files::discard(slot);
    return fault;
  }
  return list.adopt(list_file, out);
}

// An old list that is read-only is replaced all the same, as on POSIX systems: only its
// read-only attribute stands in the way. The entry itself is changed, not a link's target.
Fault delete_old_list(const std::wstring& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (!DeleteFileW(target.c_str())) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return windows::fault_from_error(error);
    }
  }
  return Fault::none;
}

// The interpreter refuses a network current directory (\\server\share) and lists the
// Windows directory instead: found before anything is deleted.
bool in_network_directory() {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), &directory[0]);
    if (length == 0) return false;
    if (length < directory.size()) {
      directory.resize(length);
      break;
    }
    directory.assign(length, L'\0');
  }
  return text::is_network_path(std::u16string(directory.begin(), directory.end()));
}

Fault list_into(std::string_view pattern_bytes, const std::string& list_file, InputFile& list) {
  // Nothing in the name of the list may need quoting on the command line.
  if (list_file.empty()) return Fault::illegal_function_call;
  for (const char ch : list_file) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    if (!plain) return Fault::illegal_function_call;
  }
  if (in_network_directory()) return windows::fault_from_error(ERROR_PATH_NOT_FOUND);
  // An old list must not be read back as this answer's list should the interpreter fail
  // to write the new one. Deleting it first also keeps the redirection from writing through
  // a link that stands under its name.
  const std::wstring target = windows::to_wide(list_file);
  if (const Fault fault = delete_old_list(target); fault != Fault::none) return fault;

  const std::wstring pattern = windows::to_wide(pattern_bytes);
  if (pattern.empty() && !pattern_bytes.empty()) return Fault::illegal_function_call;
  const std::wstring program = interpreter();
  std::optional<std::wstring> line = text::listing_command_line(program, pattern, target);
  if (line) {
    if (const Fault fault = run_interpreter(program, std::move(*line)); fault != Fault::none) {
      return fault;
    }
  } else {
    make_empty_list(target);
  }
  return rewrite_list(target, std::u16string(pattern.begin(), pattern.end()), list_file, list);
}

}  // namespace

Fault write_listing(std::string_view pattern, const std::string& list_file, InputFile& list) {
  try {
    return list_into(pattern, list_file, list);
  } catch (const std::bad_alloc&) {
    return Fault::out_of_memory;
  }
}

namespace {

// The current directory as the system finally resolves it (through links, junctions and
// substituted drives), so that two runs reaching one directory by different names share one
// turn; as the current directory is named when that cannot be had.
std::wstring current_directory_path() {
  Handle directory(CreateFileW(L".", FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = directory.valid()
                             ? GetFinalPathNameByHandleW(directory.get(), &path[0], size, 0)
                             : GetCurrentDirectoryW(size, &path[0]);
    if (length == 0) {
      if (!directory.valid()) return std::wstring();
      CloseHandle(directory.release());  // the current directory's name instead
      continue;
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.assign(length + 1, L'\0');
  }
}

// The name of the turn of `directory`: the path folded to upper case, as the file system
// compares names, and hashed (FNV-1a), as a mutex name holds no backslash and is short. Two
// directories whose paths hash alike merely take turns with each other.
std::wstring turn_name(std::wstring directory) {
  while (directory.size() > 1 && (directory.back() == L'\\' || directory.back() == L'/')) {
    directory.pop_back();
  }
  if (!directory.empty()) {
    CharUpperBuffW(&directory[0], static_cast<DWORD>(directory.size()));
  }
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t unit : directory) {
    hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
  }
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring name = L"Local\\morvelan-turn-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xf];
  return name;
}

}  // namespace

// The turn is a named mutex of the directory: the system releases it however the process
// ends, and it leaves nothing in the directory. A mutex left by a run that died while it held
// it is handed on as abandoned, which is a turn like any other. It is a mutex of the session
// (Local\): runs of other sessions in the same directory, and runs on other machines in a
// shared one, do not take turns with this one. A mutex of that name made by another user
// cannot be opened by this one (its default access is its maker's alone): the run then goes
// on without a turn, and never waits on another user.
Fault DirectoryTurn::take(const std::function<void()>& long_wait) {
  if (handle_ != -1) return Fault::none;
  const std::wstring directory = current_directory_path();
  // No turn to be had: the run goes on without it.
  if (directory.empty()) return Fault::none;
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, turn_name(directory).c_str());
  if (mutex == nullptr) return Fault::none;
  DWORD waited = WaitForSingleObject(mutex, 1000);
  if (waited == WAIT_TIMEOUT) {
    if (long_wait) long_wait();
    waited = WaitForSingleObject(mutex, INFINITE);
  }
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return Fault::none;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return Fault::none;
}

// Released by the thread that took it, before the handle goes.
DirectoryTurn::~DirectoryTurn() {
  if (handle_ == -1) return;
  const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);  // NOLINT(performance-no-int-to-ptr)
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace morvelan::platform
