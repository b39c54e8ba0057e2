#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/interrupts.h"
#include "platform/process.h"

namespace morvelan::platform {
namespace {

#ifdef O_PATH
// A handle that can neither be read nor written, and needs no permission on the directory.
constexpr int kDirectoryPlaceholder = O_PATH | O_DIRECTORY;
#else
constexpr int kDirectoryPlaceholder = O_RDONLY | O_DIRECTORY;
#endif

}  // namespace

void start_process() {
  // A standard handle that was closed is taken by a placeholder, so that no file opened
  // later lands on it: standard input then reads nothing, and writes to standard output
  // fail (the placeholder is read-only) instead of going into one of the program's files.
  // Where there is no /dev/null (a bare container), the root directory holds it instead:
  // reading or writing it fails, and the run ends with that failure instead of reading its
  // own banner or writing into its own files.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int placeholder = ::open("/dev/null", O_RDONLY);
    if (placeholder < 0) placeholder = ::open("/", kDirectoryPlaceholder);
    if (placeholder >= 0 && placeholder != fd) {
      dup2(placeholder, fd);
      ::close(placeholder);
    }
    // Nothing at all could hold it: rather end now than let a file of the run take it.
    if (fcntl(fd, F_GETFD) == -1 && fd < 2) std::_Exit(1);
  }
  posix::install_signal_handlers();
}

void end_process(int status) {
  std::exit(status);
}

}  // namespace morvelan::platform
