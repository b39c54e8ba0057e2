// What a name of the command line is, on Windows: a directory, or else a file. Devices and
// pipes are reached through their own names there (NUL, CON, \\.\pipe\...), which the
// file services refuse, so no output is ever written into one.
#include <string>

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

Fault open_standard_input(InputFile& /*input*/) {
  // Not read on Windows yet: "-" there is refused.
  return Fault::illegal_function_call;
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
