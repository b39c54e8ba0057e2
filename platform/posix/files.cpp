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

Fault system::check_free_image_name(const std::string& name, std::uint32_t input_attributes,
                                    Path& path, std::uint32_t& attributes) {
  path = name;
  attributes = new_image_mode(static_cast<mode_t>(input_attributes));
  if (open_files::holds(name, nullptr)) return Fault::file_already_open;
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

#if defined(__linux__) && defined(O_TMPFILE)
namespace {

// How a file without a name is given one: through its descriptor (AT_EMPTY_PATH, which the
// kernel may keep for the privileged), or through its entry in /proc, found the first time.
enum class LinkWay { untried, descriptor, proc };
LinkWay link_way = LinkWay::untried;
// Whether files without a name are made at all: not where /proc cannot name them.
bool unnamed_refused = false;

// "/proc/self/fd/N" in `path`, which holds at least 32 bytes.
void proc_name(int fd, char* path) {
  static const char kPrefix[] = "/proc/self/fd/";
  char digits[16];
  int count = 0;
  auto n = static_cast<unsigned>(fd);
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  char* at = path;
  for (const char* p = kPrefix; *p != '\0'; ++p) *at++ = *p;
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
}

int link_descriptor(int fd, const char* to) {
  if (link_way != LinkWay::proc) {
    if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) {
      link_way = LinkWay::descriptor;
      return 0;
    }
    // Refused without the privilege: ENOENT, as for a folder that is gone, so /proc is
    // tried the first time only.
    if (link_way == LinkWay::descriptor || errno != ENOENT) return -1;
  }
  char path[32];
  proc_name(fd, path);
  if (::linkat(AT_FDCWD, path, AT_FDCWD, to, AT_SYMLINK_FOLLOW) != 0) return -1;
  link_way = LinkWay::proc;
  return 0;
}

}  // namespace
#endif

bool system::create_unnamed_file(const Path& final_path, std::intptr_t& handle) {
#if defined(__linux__) && defined(O_TMPFILE)
  if (unnamed_refused) return false;
  const std::size_t cut = final_path.rfind('/');
  const std::string folder = cut == Path::npos ? std::string(".") : final_path.substr(0, cut + 1);
  // Private while it is written, as a named one; the final mode is given before its name.
  // Refused by kernels and file systems without it (EOPNOTSUPP, EISDIR, EINVAL), and for any
  // other reason (a folder that cannot be written...), then met by the named file too.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (link_way == LinkWay::untried) {
    // The first time: when neither way could give it a name, the file would be lost, so
    // /proc must know it (AT_EMPTY_PATH may yet do without).
    char path[32];
    proc_name(fd, path);
    struct stat through_proc;
    struct stat opened;
    if (::stat(path, &through_proc) != 0 || fstat(fd, &opened) != 0 ||
        through_proc.st_ino != opened.st_ino || through_proc.st_dev != opened.st_dev) {
      ::close(fd);
      unnamed_refused = true;
      return false;
    }
  }
  handle = fd;
  return true;
#else
  static_cast<void>(final_path);
  static_cast<void>(handle);
  return false;
#endif
}

system::Creation system::link_unnamed_file(std::intptr_t handle, const PathChar* to, Fault& fault) {
#if defined(__linux__) && defined(O_TMPFILE)
  // A new link never replaces an entry.
  if (link_descriptor(static_cast<int>(handle), to) == 0) return Creation::created;
  if (errno == EEXIST) return Creation::exists;
  fault = fault_from_errno(errno);
#else
  static_cast<void>(handle);
  static_cast<void>(to);
  fault = Fault::path_file_access_error;
#endif
  return Creation::failed;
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

bool text_lines_end_with_crlf() {
  return false;
}

}  // namespace morvelan::platform
