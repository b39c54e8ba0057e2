// The system's own words for the last failure.
#pragma once

#include <string>

namespace morvelan::platform {

// The system's text (strerror, FormatMessage) for the system error behind the last Fault
// that the platform's calls made from one; empty when there is none. (On Windows each thread
// keeps its own: the console's events are handled on a thread of the system's.)
std::string last_error_text();

// Sets the system error code behind the last Fault (0: none), as each file
// operation does first, so that a fault it reports is its own.
void set_last_error_code(long code);

}  // namespace morvelan::platform
