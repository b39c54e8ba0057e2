// How the Windows error codes map onto the program's failure messages.
#pragma once

#include <cstddef>

#include "platform/fault.h"
#include "platform/windows/windows_api.h"

namespace morvelan::platform::windows {

// The fault for a Windows error code; `otherwise` for a code with no message of its own.
Fault fault_from_error(DWORD error, Fault otherwise = Fault::path_file_access_error);

// The fault for GetLastError().
Fault last_fault(Fault otherwise = Fault::path_file_access_error);

// Writes all of `size` bytes, after partial writes too. A write that makes no progress is
// "Disk full".
[[nodiscard]] Fault write_all(HANDLE handle, const void* data, std::size_t size);

}  // namespace morvelan::platform::windows
