// Files already there under the names that the run writes, dir.tmp and the image: links
// and read-only files are replaced by new files, never written through, and nothing outside
// the work directory changes.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// The work directory is "work"; "outside" beside it holds what links lead to.
struct LinkCase {
  const char* label;
  // Called with the parent of "work", so its paths start with "work/" or "outside/". It has to run
  // after make_outside, which creates both directories.
  std::function<void(Workdir&)> make;
};

// Each file gets its own text, so that a write through a link, or a mix-up between targets, shows
// in the comparison afterwards.
void make_outside(Workdir& top) {
  top.make_dir("work");
  top.make_dir("outside");
  top.write("outside/file.txt", "OUTSIDE FILE\r\n");
  top.write("outside/read-only.txt", "READ-ONLY FILE\r\n", 0444);
  top.make_dir("outside/dir");
  top.write("outside/dir/keep.txt", "KEEP\r\n");
}

// The directory lists matter as much as the contents: a dangling link followed on writing would
// add none.txt to "outside", and a file created through the directory link would appear beside
// keep.txt.
void expect_outside_unchanged(const Workdir& top) {
  EXPECT_EQ(top.entries(), (Names{"outside", "work"}));
  EXPECT_EQ(top.entries_of("outside"), (Names{"dir", "file.txt", "read-only.txt"}));
  EXPECT_EQ(top.read("outside/file.txt"), "OUTSIDE FILE\r\n");
  EXPECT_EQ(top.read("outside/read-only.txt"), "READ-ONLY FILE\r\n");
  EXPECT_EQ(top.mode("outside/read-only.txt"), 0444u);
  EXPECT_EQ(top.entries_of("outside/dir"), Names{"keep.txt"});
  EXPECT_EQ(top.read("outside/dir/keep.txt"), "KEEP\r\n");
}

TEST(EarlierFiles, DirTmpIsReplacedNeverWrittenThrough) {
  MORVELAN_NATIVE_ONLY("symbolic links and file modes");
  // The first four rows put a link where the list goes and the last a read-only file. The same
  // result is expected for all of them, so neither the link's target nor the old file's mode may
  // influence how dir.tmp is made.
  const LinkCase cases[] = {
      {"a link to a file outside",
       [](Workdir& top) { top.symlink(top.at("outside/file.txt"), "work/dir.tmp"); }},
      {"a link to a read-only file outside",
       [](Workdir& top) { top.symlink(top.at("outside/read-only.txt"), "work/dir.tmp"); }},
      {"a link to a directory outside",
       [](Workdir& top) { top.symlink(top.at("outside/dir"), "work/dir.tmp"); }},
      {"a link to nothing, whose target must not appear",
       [](Workdir& top) { top.symlink(top.at("outside/none.txt"), "work/dir.tmp"); }},
      {"a read-only file", [](Workdir& top) { top.write("work/dir.tmp", "old.bas\r\n", 0444); }},
  };
  const Bytes text = "10 REM\r\n";
  for (const auto& c : cases) {
    // Ending on an empty file leaves dir.tmp, which shows what was written where; a normal
    // end deletes it, and only it.
    for (const bool normal_end : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (normal_end ? ", normal end" : ", stop"));
      Workdir top;
      make_outside(top);
      top.write("work/prog.bas", text);
      // The empty z.bas comes after prog.bas in the list, so prog.bas is converted first and the
      // run then stops with dir.tmp still in place.
      if (!normal_end) top.write("work/z.bas", "");
      c.make(top);
      RunOptions options;
      options.subdir = "work";
      const PipeRun run = run_piped(top, "*.bas\n", options);
      EXPECT_EQ(run.err, "");
      // Expected for both endings, because the stop comes at z.bas, after this image is complete.
      EXPECT_TRUE(SameBytes(top.read("work/prog.k7"), k7_image_of_text("prog", "bas", text)));
      if (normal_end) {
        EXPECT_EQ(run.out, transcript_start() + "\r\n");
        EXPECT_EQ(run.status, ExitStatus::code(0));
        // dir.tmp is gone, even where it began as a link; the check on "outside" at the end of the
        // loop shows that the deletion did not reach the target.
        EXPECT_EQ(top.entries_of("work"), (Names{"prog.bas", "prog.k7"}));
      } else {
        EXPECT_EQ(run.out, transcript_start() + "\r\n" + not_found());
        EXPECT_EQ(run.status, ExitStatus::code(1));
        EXPECT_EQ(top.entries_of("work"), (Names{"dir.tmp", "prog.bas", "prog.k7", "z.bas"}));
        // Reading the name could give the right text through a link as well, so the kind of file
        // is checked separately from its contents.
        EXPECT_TRUE(top.is_regular("work/dir.tmp"));
        EXPECT_EQ(top.read("work/dir.tmp"), listing_bytes({"prog.bas", "z.bas"}));
      }
      expect_outside_unchanged(top);
    }
  }
}

TEST(EarlierFiles, ImageNameThatIsALinkIsReplacedByANewFile) {
  // Links inside the work directory, dangling links and hard links are in ConversionRun.
  MORVELAN_NATIVE_ONLY("symbolic links and file modes");
  // A read-only image file makes a run fail, but a link to a read-only file must not, since the
  // link is what gets replaced. The link to itself cannot be resolved at all, so that row passes
  // only if the program replaces the name without needing to open what it leads to.
  const LinkCase cases[] = {
      {"a link to a file outside",
       [](Workdir& top) { top.symlink(top.at("outside/file.txt"), "work/prog.k7"); }},
      {"a link to a read-only file outside: the link is not read-only",
       [](Workdir& top) { top.symlink(top.at("outside/read-only.txt"), "work/prog.k7"); }},
      {"a link to a directory outside",
       [](Workdir& top) { top.symlink(top.at("outside/dir"), "work/prog.k7"); }},
      {"a link to itself", [](Workdir& top) { top.symlink("prog.k7", "work/prog.k7"); }},
  };
  const Bytes text = "10 REM\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir top;
    make_outside(top);
    top.write("work/prog.bas", text);
    c.make(top);
    RunOptions options;
    options.subdir = "work";
    const PipeRun run = run_piped(top, "prog.bas\n", options);
    EXPECT_EQ(run.out, transcript_start() + "\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_TRUE(top.is_regular("work/prog.k7"));
    // For the read-only target, a mode taken over from it would be 0444.
    EXPECT_EQ(top.mode("work/prog.k7"), 0644u) << "a new file's mode, not the target's";
    EXPECT_TRUE(SameBytes(top.read("work/prog.k7"), k7_image_of_text("prog", "bas", text)));
    // The exact list also shows that neither a temporary file nor dir.tmp remains after the normal
    // end.
    EXPECT_EQ(top.entries_of("work"), (Names{"prog.bas", "prog.k7"}));
    expect_outside_unchanged(top);
  }
}

}  // namespace
}  // namespace morvelan_test
