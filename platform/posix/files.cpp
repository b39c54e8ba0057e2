#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/posix/errors.h"
#include "platform/posix/interrupts.h"
#include "platform/system_files.h"
#include "platform/write_behind.h"

namespace morvelan::platform {
namespace {

using posix::fault_from_errno;

// The files the program holds open, for the "File already open" test: the full path with
// a to z folded to upper case, and the file's identity.
struct OpenFile {
  bool live = false;
  std::string folded_path;
  dev_t device = 0;
  ino_t inode = 0;
};
OpenFile open_files[4];

// The current directory, with a slash after it. The run never changes it, so it is
// asked for once.
const std::string& current_directory() {
  static const std::string directory = [] {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string();
    std::string path = cwd;
    if (path.back() != '/') path += '/';
    return path;
  }();
  return directory;
}

std::string folded_full_path(const std::string& name) {
  std::string path;
  if (name.empty() || name.front() != '/') path = current_directory();
  path += name;
  for (char& ch : path) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 0x20);
  }
  return path;
}

int add_open_file(const std::string& name, const struct stat& status) {
  for (int i = 0; i < static_cast<int>(sizeof open_files / sizeof open_files[0]); ++i) {
    OpenFile& entry = open_files[i];
    if (!entry.live) {
      entry.live = true;
      entry.folded_path = folded_full_path(name);
      entry.device = status.st_dev;
      entry.inode = status.st_ino;
      return i;
    }
  }
  return -1;
}

// Whether `name` is a file the program holds open: the same full path with a to z folded,
// or the same file (`identity`, when the name denotes an existing file).
bool is_open_file(const std::string& name, const struct stat* identity) {
  const std::string folded = folded_full_path(name);
  for (const OpenFile& entry : open_files) {
    if (!entry.live) continue;
    if (entry.folded_path == folded) return true;
    if (identity != nullptr && entry.device == identity->st_dev &&
        entry.inode == identity->st_ino) {
      return true;
    }
  }
  return false;
}

// The mode bits that the DOS read-only attribute stands for: no write permission at all.
bool is_read_only(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void close_fd(std::intptr_t& handle) {
  if (handle != -1) {
    ::close(static_cast<int>(handle));
    handle = -1;
  }
}

// The temporary file beside `final_name`: same directory, a name that the listing hides.
std::string temp_name_for(const std::string& final_name, unsigned attempt) {
  static unsigned counter = 0;
  const std::size_t slash = final_name.rfind('/');
  std::string name = slash == std::string::npos ? std::string() : final_name.substr(0, slash + 1);
  char leaf[64];
  static const long pid = static_cast<long>(getpid());
  snprintf(leaf, sizeof leaf, ".morvelan-%ld-%u.tmp", pid, counter++ + attempt);
  return name + leaf;
}

}  // namespace

// ---- InputFile ----

Fault InputFile::open_with(const std::string& name, bool byte_access) {
  close();
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below anyway.
  const int common = O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  const int kByteAccess[] = {O_RDWR, O_WRONLY, O_RDONLY};
  const int kReadOnly[] = {O_RDONLY};
  const int* modes = byte_access ? kByteAccess : kReadOnly;
  const int mode_count = byte_access ? 3 : 1;
  int fd = -1;
  int error = 0;
  for (int i = 0; i < mode_count && fd < 0; ++i) {
    fd = ::open(name.c_str(), modes[i] | common);
    if (fd < 0) {
      error = errno;
      // No other access mode can help with a name that does not reach a file.
      if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP ||
          error == EMFILE || error == ENFILE) {
        break;
      }
    }
  }
  if (fd < 0) return fault_from_errno(error);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return Fault::path_file_access_error;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(status.st_size);
  open_slot_ = add_open_file(name, status);
  return Fault::none;
}

Fault InputFile::read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(handle_), buffer, capacity);
    if (count >= 0) {
      got = static_cast<std::size_t>(count);
      return Fault::none;
    }
    if (errno != EINTR) return fault_from_errno(errno);
  }
}

void InputFile::close() {
  close_fd(handle_);
  if (open_slot_ >= 0) {
    open_files[open_slot_].live = false;
    open_slot_ = -1;
  }
}

// ---- ImageFile ----

WriteBehind::Writer system::image_writer() {
  return {[](std::intptr_t handle, const std::uint8_t* data, std::size_t size) {
            return posix::write_all(static_cast<int>(handle), data, size);
          },
          // The thread takes no signals: the main thread's handler removes the temporary
          // file.
          [](std::function<void()> body) {
            return posix::start_thread_without_signals(std::move(body));
          }};
}

Fault ImageFile::create(const std::string& name) {
  discard();
  // The final name is only looked at here, never opened: it is replaced by a rename, so a
  // symbolic link there is replaced too and its target is never written through.
  struct stat status;
  const bool exists = lstat(name.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return fault_from_errno(errno);
  // A link is another name of the file it leads to.
  struct stat named = status;
  const bool names_a_file = exists && (!S_ISLNK(status.st_mode) || stat(name.c_str(), &named) == 0);
  if (is_open_file(name, names_a_file ? &named : nullptr)) return Fault::file_already_open;

  mode_t mode = 0666;  // less the umask, as for any new file
  bool keep_mode = false;
  if (exists && S_ISDIR(status.st_mode)) return Fault::path_file_access_error;
  if (exists && S_ISREG(status.st_mode)) {
    if (is_read_only(status)) return Fault::path_file_access_error;
    // Replacing an image keeps its mode, as emptying it in place would.
    mode = status.st_mode & 0777;
    keep_mode = true;
  }

  // The temporary file is entered in the table before it exists, so that there is no
  // moment at which it exists unknown to the signal handler. Its name holds the process
  // number: a file already there under that name is a leftover, never another program's.
  for (unsigned attempt = 0;; ++attempt) {
    const int slot = posix::add_temp(temp_name_for(name, attempt).c_str());
    if (slot < 0) return Fault::bad_file_name;
    const int fd =
        ::open(posix::temp_path(slot), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      posix::drop_temp(slot);
      if (error == EEXIST && attempt < 100) continue;
      if (error == ENOENT) return Fault::path_not_found;
      // A file that cannot be created for a reason of its own: "Too many files".
      return fault_from_errno(error, Fault::too_many_files);
    }
    handle_ = fd;
    temp_slot_ = slot;
    break;
  }
  if (keep_mode) fchmod(static_cast<int>(handle_), mode);
  final_name_ = name;
  writer_->start(handle_);
  return Fault::none;
}

Fault ImageFile::commit() {
  if (const Fault fault = writer_->drain(); fault != Fault::none) return fault;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && errno != EINTR) return fault_from_errno(errno, Fault::disk_full);
  // Renamed first, then dropped from the table: in between, the handler would only try to
  // remove a name that no longer exists.
  if (::rename(posix::temp_path(temp_slot_), final_name_.c_str()) != 0) {
    return fault_from_errno(errno);
  }
  posix::drop_temp(temp_slot_);
  temp_slot_ = -1;
  return Fault::none;
}

void ImageFile::discard() {
  writer_->halt();
  close_fd(handle_);
  if (temp_slot_ >= 0) {
    ::unlink(posix::temp_path(temp_slot_));
    posix::drop_temp(temp_slot_);
    temp_slot_ = -1;
  }
}

// ---- Names ----

Fault remove_file(const std::string& name) {
  if (::unlink(name.c_str()) != 0) return fault_from_errno(errno);
  return Fault::none;
}

}  // namespace morvelan::platform
