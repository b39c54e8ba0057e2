// The system's own words for the last failure.
#pragma once

#include <string>

namespace morvelan::platform {

// The system's text (strerror, FormatMessage) for the system error behind the last Fault
// that this thread's platform calls made from one; empty when there is none.
std::string last_error_text();

// Sets the system error code behind this thread's last Fault (0: none), as each file
// operation does first, so that a fault it reports is its own.
void set_last_error_code(long code);

}  // namespace morvelan::platform
