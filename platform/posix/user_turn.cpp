#include "platform/posix/user_turn.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvelan::platform::posix {
namespace {

// A directory of the running user's own that no one else may enter or list.
bool private_directory(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & 077) == 0;
}

// The directory `path` (relative to `base_fd`), opened without following a link, or -1.
int open_directory(int base_fd, const char* path) {
  return openat(base_fd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder that holds the user's lock files, open, or -1; `path` its name.
int lock_folder(std::string& path) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const int fd = open_directory(AT_FDCWD, runtime);
    if (fd >= 0 && private_directory(fd)) {
      path = runtime;
      return fd;
    }
    if (fd >= 0) ::close(fd);
  }
  const char* temporary = std::getenv("TMPDIR");
  if (temporary == nullptr || temporary[0] != '/') temporary = "/tmp";
  const int base = open_directory(AT_FDCWD, temporary);
  if (base < 0) return -1;
  char name[32];
  std::snprintf(name, sizeof name, "morvelan-%lu", static_cast<unsigned long>(geteuid()));
  // Someone else may have made it first: what was made is checked, not trusted.
  if (mkdirat(base, name, 0700) != 0 && errno != EEXIST) {
    ::close(base);
    return -1;
  }
  const int fd = open_directory(base, name);
  ::close(base);
  if (fd >= 0 && private_directory(fd)) {
    path = std::string(temporary) + "/" + name;
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

int open_user_lock(int directory_fd, std::string& path) {
  struct stat directory;
  if (fstat(directory_fd, &directory) != 0) return -1;
  const int folder = lock_folder(path);
  if (folder < 0) return -1;
  char name[64];
  std::snprintf(name, sizeof name, "morvelan-turn-%llx-%llx",
                static_cast<unsigned long long>(directory.st_dev),
                static_cast<unsigned long long>(directory.st_ino));
  const int fd = openat(folder, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(folder);
  if (fd < 0) return -1;
  path += '/';
  path += name;
  struct stat lock;
  if (fstat(fd, &lock) != 0 || !S_ISREG(lock.st_mode) || lock.st_uid != geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool still_named(int fd, const std::string& path) {
  struct stat open;
  struct stat named;
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace morvelan::platform::posix
