// A small file system of the test's own: a tmpfs mounted for one test (root only).
#pragma once

#include <string>

#include "harness/workdir.h"

namespace morvelan_test {

// A tmpfs mounted on a new directory of the work directory for one test, unmounted when the
// object goes (the images on it are read by castool first).
class TmpfsMount {
 public:
  TmpfsMount(Workdir& dir, const std::string& name, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  // Makes the file system read-only; says whether it could.
  bool remount_read_only();
  unsigned long long free_blocks() const;

 private:
  Workdir& dir_;
  std::string path_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace morvelan_test
