// Files without a name (Linux's O_TMPFILE), seen from the tests: the program writes its images
// into such a file where the system makes them, and into a named temporary file where it
// refuses. A test makes it refuse (as an old kernel or a file system without them would) and
// sees an unnamed file that a process holds open.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <cstddef>
#include <string>

namespace morvelan::platform::test_files {

// From now on, in this process and the programs it starts, every open that asks for a file
// without a name fails with `error` (EOPNOTSUPP: a file system without them; EISDIR: a
// kernel that does not know the flag). False where the system cannot be made to refuse.
inline bool refuse_unnamed_files(int error) {
#if defined(__linux__) && defined(O_TMPFILE) && defined(__NR_openat) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The bit that only O_TMPFILE sets (O_DIRECTORY, its other half, is asked alone too).
  constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      // The low half of the flags, the third argument.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(__u64)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
  static_cast<void>(error);
  return false;
#endif
}

// Whether this process can make a file without a name in `folder` now.
inline bool unnamed_files_made(const std::string& folder) {
#if defined(__linux__) && defined(O_TMPFILE)
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
#else
  static_cast<void>(folder);
  return false;
#endif
}

// Whether process `pid` holds open a file without a name made in `folder` (an absolute path):
// the system shows it as "FOLDER/#INODE (deleted)".
inline bool holds_unnamed_file(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return false;
  const std::string start = folder + "/#";
  const std::string end = " (deleted)";
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    char target[4096];
    const std::string link = fds + "/" + entry->d_name;
    const ssize_t size = readlink(link.c_str(), target, sizeof target);
    if (size <= 0) continue;
    const std::string name(target, static_cast<std::size_t>(size));
    if (name.size() > start.size() + end.size() && name.compare(0, start.size(), start) == 0 &&
        name.compare(name.size() - end.size(), end.size(), end) == 0) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

}  // namespace morvelan::platform::test_files
