/*
 * Gives a test a scratch directory and the operations to fill and inspect it, with names taken
 * relative to that directory. The list own_images_ ties the parts together: write and hard_link
 * record the bytes of the .k7 files the test makes, and check_images passes over a file that still
 * equals its record and hands the others to castool. The destructor runs that check before it
 * removes the tree, since afterwards there would be nothing left to read.
 */
#include "harness/workdir.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "harness/castool_check.h"
#include "harness/file_tree.h"

namespace morvelan_test {

Workdir::Workdir() {
  char name[] = "/tmp/morvelan-test-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    // path_ stays empty here, and the destructor and check_images take that as having no directory
    // to check or remove.
    return;
  }
  path_ = name;
}

Workdir::~Workdir() {
  if (path_.empty()) return;
  check_images();
  remove_tree(path_);
}

void Workdir::write(const std::string& name, const Bytes& bytes, mode_t mode) const {
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".k7") == 0) {
    // Writing a name again replaces its record; with the old one kept, check_images would also
    // accept the earlier bytes as the test's own.
    own_images_.erase(std::remove_if(own_images_.begin(), own_images_.end(),
                                     [&](const auto& own) { return own.first == name; }),
                      own_images_.end());
    own_images_.emplace_back(name, bytes);
  }
  // The file starts as 0600 and gets its final mode through the descriptor, because open masks its
  // mode with the umask and leaves the mode of an existing file alone.
  const int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << name << ": " << std::strerror(errno);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ADD_FAILURE() << "cannot write " << name << ": " << std::strerror(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);
  ::close(fd);
}

Bytes Workdir::read(const std::string& name) const {
  const int fd = ::open(at(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
    return {};
  }
  Bytes bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool Workdir::exists(const std::string& name) const {
  struct stat st;
  return ::lstat(at(name).c_str(), &st) == 0;
}

// A symbolic link to a regular file gives false, since lstat looks at the link itself.
bool Workdir::is_regular(const std::string& name) const {
  struct stat st;
  return ::lstat(at(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Workdir::is_symlink(const std::string& name) const {
  struct stat st;
  return ::lstat(at(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t Workdir::mode(const std::string& name) const {
  struct stat st;
  if (::lstat(at(name).c_str(), &st) != 0) {
    ADD_FAILURE() << "cannot stat " << name << ": " << std::strerror(errno);
    return 0;
  }
  return st.st_mode & 07777;
}

void Workdir::make_dir(const std::string& name, mode_t mode) const {
  // mkdir applies the umask to its mode, so the exact mode is set by a chmod afterwards.
  if (::mkdir(at(name).c_str(), 0700) != 0) {
    ADD_FAILURE() << "cannot make directory " << name << ": " << std::strerror(errno);
    return;
  }
  ::chmod(at(name).c_str(), mode);
}

void Workdir::set_mode(const std::string& name, mode_t mode) const {
  if (::chmod(at(name).c_str(), mode) != 0)
    ADD_FAILURE() << "cannot chmod " << name << ": " << std::strerror(errno);
}

// The target is stored as given and may be missing; hard_link, in contrast, looks its target up
// inside the work directory.
void Workdir::symlink(const std::string& target, const std::string& name) const {
  if (::symlink(target.c_str(), at(name).c_str()) != 0)
    ADD_FAILURE() << "cannot make symlink " << name << ": " << std::strerror(errno);
}

void Workdir::hard_link(const std::string& target, const std::string& name) const {
  if (::link(at(target).c_str(), at(name).c_str()) != 0) {
    ADD_FAILURE() << "cannot make hard link " << name << ": " << std::strerror(errno);
    return;
  }
  // An image name made by the test holds the test's bytes, not the program's.
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".k7") == 0)
    own_images_.emplace_back(name, read(name));
}

std::vector<std::string> Workdir::entries() const {
  return sorted_entries(path_);
}

std::vector<std::string> Workdir::temp_files() const {
  std::vector<std::string> found;
  for (const auto& name : entries())
    if (name.compare(0, 10, ".morvelan-") == 0) found.push_back(name);
  return found;
}

std::vector<std::string> Workdir::images() const {
  std::vector<std::string> found;
  for (const auto& name : entries())
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".k7") == 0) found.push_back(name);
  return found;
}

std::vector<std::string> Workdir::entries_of(const std::string& subdir) const {
  return sorted_entries(at(subdir));
}

void Workdir::check_images() {
  if (path_.empty()) return;
  for (const auto& name : find_files(path_, ".k7")) {
    const std::string path = at(name);
    // A write-only image, as a test may leave one, is made readable for the check.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    const bool unreadable = ::access(path.c_str(), R_OK) != 0;
    if (unreadable) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR);
    Bytes bytes;
    // The name and size are compared first, so that a file is read only when both agree with a
    // record. An image the program has replaced with other bytes no longer counts as the test's
    // own.
    const bool own = std::any_of(own_images_.begin(), own_images_.end(), [&](const auto& o) {
      return o.first == name && static_cast<off_t>(o.second.size()) == st.st_size &&
             read_whole_file(path, bytes) && bytes == o.second;
    });
    if (!own) {
      const bool tape = std::find(tapes_.begin(), tapes_.end(), name) != tapes_.end();
      EXPECT_TRUE(ReadableByCastool(path, tape)) << "image " << name;
    }
    // The mode goes back to what it was, so that a test calling check_images early can still
    // examine it.
    if (unreadable) ::chmod(path.c_str(), st.st_mode & 07777);
  }
}

}  // namespace morvelan_test
