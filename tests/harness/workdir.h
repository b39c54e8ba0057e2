// The fresh directory in which one test runs the program.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/bytes.h"

namespace morvelan_test {

// A fresh directory under /tmp, removed with everything in it (write permission restored
// first) when the object goes. Before that, every image the program left in it (any
// regular "*.k7" file at any depth that the test did not write itself) is read by castool.
class Workdir {
 public:
  Workdir();
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

  // Writes exactly `bytes`, then sets exactly `mode` (whatever the umask).
  void write(const std::string& name, const Bytes& bytes, mode_t mode = 0644) const;
  // The file's bytes; a missing file is a test failure and gives "".
  Bytes read(const std::string& name) const;
  bool exists(const std::string& name) const;  // lstat: a dangling symlink exists
  bool is_regular(const std::string& name) const;
  bool is_symlink(const std::string& name) const;
  mode_t mode(const std::string& name) const;  // permission bits only
  void make_dir(const std::string& name, mode_t mode = 0755) const;
  void set_mode(const std::string& name, mode_t mode) const;
  void symlink(const std::string& target, const std::string& name) const;
  // A second name of the file `target` (both inside this directory); an image name made so
  // holds the test's bytes and is left out of the castool check.
  void hard_link(const std::string& target, const std::string& name) const;
  // `name` is to be a tape of several programs: the castool check takes each of them.
  void expect_tape(const std::string& name) { tapes_.push_back(name); }
  // Entries other than "." and "..", sorted by raw bytes.
  std::vector<std::string> entries() const;
  // Entries whose name starts with ".morvelan-" (the program's temporary images).
  std::vector<std::string> temp_files() const;
  // Entries whose name ends with ".k7", sorted by raw bytes.
  std::vector<std::string> images() const;
  // Entries of a directory inside this one, sorted by raw bytes.
  std::vector<std::string> entries_of(const std::string& subdir) const;

  // Has castool read every image the program left here (see ReadableByCastool). Called by
  // the destructor; call it earlier when the images will be gone by then (a file system
  // mounted for the test).
  void check_images();

 private:
  std::string path_;
  // The "*.k7" files that the test wrote itself, as it wrote them: not the program's.
  mutable std::vector<std::pair<std::string, Bytes>> own_images_;
  std::vector<std::string> tapes_;
};

}  // namespace morvelan_test
