#include "platform/file_kinds.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/errors.h"

namespace morvelan::platform {
namespace {

bool is_stream(const struct stat& entry) {
  return S_ISCHR(entry.st_mode) || S_ISFIFO(entry.st_mode);
}

bool owned_by_us_or_root(const struct stat& entry) {
  return entry.st_uid == 0 || entry.st_uid == ::geteuid();
}

}  // namespace

OutputKind output_kind(const std::string& name) {
  if (name == "-") return ::isatty(1) != 0 ? OutputKind::terminal : OutputKind::device;
  struct stat entry {};
  if (::lstat(name.c_str(), &entry) != 0) return OutputKind::file;
  if (S_ISLNK(entry.st_mode)) {
    struct stat target {};
    if (::stat(name.c_str(), &target) != 0 || !is_stream(target)) return OutputKind::file;
    entry = target;
  }
  if (S_ISREG(entry.st_mode)) return OutputKind::file;
  if (S_ISDIR(entry.st_mode)) return OutputKind::directory;
  if (S_ISSOCK(entry.st_mode)) return OutputKind::socket;
  if (!is_stream(entry)) return OutputKind::other;
  if (!owned_by_us_or_root(entry)) return OutputKind::foreign_device;
  if (S_ISCHR(entry.st_mode)) {
    // Only an open tells a terminal; a device is opened without waiting and at once closed.
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      const bool terminal = ::isatty(fd) != 0;
      ::close(fd);
      if (terminal) return OutputKind::terminal;
    }
  }
  return OutputKind::device;
}

Fault check_input(const std::string& name) {
  struct stat entry {};
  if (::stat(name.c_str(), &entry) != 0) return posix::fault_from_errno(errno);
  if (S_ISDIR(entry.st_mode)) return posix::fault_from_errno(EISDIR);
  if (!S_ISREG(entry.st_mode)) {
    (void)posix::fault_from_errno(0);  // no system error: the kind is the reason
    return Fault::path_file_access_error;
  }
  if (::access(name.c_str(), R_OK) != 0) return posix::fault_from_errno(errno);
  return posix::fault_from_errno(0);
}

DeviceOutput::~DeviceOutput() {
  (void)close();
}

Fault DeviceOutput::open(const std::string& name) {
  int fd = 1;
  if (name != "-") {
    fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      no_reader_ = errno == ENXIO;
      return posix::fault_from_errno(errno);
    }
    handle_ = fd;
    // What was opened must be what was looked at: a device or FIFO of ours or of root.
    struct stat entry {};
    if (::fstat(fd, &entry) != 0) return posix::fault_from_errno(errno);
    if (!is_stream(entry) || !owned_by_us_or_root(entry)) return posix::fault_from_errno(EPERM);
    // Opened without waiting; written the ordinary way, as a pipe's writer waits for its reader.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      return posix::fault_from_errno(errno);
  }
  terminal_ = ::isatty(fd) != 0;
  return Fault::none;
}

Fault DeviceOutput::write(const std::uint8_t* data, std::size_t size) {
  return posix::write_all(handle_ >= 0 ? static_cast<int>(handle_) : 1, data, size);
}

Fault DeviceOutput::close() {
  if (handle_ < 0) return Fault::none;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return posix::fault_from_errno(errno);
  return Fault::none;
}

}  // namespace morvelan::platform
