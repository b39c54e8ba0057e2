/*
 * Classifies names before they are used, turns standard input into a seekable file, and writes
 * straight to terminals, devices and FIFOs. The checks by name leave nothing open.
 * open_standard_input copies descriptor 0 into a temporary file and hands InputFile a duplicate of
 * its descriptor. DeviceOutput examines its target again once it is open, because the name may
 * lead elsewhere by then, and holds the descriptor until close or destruction.
 */
#include "platform/file_kinds.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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
  // Any lstat failure, a missing name included, counts as an ordinary file.
  if (::lstat(name.c_str(), &entry) != 0) return OutputKind::file;
  if (S_ISLNK(entry.st_mode)) {
    struct stat target {};
    // A link counts as its target only when that is a character device or FIFO; a dangling link,
    // or one to anything else, is reported as a file.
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
    // A failed open is not reported: the answer is then device.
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

Fault check_directory(const std::string& name) {
  struct stat entry {};
  if (::stat(name.c_str(), &entry) != 0) return posix::fault_from_errno(errno);
  if (!S_ISDIR(entry.st_mode)) return posix::fault_from_errno(ENOTDIR);
  // Adding an entry to a directory takes write and search permission, so read permission is not
  // asked for.
  if (::access(name.c_str(), W_OK | X_OK) != 0) return posix::fault_from_errno(errno);
  return posix::fault_from_errno(0);
}

Fault open_standard_input(InputFile& input) {
  // Standard input can be drained only once, so this descriptor stays open for later calls to
  // duplicate. It is set only after the copy is complete, so a partial one is never handed out.
  static int copy = -1;
  if (copy < 0) {
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || *directory == '\0') directory = "/tmp";
    std::string name = std::string(directory) + "/.morvelan-input-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return posix::fault_from_errno(errno);
    ::unlink(name.c_str());
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const ssize_t got = ::read(0, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // Saved first, since close may change errno.
        const int error = got < 0 ? errno : 0;
        if (error == 0) break;
        ::close(fd);
        return posix::fault_from_errno(error);
      }
      if (const Fault fault = posix::write_all(fd, buffer.data(), static_cast<std::size_t>(got));
          fault != Fault::none) {
        ::close(fd);
        return fault;
      }
    }
    // Who may read what is made of it: as the redirected file, else as a new file.
    struct stat standard {};
    mode_t mode = 0;
    if (::fstat(0, &standard) == 0 && S_ISREG(standard.st_mode)) {
      mode = standard.st_mode & 0777;
    } else {
      // The umask can be read only by setting it, so it is put back at once. With 022 the mode
      // becomes 0666 & ~022 = 0644; left at mkstemp's 0600, adopt would record an input that only
      // its owner reads.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    (void)::fchmod(fd, mode);
    copy = fd;
  }
  // Duplicates share one file offset, so adopt's seek to 0 also moves any earlier duplicate. adopt
  // closes this descriptor itself if it fails.
  const int fd = ::fcntl(copy, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return posix::fault_from_errno(errno);
  return input.adopt("-", fd);
}

DeviceOutput::~DeviceOutput() {
  (void)close();
}

Fault DeviceOutput::open(const std::string& name) {
  int fd = 1;
  if (name != "-") {
    fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      // ENXIO is what a non-blocking, write-only open of a FIFO gives when nobody has it open for
      // reading.
      no_reader_ = errno == ENXIO;
      return posix::fault_from_errno(errno);
    }
    // Stored before the checks, so that close or the destructor releases a refused descriptor too.
    // For "-" it is not set, and standard output is never closed here.
    handle_ = fd;
    // What was opened must be what was looked at: a device or FIFO of ours or of root.
    struct stat entry {};
    if (::fstat(fd, &entry) != 0) return posix::fault_from_errno(errno);
    if (!is_stream(entry) || !owned_by_us_or_root(entry)) return posix::fault_from_errno(EPERM);
    // Opened without waiting; written the ordinary way, as a pipe's writer waits for its reader.
    const int flags = ::fcntl(fd, F_GETFL);
    // Left non-blocking, a full pipe would fail a write with EAGAIN instead of waiting.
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
  // Cleared before closing, so a second close cannot hit a reused descriptor number.
  handle_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return posix::fault_from_errno(errno);
  return Fault::none;
}

}  // namespace morvelan::platform
