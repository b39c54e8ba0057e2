// Starting and ending the process on Windows.
#include <cstdlib>
#include <initializer_list>

#include "platform/process.h"
#include "platform/windows/code_pages.h"
#include "platform/windows/console_owner.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/windows_api.h"

namespace morvelan::platform {
namespace {

bool is_usable(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  // A handle value left over from a handle that was closed: no type, and an error.
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

void start_process() {
  // Typed text is in the console's code page; it is taken now, before anything could
  // change it.
  (void)windows::typed_code_page();
  // Counted before the interpreter of the listing shares the console.
  (void)windows::console_is_own();
  // A drive with no medium gives an error code, not a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A standard handle that is missing is taken by a placeholder: standard input then reads
  // nothing, and writes to standard output fail (the placeholder is read-only).
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (is_usable(GetStdHandle(which))) continue;
    const HANDLE placeholder = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (placeholder != INVALID_HANDLE_VALUE) SetStdHandle(which, placeholder);
  }
  windows::install_control_handler();
}

void end_process(int status) {
  std::exit(status);
}

}  // namespace morvelan::platform
