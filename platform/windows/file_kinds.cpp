// What a name of the command line is, on Windows: a directory, or else a file. Devices and
// pipes are reached through their own names there (NUL, CON, \\.\pipe\...), which the
// file services refuse, so no output is ever written into one.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_kinds.h"
#include "platform/windows/errors.h"
#include "platform/windows/windows_api.h"
#include "text/list_text.h"

namespace morvelan::platform {
namespace {

DWORD attributes_of(const std::string& name) {
  const std::u16string units = text::utf16_from_wtf8(name);
  const std::wstring wide(units.begin(), units.end());
  return GetFileAttributesW(wide.c_str());
}

}  // namespace

OutputKind output_kind(const std::string& name) {
  if (name == "-") {
    // A console, not any character device (NUL is one too).
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ? OutputKind::terminal
                                                                       : OutputKind::device;
  }
  const DWORD attributes = attributes_of(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return OutputKind::directory;
  return OutputKind::file;
}

Fault check_input(const std::string& name) {
  const DWORD attributes = attributes_of(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return windows::fault_from_error(ERROR_DIRECTORY);
  // Looked at as the entry itself, as every input is: a device or a named pipe is refused
  // without being opened, a regular file opened for reading and closed again.
  InputFile file;
  const Fault fault = file.open_for_reading(name);
  file.close();
  return fault;
}

Fault check_directory(const std::string& name) {
  const DWORD attributes = attributes_of(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows::last_fault();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return windows::fault_from_error(ERROR_DIRECTORY);
  return windows::fault_from_error(ERROR_SUCCESS);
}

Fault open_standard_input(InputFile& input) {
  static HANDLE copy = INVALID_HANDLE_VALUE;
  if (copy == INVALID_HANDLE_VALUE) {
    // In the temporary directory, under a name of the run's own, that no one else may open
    // (the run's own handles are duplicated, not opened again), gone when its last handle
    // closes (the end of the run, however it ends); not inherited by the interpreter.
    std::wstring directory(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(directory.size()), &directory[0]);
    if (length == 0 || length >= directory.size()) return windows::last_fault();
    directory.resize(length);
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
      const std::wstring name = directory + L".morvelan-input-" +
                                std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
      file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
        return windows::last_fault();
      }
    }
    // ReadFile takes the bytes as they come: no text mode turns CR LF into LF.
    const HANDLE standard = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(standard, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        // A pipe whose writer is gone has ended.
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
        CloseHandle(file);
        return windows::fault_from_error(error);
      }
      if (got == 0) break;
      if (const Fault fault = windows::write_all(file, buffer.data(), got); fault != Fault::none) {
        CloseHandle(file);
        return fault;
      }
    }
    copy = file;
  }
  // A handle of its own, which the InputFile closes; it shares the copy's position, which
  // adopt() sets back to the start.
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return windows::last_fault();
  }
  return input.adopt("-", reinterpret_cast<std::intptr_t>(duplicate));
}

DeviceOutput::~DeviceOutput() {
  (void)close();
}

Fault DeviceOutput::open(const std::string& name) {
  // Standard output only; output_kind() gives no other device.
  if (name != "-") return Fault::illegal_function_call;
  terminal_ = output_kind(name) == OutputKind::terminal;
  return Fault::none;
}

Fault DeviceOutput::write(const std::uint8_t* data, std::size_t size) {
  return write_raw(std::string_view(reinterpret_cast<const char*>(data), size));
}

Fault DeviceOutput::close() {
  return Fault::none;
}

}  // namespace morvelan::platform
