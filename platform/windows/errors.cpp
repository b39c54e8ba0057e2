/*
 * Turns Windows error codes into the program's faults and keeps the latest code per thread, so
 * that the system's own wording can be fetched afterwards. Each pass through fault_from_error()
 * replaces the stored code, and last_error_text() formats whatever is stored when it is called.
 * The text must therefore be asked for on the thread that failed, before another code is stored.
 */
#include "platform/windows/errors.h"

#include <string>

#include "platform/last_error.h"

namespace morvelan::platform {
namespace {

// The error code behind the last fault made on this thread.
thread_local DWORD last_error = ERROR_SUCCESS;

}  // namespace

std::string last_error_text() {
  if (last_error == ERROR_SUCCESS) return std::string();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, last_error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(last_error);
  std::string message(text, length);
  // FormatMessageA allocated this buffer, so it is freed here, after the copy.
  LocalFree(text);
  // The system ends its messages with a line end.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    // "Access is denied.\r\n" becomes "Access is denied".
    message.pop_back();
  }
  return message;
}

// Zero is ERROR_SUCCESS: last_error_text() is then empty until another code is stored.
void set_last_error_code(long code) {
  last_error = static_cast<DWORD>(code);
}

}  // namespace morvelan::platform

namespace morvelan::platform::windows {

Fault fault_from_error(DWORD error, Fault otherwise) {
  // Stored before the mapping, so a code that ends as `otherwise` still has its own text.
  last_error = error;
  switch (error) {
    case ERROR_SUCCESS:
      return Fault::none;
    case ERROR_FILE_NOT_FOUND:
      return Fault::file_not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return Fault::path_not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Fault::path_file_access_error;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Fault::permission_denied;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Fault::too_many_files;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return Fault::disk_full;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return Fault::bad_file_name;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Fault::out_of_memory;
    default:
      return otherwise;
  }
}

Fault last_fault(Fault otherwise) {
  // Call this before any other system call, CloseHandle included, can change GetLastError().
  return fault_from_error(GetLastError(), otherwise);
}

Fault write_all(HANDLE handle, const void* data, std::size_t size) {
  // WriteFile takes a 32-bit count; larger writes go out in parts.
  constexpr std::size_t kMaxWrite = 1u << 30;
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // Compared before the cast, which would turn a size of 4 GiB into 0.
    const DWORD part = static_cast<DWORD>(size < kMaxWrite ? size : kMaxWrite);
    DWORD written = 0;
    if (!WriteFile(handle, at, part, &written, nullptr)) return last_fault();
    // WriteFile reported success here, so the code is supplied; without this return the loop could
    // run forever.
    if (written == 0) return fault_from_error(ERROR_DISK_FULL);  // no progress: no room
    at += written;
    size -= written;
  }
  return Fault::none;
}

}  // namespace morvelan::platform::windows
