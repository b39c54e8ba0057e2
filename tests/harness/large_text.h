// One large listing, about 170 MiB of CR LF lines, shared by the tests that need a big
// input: a conversion of it lasts long enough to be interrupted. It is written once per test
// program, the first time a test asks for it, and hard-linked into the work directories.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "harness/bytes.h"
#include "harness/workdir.h"

namespace morvelan_test {

constexpr std::size_t kLargeLines = 4u << 20;
extern const char kLargeLine[];  // each of its lines, CR LF included

// Gives the large text the name `name` in `dir` (a hard link: nothing is copied).
void link_large_text(const Workdir& dir, const std::string& name);

// What identifies a file's contents when it is too large to compare: its size and the time
// it was last written.
struct Stamp {
  off_t size = -1;
  long long mtime_ns = -1;
  bool operator==(const Stamp& other) const {
    return size == other.size && mtime_ns == other.mtime_ns;
  }
};
Stamp stamp(const std::string& path);

// Checks that `path` is the image that the large text becomes: its size, its first blocks
// and its end block, as the reference builder makes them (the whole image is too large to
// hold twice).
void expect_large_image(const std::string& path, const std::string& base);

}  // namespace morvelan_test
