/*
 * Drains a descriptor without waiting and turns a deadline into a timeout for poll.
 */
#include "harness/descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace morvelan_test {

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Set the descriptor non-blocking first, or the loop waits for end of file. Bytes read before a
// false return stay in `into`.
bool read_available(int fd, Bytes& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace morvelan_test
