/*
 * Mounts a tmpfs for one test, keeping a reason instead of failing the test when it cannot, and
 * takes it down in the destructor.
 */
#include "harness/tmpfs_mount.h"

#include <errno.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

namespace morvelan_test {

TmpfsMount::TmpfsMount(Workdir& dir, const std::string& name, const std::string& options)
    : dir_(dir) {
  path_ = dir.at(name);
  dir.make_dir(name);
  if (::geteuid() != 0) {
    why_not_ = "mounting a file system needs root";
  } else if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  } else {
    mounted_ = true;
  }
}

TmpfsMount::~TmpfsMount() {
  if (!mounted_) return;
  ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT, nullptr);
  // The remount above lifts a read-only state, so that check_images can change the mode of an
  // unreadable image.
  dir_.check_images();
  // A busy mount refuses the plain unmount; MNT_DETACH takes it out of the tree at once.
  if (::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
}

bool TmpfsMount::remount_read_only() {
  return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

unsigned long long TmpfsMount::free_blocks() const {
  struct statvfs st;
  return ::statvfs(path_.c_str(), &st) == 0 ? st.f_bfree : 0;
}

}  // namespace morvelan_test
