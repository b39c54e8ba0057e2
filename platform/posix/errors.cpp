#include "platform/posix/errors.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <system_error>

#include "platform/last_error.h"

namespace morvelan::platform {
namespace {

// The errno value behind the last fault.
int last_error = 0;

}  // namespace

std::string last_error_text() {
  // Zero means no error is recorded: the text is then empty, not the system's message for success.
  return last_error == 0 ? std::string() : std::generic_category().message(last_error);
}

void set_last_error_code(long code) {
  last_error = static_cast<int>(code);
}

}  // namespace morvelan::platform

namespace morvelan::platform::posix {

Fault fault_from_errno(int error, Fault otherwise) {
  // Recorded before the mapping, so codes that share a fault keep their own text; 0 clears the
  // record.
  last_error = error;
  switch (error) {
    case 0:
      return Fault::none;
    case ENOENT:
      return Fault::file_not_found;
    case ENOTDIR:
      return Fault::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EIO:
    case ELOOP:
      return Fault::path_file_access_error;
    case EMFILE:
    case ENFILE:
      return Fault::too_many_files;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Fault::disk_full;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
    case EBUSY:
      // Lock and sharing refusals.
      return Fault::permission_denied;
    case ENAMETOOLONG:
      return Fault::bad_file_name;
    case ENOMEM:
      return Fault::out_of_memory;
    default:
      return otherwise;
  }
}

Fault write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, at, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A descriptor that does not wait (a non-blocking pipe someone else set up) is waited
      // on until it takes more.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return fault_from_errno(errno);
    }
    if (written == 0) return fault_from_errno(ENOSPC);  // no progress: no room
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return Fault::none;
}

}  // namespace morvelan::platform::posix
