// The system's own words for the last failure.
#pragma once

#include <string>

namespace morvelan::platform {

// The system's text (strerror, FormatMessage) for the system error behind the last Fault
// that this thread's platform calls made from one; empty when there is none.
std::string last_error_text();

// The system error code behind this thread's last Fault, and setting it: a fault met on a
// worker thread is told with its own text by the thread that reports it.
long last_error_code();
void set_last_error_code(long code);

}  // namespace morvelan::platform
