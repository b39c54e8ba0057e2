// Runs that find the disk full: a file size limit, and a small file system of the test's
// own. The report's exact bytes and place, the exit status, and the disk afterwards: an
// earlier image byte-identical, no partial image, no temporary file, dir.tmp kept as far as
// it was written, the room of the partial image given back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// b.bas fails; a.bas, when there is one, is converted before it; c.bas, listed after it, is
// never reached. A small image stays in the output buffer until the image is completed; a
// large one is flushed while its data blocks are written.
TEST(DiskFull, FileSizeLimitStopsTheRunAndLeavesTheEarlierImage) {
  MORVELAN_NATIVE_ONLY("a file size limit");
  struct Case {
    const char* label;
    std::size_t first_size;  // a.bas, or none when 0
    std::size_t size;        // b.bas
    long long limit;         // RLIMIT_FSIZE
    const char* where;
    bool earlier_image;  // b.k7 is there before the run
  };
  const Case cases[] = {
      {"a limit below the listing: dir.tmp cannot be written", 0, 100, 3, "0001:0004", true},
      {"a limit inside the header block of a long image", 0, 4 << 20, 21, "0003:0001", true},
      {"a limit some thousand blocks into the image", 0, 4 << 20, 1300000, "0003:0001", true},
      {"an earlier file converted, the next one fails", 1000, 4 << 20, 1 << 20, "0003:0001", true},
      {"small image, earlier image kept", 0, 10000, 4096, "0002:0006", true},
      {"small image, no earlier image", 0, 10000, 4096, "0002:0006", false},
      {"large image, earlier image kept", 0, 1 << 20, 4096, "0003:0001", true},
      {"large image, no earlier image", 0, 1 << 20, 4096, "0003:0001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    Names inputs = {"b.bas", "c.bas"};
    const Bytes first = listing_text(c.first_size), text = listing_text(c.size);
    if (c.first_size > 0) {
      dir.write("a.bas", first);
      inputs.insert(inputs.begin(), "a.bas");
    }
    dir.write("b.bas", text);
    dir.write("c.bas", "10 REM NEVER REACHED\r\n");
    if (c.earlier_image) dir.write("b.k7", kOldImage);
    RunOptions options;
    options.file_size_limit = c.limit;
    expect_failure(run_piped(dir, "?.bas\n", options), "Disk full", c.where);
    if (c.earlier_image)
      EXPECT_EQ(dir.read("b.k7"), kOldImage);
    else
      EXPECT_FALSE(dir.exists("b.k7"));
    EXPECT_EQ(dir.temp_files(), Names{});
    EXPECT_EQ(dir.read("b.bas"), text);
    Names left = inputs;
    if (c.earlier_image) left.push_back("b.k7");
    left.push_back("dir.tmp");
    if (c.first_size > 0) {
      left.push_back("a.k7");
      EXPECT_TRUE(SameBytes(dir.read("a.k7"), k7_image_of_text("a", "bas", first)));
    }
    EXPECT_EQ(dir.entries(), sorted(left)) << "no c.k7, nothing else";
    // dir.tmp stays: whole, or as much of it as the limit let through.
    const Bytes listing = dir.read("dir.tmp");
    EXPECT_EQ(listing, listing_bytes(inputs).substr(0, listing.size()));
    if (c.limit >= static_cast<long long>(listing_bytes(inputs).size())) {
      EXPECT_EQ(listing, listing_bytes(inputs));
    }
  }
}

TEST(DiskFull, FullFileSystemStopsTheRunAndGivesTheRoomBack) {
  MORVELAN_NATIVE_ONLY("a mounted file system");
  struct Case {
    const char* label;
    bool input_outside;  // the input is a link to a file off the small file system
    std::size_t size;
    const char* where;
  };
  const Case cases[] = {
      {"an image held in one buffer until it is completed", false, 150000, "0002:0006"},
      {"an image written out while its blocks are made", true, 4 << 20, "0003:0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    TmpfsMount fs(dir, "fs", "size=256k,mode=0777");
    if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
    const Bytes text = listing_text(c.size);
    if (c.input_outside) {
      dir.write("big.bas", text);
      dir.symlink(dir.at("big.bas"), "fs/prog.bas");
    } else {
      dir.write("fs/prog.bas", text);
    }
    dir.write("fs/prog.k7", kOldImage);
    dir.write("fs/z.bas", "10 REM NEVER REACHED\r\n");
    RunOptions options;
    options.subdir = "fs";
    const unsigned long long free_before = fs.free_blocks();
    const PipeRun run = run_piped(dir, "*.bas\n", options);
    EXPECT_EQ(run.out, failed_after_answer("Disk full", c.where));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(dir.read("fs/prog.k7"), kOldImage);
    EXPECT_EQ(dir.entries_of("fs"), (Names{"dir.tmp", "prog.bas", "prog.k7", "z.bas"}));
    EXPECT_EQ(dir.read("fs/dir.tmp"), listing_bytes({"prog.bas", "z.bas"}));
    EXPECT_EQ(dir.read("fs/prog.bas"), text);
    // Only dir.tmp is left of what the run wrote: one page at most.
    EXPECT_GE(fs.free_blocks() + 1, free_before) << "the partial image still takes room";
  }
}

}  // namespace
}  // namespace morvelan_test
