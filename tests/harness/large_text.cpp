/*
 * Writes one big listing on first use, hard-links it into work directories, and checks the image
 * made from it without loading the whole image. The expected size is computed from the line count,
 * and only the two ends of the file are compared byte by byte.
 */
#include "harness/large_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "harness/expected_images.h"

namespace morvelan_test {
namespace {

// `store` is declared before `path` because the initialiser of `path` creates the file inside it.
// Both are static, so the text is written once and later calls only return its name.
const std::string& large_text_path() {
  static Workdir store;
  static const std::string path = [] {
    Bytes chunk;
    // A chunk is 16384 lines, so the 4194304 lines take 256 writes. kLargeLines must stay a
    // multiple of the chunk, or the file would hold more lines than expect_large_image counts.
    for (int i = 0; i < 1 << 14; ++i) chunk += kLargeLine;
    const std::string name = store.at("large.bas");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    for (std::size_t lines = 0; fd >= 0 && lines < kLargeLines; lines += 1 << 14)
      EXPECT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    if (fd >= 0) ::close(fd);
    return name;
  }();
  return path;
}

Bytes read_range(const std::string& path, off_t offset, std::size_t size) {
  Bytes bytes(size, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = ::pread(fd, &bytes[0], size, offset);
  ::close(fd);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

}  // namespace

const char kLargeLine[] = "10 PRINT \"A LINE OF A VERY LONG LISTING\"\r\n";

// A hard link needs both directories on one file system. All links share the same data, so writing
// through one would change the text for the other tests.
void link_large_text(const Workdir& dir, const std::string& name) {
  ASSERT_EQ(::link(large_text_path().c_str(), dir.at(name).c_str()), 0)
      << "cannot link the large text: " << std::strerror(errno);
}

// A file that cannot be examined gives the -1 defaults, a size that no real file has.
Stamp stamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

void expect_large_image(const std::string& path, const std::string& base) {
  const Bytes line = kLargeLine;
  // Each 42-byte line counts for 41, since the image keeps its CR and drops its LF. That makes
  // 171966464 bytes, or 677034 blocks of at most 254 once rounded up.
  const std::size_t content = kLargeLines * (line.size() - 1);
  const std::size_t blocks = (content + 253) / 254;
  const Bytes empty = k7_image(base, "bas", "");
  const Bytes end_block = k7_block(0xFF, "");
  const std::size_t block_overhead = k7_block(0x01, "").size();
  EXPECT_EQ(stamp(path).size, static_cast<off_t>(empty.size() + content + block_overhead * blocks));
  Bytes head_content;
  while (head_content.size() < 254 * 4) head_content += line.substr(0, line.size() - 2) + "\r";
  // Cutting at exactly four full blocks, 1016 bytes, avoids a short block that the real image
  // would not have there.
  head_content.resize(254 * 4);
  Bytes head = k7_image(base, "bas", head_content);
  // The builder closes its short image with an end block, where the real image goes on with more
  // content.
  head.resize(head.size() - end_block.size());
  EXPECT_TRUE(SameBytes(read_range(path, 0, head.size()), head));
  EXPECT_TRUE(SameBytes(
      read_range(path, stamp(path).size - static_cast<off_t>(end_block.size()), end_block.size()),
      end_block));
}

}  // namespace morvelan_test
