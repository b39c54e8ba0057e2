// The system's own words for the last failure.
#pragma once

#include <string>

namespace morvelan::platform {

// The system's text (strerror, FormatMessage) for the system error behind the last Fault
// that this thread's platform calls made from one; empty when there is none.
std::string last_error_text();

}  // namespace morvelan::platform
