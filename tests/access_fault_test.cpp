// Runs that meet files and directories they cannot use: an input that cannot be read, an
// image name that cannot be written (a directory, a read-only file, the input itself under
// another name), a directory where nothing can be created, an input removed meanwhile, and
// too few file handles. Each case checks the report, the exit status and the disk
// afterwards: an earlier image byte-identical, no temporary file, dir.tmp kept.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// The input listed first fails; z.bas, listed after it or not listed at all, is never
// reached. Nothing but dir.tmp is added to the directory.
struct AccessCase {
  const char* label;
  const char* needs;  // the POSIX behaviour of the program that the case needs, or nullptr
  std::function<void(Workdir&)>
      make;  // makes the input, and prog.k7 where it is not the earlier image
  const char* message;
  const char* where;
  std::function<void(Workdir&)> check;  // what must be as it was
  Bytes answer = "*.bas";
  Names listed = {"prog.bas", "z.bas"};
  bool as_root = true;  // false: root reads and writes whatever the modes say
};

void read_only_image(Workdir& dir, mode_t mode) {
  dir.write("prog.bas", "10 REM\r\n");
  dir.write("prog.k7", kOldImage, mode);
}

void same_read_only_image(Workdir& dir, mode_t mode) {
  EXPECT_EQ(dir.read("prog.k7"), kOldImage);
  EXPECT_EQ(dir.mode("prog.k7"), mode);
}

// The input is itself named as its image would be.
AccessCase input_named_as_its_image(const char* name) {
  const std::string input = name;
  return {name,
          nullptr,
          [input](Workdir& dir) { dir.write(input, "10 REM I AM BOTH\r\n"); },
          "File already open",
          "0002:0004",
          [input](Workdir& dir) { EXPECT_EQ(dir.read(input), "10 REM I AM BOTH\r\n"); },
          input,
          {input}};
}

// The image's name is another name of the input itself: writing the image would replace the
// listing being read, so the run refuses it as it refuses the same name.
AccessCase image_name_linked_to_its_input(bool symbolic) {
  const Bytes text = "10 REM I AM READ, NOT WRITTEN\r\n";
  return {symbolic ? "the image's name is a symbolic link to the input"
                   : "the image's name is a hard link to the input",
          "symbolic and hard links",
          [symbolic, text](Workdir& dir) {
            dir.write("PROG.BAS", text);
            if (symbolic)
              dir.symlink("PROG.BAS", "PROG.k7");
            else
              dir.hard_link("PROG.BAS", "PROG.k7");
          },
          "File already open",
          "0002:0004",
          [symbolic, text](Workdir& dir) {
            EXPECT_EQ(dir.read("PROG.BAS"), text);
            EXPECT_EQ(dir.is_symlink("PROG.k7"), symbolic);
            EXPECT_EQ(dir.read("PROG.k7"), text);
          },
          "PROG.BAS",
          {"PROG.BAS"}};
}

TEST(AccessFault, InputOrImageThatCannotBeUsedStopsTheRun) {
  const AccessCase cases[] = {
      {"the image's name is taken by a directory", nullptr,
       [](Workdir& dir) {
         dir.write("prog.bas", "10 REM\r\n");
         dir.make_dir("prog.k7");
         dir.write("prog.k7/keep.txt", "KEEP");
       },
       "Path/File access error", "0002:0004",
       [](Workdir& dir) {
         EXPECT_EQ(dir.entries_of("prog.k7"), Names{"keep.txt"});
         EXPECT_EQ(dir.read("prog.k7/keep.txt"), "KEEP");
       }},
      {"the input is a FIFO: refused without waiting for a writer", "a FIFO",
       [](Workdir& dir) {
         ASSERT_EQ(::mkfifo(dir.at("prog.bas").c_str(), 0644), 0);
         dir.write("prog.k7", kOldImage);
       },
       "Path/File access error", "0002:0002",
       [](Workdir& dir) { EXPECT_EQ(dir.read("prog.k7"), kOldImage); }},
      {"the input is a link to an endless device", "symbolic links",
       [](Workdir& dir) {
         dir.symlink("/dev/zero", "prog.bas");
         dir.write("prog.k7", kOldImage);
       },
       "Path/File access error", "0002:0002",
       [](Workdir& dir) { EXPECT_EQ(dir.read("prog.k7"), kOldImage); }},
      {"the input is a link to a directory", "symbolic links",
       [](Workdir& dir) {
         dir.make_dir("data");
         dir.symlink("data", "prog.bas");
         dir.write("prog.k7", kOldImage);
       },
       "Path/File access error", "0002:0002",
       [](Workdir& dir) {
         EXPECT_EQ(dir.read("prog.k7"), kOldImage);
         EXPECT_EQ(dir.entries_of("data"), Names{});
       }},
      {"the image is read-only (0444)",
       "file modes",
       [](Workdir& dir) { read_only_image(dir, 0444); },
       "Path/File access error",
       "0002:0004",
       [](Workdir& dir) { same_read_only_image(dir, 0444); },
       "prog.bas",
       {"prog.bas"}},
      {"the image is read-only (0400)",
       "file modes",
       [](Workdir& dir) { read_only_image(dir, 0400); },
       "Path/File access error",
       "0002:0004",
       [](Workdir& dir) { same_read_only_image(dir, 0400); },
       "prog.bas",
       {"prog.bas"}},
      {"the image is read-only (0555)",
       "file modes",
       [](Workdir& dir) { read_only_image(dir, 0555); },
       "Path/File access error",
       "0002:0004",
       [](Workdir& dir) { same_read_only_image(dir, 0555); },
       "prog.bas",
       {"prog.bas"}},
      {"the input is a directory named in the answer",
       "DIR lists what a named directory holds",
       [](Workdir& dir) { dir.make_dir("prog.bas"); },
       "Path/File access error",
       "0002:0002",
       [](Workdir&) {},
       "prog.bas",
       {"prog.bas"}},
      {"the input cannot be read",
       "file modes",
       [](Workdir& dir) {
         dir.write("prog.bas", "10 REM\r\n", 0000);
         dir.write("prog.k7", kOldImage);
       },
       "Path/File access error",
       "0002:0002",
       [](Workdir& dir) { EXPECT_EQ(dir.read("prog.k7"), kOldImage); },
       "prog.bas",
       {"prog.bas"},
       false},
      input_named_as_its_image("prog.k7"),
      input_named_as_its_image("PROG.K7"),
      input_named_as_its_image("Prog.K7"),
      input_named_as_its_image("prog.K7"),
      image_name_linked_to_its_input(false),
      image_name_linked_to_its_input(true),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs != nullptr && !native_program()) {
      skipped_case(c.label, std::string("needs the native program (") + c.needs + ")");
      continue;
    }
    if (!c.as_root && ::geteuid() == 0) {
      skipped_case(c.label, "root reads and writes a file whatever its mode");
      continue;
    }
    Workdir dir;
    c.make(dir);
    dir.write("z.bas", "10 REM NEVER REACHED\r\n");
    const Names before = dir.entries();
    RunOptions options;
    options.timeout = Millis(4000);
    const PipeRun run = run_piped(dir, c.answer + "\n", options);
    EXPECT_EQ(run.out, failed_after_answer(c.message, c.where));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    Names after = before;
    after.push_back("dir.tmp");
    EXPECT_EQ(dir.entries(), sorted(after));
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes(c.listed));
    EXPECT_EQ(dir.temp_files(), Names{});
    c.check(dir);
  }
}

TEST(AccessFault, InputRemovedAfterTheListingIsNotFound) {
  // a.bas takes a moment to convert; b.bas, listed after it, is removed meanwhile.
  MORVELAN_NATIVE_ONLY("a hard link and a timed removal");
  Workdir dir;
  link_large_text(dir, "a.bas");
  dir.write("b.bas", "10 REM REMOVED\r\n");
  dir.write("b.k7", kOldImage);
  dir.write("c.bas", "10 REM NEVER REACHED\r\n");
  RunOptions options;
  options.timeout = Millis(20000);
  PipeProcess process(dir, options);
  process.send("?.bas\n");
  process.close_input();
  ASSERT_TRUE(process.wait_until(
      [&] { return !dir.temp_files().empty() || process.holds_unnamed_file(dir.path()); },
      Millis(10000)))
      << process.out();
  ASSERT_EQ(::unlink(dir.at("b.bas").c_str()), 0);
  EXPECT_EQ(process.finish(), ExitStatus::code(1));
  EXPECT_EQ(process.out(), transcript_start() + "\r\n" + not_found());
  EXPECT_EQ(process.err(), "");
  ASSERT_NE(dir.read("b.k7"), "") << "b.bas was converted before it was removed";
  EXPECT_EQ(dir.read("b.k7"), kOldImage);
  EXPECT_EQ(dir.entries(), (Names{"a.bas", "a.k7", "b.k7", "c.bas", "dir.tmp"}));
  EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"a.bas", "b.bas", "c.bas"}));
  expect_large_image(dir.at("a.k7"), "a");
}

// As a normal user the directory loses its write permission; as root, which writes there
// whatever the permission, it is a tmpfs remounted read-only.
TEST(AccessFault, DirectoryWhereNothingCanBeCreated) {
  MORVELAN_NATIVE_ONLY("directory permissions and mounts");
  struct Case {
    const char* label;
    bool old_list;
    const char* message;
    const char* where;
  };
  const Case cases[] = {
      // dir.tmp cannot be created: the listing itself fails.
      {"no earlier dir.tmp", false, "Path/File access error", "0001:0004"},
      // An earlier list that cannot be removed must not be read back as this one.
      {"an earlier dir.tmp that cannot be removed", true, "Path/File access error", "0001:0004"},
  };
  const bool root = ::geteuid() == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    std::unique_ptr<TmpfsMount> fs;
    if (root) {
      fs = std::make_unique<TmpfsMount>(dir, "ro", "size=64k,mode=0755");
      if (!fs->mounted()) GTEST_SKIP() << fs->why_not();
    } else {
      dir.make_dir("ro");
    }
    dir.write("ro/prog.bas", "10 REM\r\n");
    dir.write("ro/prog.k7", kOldImage);
    if (c.old_list) dir.write("ro/dir.tmp", "old.bas\r\n");
    if (root) {
      if (!fs->remount_read_only()) GTEST_SKIP() << "cannot remount the tmpfs read-only";
    } else {
      dir.set_mode("ro", 0555);
    }
    const Names before = dir.entries_of("ro");
    RunOptions options;
    options.subdir = "ro";
    const PipeRun run = run_piped(dir, "prog.bas\n", options);
    EXPECT_EQ(run.out, failed_after_answer(c.message, c.where));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(dir.entries_of("ro"), before);
    EXPECT_EQ(dir.read("ro/prog.k7"), kOldImage);
    if (c.old_list) {
      EXPECT_EQ(dir.read("ro/dir.tmp"), "old.bas\r\n");
    }
    if (!root) dir.set_mode("ro", 0755);
  }
}

// The program holds standard input and output, a pipe to wake the question, dir.tmp, the
// input and the temporary image. Every limit either lets the run convert the file or ends it
// with a report; the limit one below the first that works fails at creating the image.
TEST(AccessFault, TooFewFileHandles) {
  MORVELAN_NATIVE_ONLY("a limit on open files");
  const Bytes text = "10 REM\r\n";
  const auto report = [](const std::string& where) {
    return failed_after_answer("Too many files", where);
  };
  int works = -1;
  // Below 4 the dynamic loader itself cannot open the libraries.
  for (int limit = 4; limit <= 16 && works < 0; ++limit) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " open files");
    Workdir dir;
    dir.write("prog.bas", text);
    dir.write("prog.k7", kOldImage);
    RunOptions options;
    options.open_files_limit = limit;
    const PipeRun run = run_piped(dir, "prog.bas\n", options);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.temp_files(), Names{});
    EXPECT_EQ(dir.read("prog.bas"), text);
    if (run.status == ExitStatus::code(0) && dir.read("prog.k7") != kOldImage) {
      works = limit;
      EXPECT_EQ(run.out, transcript_start() + "\r\n");
      EXPECT_TRUE(SameBytes(dir.read("prog.k7"), k7_image_of_text("prog", "bas", text)));
      continue;
    }
    EXPECT_EQ(run.status, ExitStatus::code(1)) << "a run that converted nothing ended normally";
    EXPECT_EQ(dir.read("prog.k7"), kOldImage);
    const bool reported = run.out == report("0001:0004") || run.out == report("0001:0005") ||
                          run.out == report("0001:0006") || run.out == report("0002:0002") ||
                          run.out == report("0002:0004");
    EXPECT_TRUE(reported) << "no \"Too many files\" report:\n" << run.out;
    // dir.tmp stays after a failure: whole once the listing is done, and otherwise as far as
    // it got (a listing that fails has created it before reading the directory).
    if (dir.exists("dir.tmp")) {
      const Bytes listing = dir.read("dir.tmp");
      const bool listed = run.out.find("0002:000") != Bytes::npos;
      EXPECT_EQ(listing, listed ? listing_bytes({"prog.bas"})
                                : listing_bytes({"prog.bas"}).substr(0, listing.size()));
    }
  }
  ASSERT_GT(works, 4) << "no limit made the run fail at all, or none let it work";
  Workdir dir;
  dir.write("prog.bas", text);
  dir.write("prog.k7", kOldImage);
  RunOptions options;
  options.open_files_limit = works - 1;
  const PipeRun run = run_piped(dir, "prog.bas\n", options);
  EXPECT_EQ(run.out, report("0002:0004")) << "at most " << works - 1 << " open files";
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(dir.read("prog.k7"), kOldImage);
  EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"prog.bas"}));
  EXPECT_EQ(dir.temp_files(), Names{});
}

TEST(AccessFault, DirTmpThatIsADirectoryCannotBeCreated) {
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  dir.make_dir("dir.tmp");
  expect_failure(run_piped(dir, "prog.bas\n"), "Path/File access error", "0001:0004");
  EXPECT_EQ(dir.entries(), (Names{"dir.tmp", "prog.bas"}));
  EXPECT_FALSE(dir.is_regular("dir.tmp")) << "dir.tmp is still the directory it was";
}

}  // namespace
}  // namespace morvelan_test
