// How the POSIX error numbers map onto the program's failure messages.
#pragma once

#include <cstddef>

#include "platform/fault.h"

namespace morvelan::platform::posix {

// The fault for an errno value; `otherwise` for a value with no message of its own.
Fault fault_from_errno(int error, Fault otherwise = Fault::path_file_access_error);

// Writes all of `size` bytes, retrying after interruptions and partial writes. A write that
// makes no progress is "Disk full".
[[nodiscard]] Fault write_all(int fd, const void* data, std::size_t size);

}  // namespace morvelan::platform::posix
