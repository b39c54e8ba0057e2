#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/interrupts.h"
#include "platform/process.h"

namespace morvelan::platform {

void start_process() {
  // A standard handle that was closed is taken by a placeholder, so that no file opened
  // later lands on it: standard input then reads nothing, and writes to standard output
  // fail (the placeholder is read-only) instead of going into one of the program's files.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int placeholder = ::open("/dev/null", O_RDONLY);
      if (placeholder >= 0 && placeholder != fd) {
        dup2(placeholder, fd);
        ::close(placeholder);
      }
    }
  }
  posix::install_signal_handlers();
}

void end_process(int status) {
  std::exit(status);
}

}  // namespace morvelan::platform
