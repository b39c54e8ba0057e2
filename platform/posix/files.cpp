// The file services on POSIX systems: the system half (see system_files.h).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <string>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/open_files.h"
#include "platform/posix/errors.h"
#include "platform/system_files.h"

namespace morvelan::platform {
namespace {

using posix::fault_from_errno;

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

FileIdentity id_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), 0, static_cast<std::uint64_t>(status.st_ino)};
}

// The mode bits that the DOS read-only attribute stands for: no write permission at all.
bool is_read_only(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The mode of a new image: that of any new file (0666 less the umask), without the group's
// bits when the group cannot read the input, nor the others' when they cannot. The owner
// keeps read and write, so that a read-only input gives an image the next run can replace.
mode_t new_image_mode(mode_t input_mode) {
  static const mode_t umask_bits = [] {
    const mode_t bits = ::umask(077);
    ::umask(bits);
    return bits;
  }();
  mode_t mode = 0666 & ~umask_bits;
  if ((input_mode & S_IRGRP) == 0) mode &= ~static_cast<mode_t>(S_IRGRP | S_IWGRP);
  if ((input_mode & S_IROTH) == 0) mode &= ~static_cast<mode_t>(S_IROTH | S_IWOTH);
  return mode | S_IRUSR | S_IWUSR;
}

}  // namespace

// ---- InputFile ----

Fault InputFile::open_for_reading(const std::string& name) {
  set_last_error_code(0);  // a fault below is this call's own
  close();
  // Looked at before it is opened: opening a FIFO, even without blocking, wakes its writer,
  // and opening a device can act on it. A link is followed to the file it leads to.
  struct stat named;
  if (::stat(name.c_str(), &named) != 0) return fault_from_errno(errno);
  if (!S_ISREG(named.st_mode)) return Fault::path_file_access_error;
  // O_NONBLOCK: should the name be swapped for a FIFO meanwhile, the open does not wait for
  // a writer; the check below refuses it.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fault_from_errno(errno);
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    ::close(fd);
    return Fault::path_file_access_error;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(opened.st_size);
  left_ = size_;
  attributes_ = opened.st_mode & 07777;
  open_slot_ = open_files::enter(name, id_of(opened));
  return Fault::none;
}

Fault InputFile::adopt(const std::string& name, std::intptr_t handle) {
  set_last_error_code(0);  // a fault below is this call's own
  close();
  const int fd = static_cast<int>(handle);
  struct stat status;
  if (lseek(fd, 0, SEEK_SET) != 0 || fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return fault_from_errno(error);
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(status.st_size);
  left_ = size_;
  attributes_ = status.st_mode & 07777;
  open_slot_ = open_files::enter(name, id_of(status));
  return Fault::none;
}

Fault system::read_file(std::intptr_t handle, std::uint8_t* buffer, std::size_t capacity,
                        std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(handle), buffer, capacity);
    if (count >= 0) {
      got = static_cast<std::size_t>(count);
      return Fault::none;
    }
    if (errno != EINTR) return fault_from_errno(errno);
  }
}

Fault system::rewind_file(std::intptr_t handle) {
  if (::lseek(static_cast<int>(handle), 0, SEEK_SET) == 0) return Fault::none;
  return fault_from_errno(errno);
}

// ---- ImageFile ----

Fault system::write_file(std::intptr_t handle, const std::uint8_t* data, std::size_t size) {
  return posix::write_all(static_cast<int>(handle), data, size);
}

Fault system::check_image_name(const std::string& name, std::uint32_t input_attributes, Path& path,
                               std::uint32_t& attributes) {
  path = name;
  attributes = new_image_mode(static_cast<mode_t>(input_attributes));
  // The final name is only looked at here, never opened: it is replaced by a rename, so a
  // symbolic link there is replaced too and its target is never written through.
  struct stat status;
  const bool exists = lstat(name.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return fault_from_errno(errno);
  // A link is another name of the file it leads to.
  struct stat named = status;
  const bool names_a_file = exists && (!S_ISLNK(status.st_mode) || stat(name.c_str(), &named) == 0);
  const FileIdentity id = id_of(named);
  if (open_files::holds(name, names_a_file ? &id : nullptr)) return Fault::file_already_open;

  if (exists && S_ISDIR(status.st_mode)) return Fault::path_file_access_error;
  if (exists && S_ISREG(status.st_mode)) {
    if (is_read_only(status)) return Fault::path_file_access_error;
    // Replacing an image keeps its mode, as emptying it in place would, but only the mode
    // the running user gave it (a file someone else put there says nothing about who may
    // read this user's data), and less the classes of users that cannot read the input.
    if (status.st_uid == geteuid()) {
      attributes = system::narrow_attributes(status.st_mode & 0777, input_attributes);
    }
  }
  return Fault::none;
}

system::Creation system::create_new_file(const PathChar* path, std::uint32_t /*attributes*/,
                                         std::intptr_t& handle, Fault& fault) {
  // Private while it is written; the final mode is given just before the rename.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    // A file that cannot be created for a reason of its own: "Too many files".
    fault = fault_from_errno(error, Fault::too_many_files);
    if (error == ENOENT) fault = Fault::path_not_found;
    return error == EEXIST ? Creation::exists : Creation::failed;
  }
  handle = fd;
  return Creation::created;
}

std::uint32_t system::narrow_attributes(std::uint32_t attributes, std::uint32_t input_attributes) {
  // A class that cannot read the input loses all it had.
  auto mode = static_cast<mode_t>(attributes);
  if ((input_attributes & S_IRGRP) == 0) mode &= ~static_cast<mode_t>(S_IRWXG);
  if ((input_attributes & S_IROTH) == 0) mode &= ~static_cast<mode_t>(S_IRWXO);
  return mode;
}

Fault system::set_final_attributes(std::intptr_t handle, std::uint32_t attributes) {
  if (fchmod(static_cast<int>(handle), static_cast<mode_t>(attributes)) != 0) {
    return fault_from_errno(errno);
  }
  return Fault::none;
}

Fault system::close_file(std::intptr_t handle) {
  // After EINTR the descriptor is gone all the same.
  if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) {
    return fault_from_errno(errno, Fault::disk_full);
  }
  return Fault::none;
}

void system::close_quietly(std::intptr_t& handle) {
  if (handle != -1) {
    ::close(static_cast<int>(handle));
    handle = -1;
  }
}

Fault system::rename_file(const PathChar* from, const PathChar* to) {
  if (::rename(from, to) != 0) return fault_from_errno(errno);
  return Fault::none;
}

system::Creation system::rename_new_file(const PathChar* from, const PathChar* to, Fault& fault) {
#if defined(__linux__) && defined(SYS_renameat2)
  // One call where the kernel and the file system have it; the C library may not wrap it.
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kNoReplace) == 0) {
    return Creation::created;
  }
  if (errno == EEXIST) return Creation::exists;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    fault = fault_from_errno(errno);
    return Creation::failed;
  }
#endif
  // A new link never replaces an entry; the temporary name then goes.
  if (::link(from, to) != 0) {
    if (errno == EEXIST) return Creation::exists;
    fault = fault_from_errno(errno);
    return Creation::failed;
  }
  ::unlink(from);
  return Creation::created;
}

void system::remove_path(const PathChar* path) {
  ::unlink(path);
}

bool system::native_path(const std::string& name, Path& path) {
  path = name;
  return true;
}

system::Path system::full_path(const Path& name) {
  if (!name.empty() && name.front() == '/') return name;
  return current_directory() + name;
}

unsigned long system::process_id() {
  return static_cast<unsigned long>(getpid());
}

// ---- Names ----

bool identify_file(const std::string& name, FileIdentity& identity) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return false;
  identity = id_of(status);
  return true;
}

bool stamp_file(const std::string& name, FileStamp& stamp) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return false;
  stamp.identity = id_of(status);
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return true;
}

bool modification_day(const std::string& name, CalendarDay& day) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return false;
  struct tm local;
  if (localtime_r(&status.st_mtime, &local) == nullptr) return false;
  day.day = static_cast<unsigned>(local.tm_mday);
  day.month = static_cast<unsigned>(local.tm_mon + 1);
  day.year = static_cast<unsigned>(local.tm_year + 1900);
  return true;
}

Fault look_up_name(const std::string& name, bool& taken) {
  set_last_error_code(0);  // a fault below is this call's own
  taken = false;
  struct stat status;
  if (lstat(name.c_str(), &status) == 0) {
    taken = true;
    return Fault::none;
  }
  if (errno == ENOENT) return Fault::none;
  return fault_from_errno(errno);
}

Fault remove_file(const std::string& name) {
  set_last_error_code(0);  // a fault below is this call's own
  if (::unlink(name.c_str()) != 0) return fault_from_errno(errno);
  return Fault::none;
}

bool ends_directory(char c) {
  return c == '/';
}

}  // namespace morvelan::platform
