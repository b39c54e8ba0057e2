// Non-blocking reads of a child's output, against a deadline.
#pragma once

#include <chrono>

#include "harness/bytes.h"

namespace morvelan_test {

using Clock = std::chrono::steady_clock;

void set_nonblocking(int fd);
// Reads what is there without waiting; false at end of file or on an error.
bool read_available(int fd, Bytes& into);
// The milliseconds left until `deadline`, at least 0.
int remaining_ms(Clock::time_point deadline);

}  // namespace morvelan_test
