// write_listing on POSIX: the listing of "dir /b PATTERN>FILE", carried out in a fresh
// directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/listing.h"
#include "platform/posix/errors.h"
#include "tests/support/test_files.h"

namespace morvelan::platform {
namespace {

using test_files::entries;
using test_files::read_file;
using test_files::remove_tree;
using test_files::write_file;

// TMPDIR counts only when it is an absolute path. The fixture changes the current directory and
// some tests make a second temporary directory afterwards, so a relative base would by then name
// another place. An unset or empty TMPDIR falls back to /tmp.
std::string temp_base() {
  const char* base = getenv("TMPDIR");
  return base != nullptr && base[0] == '/' ? base : "/tmp";
}

bool exists(const std::string& path) {
  // lstat looks at the name itself, so a link that points nowhere still counts as existing.
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// How many descriptors the process holds open: it grows when one is left open.
int open_descriptors() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    // F_GETFD changes nothing and fails for a number that is not open, so probing leaves the count
    // as it was. Numbers from 1024 up are not looked at.
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

std::string read_all(InputFile& file) {
  std::string bytes;
  std::uint8_t buffer[4096];
  for (;;) {
    std::size_t got = 0;
    // A failed read gives a text without CR LF, which cannot equal a listing, so the caller's
    // comparison fails instead of passing on partial bytes.
    if (file.read(buffer, sizeof buffer, got) != Fault::none) return "<read failed>";
    if (got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer), got);
  }
}

// The listing; the list it hands back must hold what the file holds.
Fault listing(std::string_view pattern, const std::string& list_file) {
  InputFile list;
  const Fault fault = write_listing(pattern, list_file, list);
  // After a fault there may be no list to read, so the two are compared on success only.
  if (fault == Fault::none) {
    EXPECT_EQ(read_all(list), read_file(list_file)) << "the list handed back is not the file";
  }
  return fault;
}

// Gives each test a fresh directory as the current one, so that relative names, the list file
// included, land there. The current directory belongs to the whole process, so these tests cannot
// run side by side in threads.
class ListingTest : public testing::Test {
 protected:
  void SetUp() override {
    // The old directory is held by descriptor and not by name, and fchdir goes back to it. It
    // stays open for the whole test, so it is in both counts when descriptors are compared.
    previous_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(previous_, 0);
    root_ = make_temp_dir();
    ASSERT_FALSE(root_.empty());
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }

  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when this may still be -1.
    if (previous_ >= 0) {
      // The process leaves the test directory before it is removed. EXPECT and not ASSERT, so that
      // the removal below still happens when this fails.
      EXPECT_EQ(fchdir(previous_), 0);
      close(previous_);
    }
    for (const std::string& dir : made_) remove_tree(dir);
  }

  std::string make_temp_dir() {
    std::string path = temp_base() + "/morvelan-listing-XXXXXX";
    // mkdtemp writes the chosen name over the six X's in the string's own buffer; the length does
    // not change. A path is recorded in made_ only once its directory exists.
    if (mkdtemp(&path[0]) == nullptr) return "";
    made_.push_back(path);
    return path;
  }

  // Creates empty files, in the order given.
  void touch(const std::vector<std::string>& names) {
    for (const std::string& name : names) write_file(name, "");
  }

  // ASSERT returns from this helper only: the test is marked as failed but goes on with its next
  // line.
  void make_dir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

  int previous_ = -1;
  std::string root_;
  std::vector<std::string> made_;
};

// The two spellings of alpha.bas are equal once case is folded, and the upper-case one must come
// first. A directory is listed like a file, while the dot name, x.basic and the bare PROG stay
// out.
TEST_F(ListingTest, ListsMatchingEntriesInFoldedOrderWithCrLf) {
  touch({"zeta.bas", "beta.txt", "Alpha.BAS", "prog.bas", "PROG", "alpha.bas", "10.bas",
         ".hidden.bas", "x.basic"});
  make_dir("dirs.bas");
  ASSERT_EQ(listing("*.bas", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"),
            "10.bas\r\nAlpha.BAS\r\nalpha.bas\r\ndirs.bas\r\nprog.bas\r\nzeta.bas\r\n");
}

// Names with a control character are left out: "c\nd" written as it stands would read back as two
// lines.
TEST_F(ListingTest, EmptyPatternListsEveryVisibleEntryAndTheTargetItself) {
  touch({"b", ".dot", "A", "c\nd", "e\x01", "F G"});
  make_dir("sub");
  ASSERT_EQ(listing("", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), "A\r\nb\r\ndir.tmp\r\nF G\r\nsub\r\n");
}

TEST_F(ListingTest, TargetIsCreatedBeforeTheDirectoryIsRead) {
  touch({"other.tmp", "keep.bas"});
  ASSERT_EQ(listing("*.TMP", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), "dir.tmp\r\nother.tmp\r\n");
  // The second run removes the first list and creates it anew before reading the directory, so
  // dir.tmp appears once.
  ASSERT_EQ(listing("*.*", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), "dir.tmp\r\nkeep.bas\r\nother.tmp\r\n");
}

TEST_F(ListingTest, DotStarAlsoListsTheNameWithoutExtension) {
  touch({"PROGRAM.BAS", "prog.txt", "PROG.BAS", "PROG", "PRO"});
  ASSERT_EQ(listing("PROG.*", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), "PROG\r\nPROG.BAS\r\nprog.txt\r\n");
}

// The system returns "." and ".." among the entries and ".*" would fit both, so they have to be
// left out on their own account.
TEST_F(ListingTest, DotNamesOnlyForADotPatternAndNeverDotOrDotDot) {
  touch({".profile", "visible", ".a"});
  ASSERT_EQ(listing(".*", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), ".a\r\n.profile\r\n");
}

TEST_F(ListingTest, ExistingTargetIsReplacedNotAppendedTo) {
  // The old list has 1013 bytes and the new one 9, so overwriting without truncation would leave a
  // visible tail.
  write_file("dir.tmp", std::string(1000, 'x') + "\r\nstale.bas\r\n");
  touch({"new.bas"});
  ASSERT_EQ(listing("*.bas", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), "new.bas\r\n");
}

TEST_F(ListingTest, TargetThatIsALinkIsReplacedAndNeverWrittenThrough) {
  const std::string outside = make_temp_dir();
  ASSERT_FALSE(outside.empty());
  write_file(outside + "/keep", "outside bytes\n");
  ASSERT_EQ(symlink((outside + "/keep").c_str(), "dir.tmp"), 0);
  touch({"a.bas"});

  ASSERT_EQ(listing("*.bas", "dir.tmp"), Fault::none);

  EXPECT_EQ(read_file(outside + "/keep"), "outside bytes\n");
  EXPECT_EQ(entries(outside), std::vector<std::string>{"keep"});
  struct stat info;
  ASSERT_EQ(lstat("dir.tmp", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(read_file("dir.tmp"), "a.bas\r\n");
}

// Opening such a link with O_CREAT but without O_EXCL would create the file it points to. Here the
// unlink takes away the link itself, and the open makes a regular file in its place.
TEST_F(ListingTest, TargetThatIsADanglingLinkCreatesNothingWhereItPoints) {
  const std::string outside = make_temp_dir();
  ASSERT_FALSE(outside.empty());
  ASSERT_EQ(symlink((outside + "/created").c_str(), "dir.tmp"), 0);
  touch({"a.bas"});

  ASSERT_EQ(listing("*.bas", "dir.tmp"), Fault::none);

  EXPECT_TRUE(entries(outside).empty());
  struct stat info;
  ASSERT_EQ(lstat("dir.tmp", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(read_file("dir.tmp"), "a.bas\r\n");
}

TEST_F(ListingTest, DirectoryPartListsThatDirectoryWithoutThePrefix) {
  make_dir("sub");
  make_dir("sub/deeper");
  touch({"top.bas", "sub/c.txt", "sub/b.bas", "sub/A.BAS", "sub/.h.bas", "sub/deeper/z.bas"});
  struct Case {
    const char* pattern;
    const char* listing;
  };
  // Both separators split, also when mixed, and a pattern that ends in one has an empty name part,
  // which lists every visible entry. The ".." in the middle is resolved by the system when the
  // directory is opened.
  const Case cases[] = {
      {"sub/*.bas", "A.BAS\r\nb.bas\r\n"},
      {"sub\\*.bas", "A.BAS\r\nb.bas\r\n"},
      {"sub/", "A.BAS\r\nb.bas\r\nc.txt\r\ndeeper\r\n"},
      {"sub\\", "A.BAS\r\nb.bas\r\nc.txt\r\ndeeper\r\n"},
      {"sub\\deeper/*", "z.bas\r\n"},
      {"sub/deeper\\..\\*.bas", "A.BAS\r\nb.bas\r\n"},
      {"./*.bas", "top.bas\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    ASSERT_EQ(listing(c.pattern, "dir.tmp"), Fault::none);
    EXPECT_EQ(read_file("dir.tmp"), c.listing);
  }
  // The directory part belongs to the pattern alone: the list is created in the current directory,
  // so "sub/" does not list it.
  EXPECT_FALSE(exists("sub/dir.tmp"));
}

TEST_F(ListingTest, NothingToListGivesAnEmptyTarget) {
  touch({"a.bas", "plain"});
  const char* const cases[] = {
      "*.xyz", "nosuch/*.bas", "nosuch\\",
      "plain/*",  // a file where a directory should be
  };
  for (const char* pattern : cases) {
    SCOPED_TRACE(pattern);
    // Stale bytes are put back for each pattern, so an empty file afterwards proves that the list
    // was replaced, even where the directory could not be opened.
    write_file("dir.tmp", "stale\r\n");
    ASSERT_EQ(listing(pattern, "dir.tmp"), Fault::none);
    EXPECT_TRUE(exists("dir.tmp"));
    EXPECT_EQ(read_file("dir.tmp"), "");
  }
}

TEST_F(ListingTest, ShellSyntaxInThePatternRunsNothing) {
  touch({"a.bas", "x", "in"});
  const char* const patterns[] = {
      "x>pwned",      "a;touch evil",          "a&&touch evil",
      "a|touch evil", "$(touch evil)",         "`touch evil`",
      "<in",          "a\ntouch evil",         "'a' \"b\"",
      "x 2>evil",     "${IFS}touch${IFS}evil",
  };
  // Includes dir.tmp, which the first listing creates and the later ones replace. A shell that ran
  // one of the patterns could show itself by a further name, such as evil or pwned.
  const std::vector<std::string> before = {"a.bas", "dir.tmp", "in", "x"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    ASSERT_EQ(listing(pattern, "dir.tmp"), Fault::none);
    EXPECT_EQ(entries("."), before);
    EXPECT_EQ(read_file("dir.tmp"), "");
    EXPECT_EQ(read_file("in"), "");
  }
}

TEST_F(ListingTest, ShellCharactersInANameAreMatchedLiterally) {
  touch({"a;b.bas", "x>pwned", "a", "b.bas", "$v"});
  ASSERT_EQ(listing("a;*", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), "a;b.bas\r\n");
  ASSERT_EQ(listing("x>pwned", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), "x>pwned\r\n");
  ASSERT_EQ(listing("$?", "dir.tmp"), Fault::none);
  EXPECT_EQ(read_file("dir.tmp"), "$v\r\n");
}

TEST_F(ListingTest, ListFileNameTheSystemWouldCutShortTouchesNothing) {
  write_file("dir", "old\r\n");
  touch({"a.bas"});
  for (const std::string& list_file :
       {std::string("dir\0tmp", 7), std::string(), std::string(1, '\0')}) {
    SCOPED_TRACE(testing::PrintToString(list_file));
    EXPECT_EQ(listing("*.bas", list_file), Fault::illegal_function_call);
    EXPECT_EQ(entries("."), (std::vector<std::string>{"a.bas", "dir"}));
    EXPECT_EQ(read_file("dir"), "old\r\n");
  }
}

TEST_F(ListingTest, TargetThatCannotBeReplacedIsAFaultAndLeftAlone) {
  make_dir("list");
  touch({"list/inside", "a.bas"});
  // Whatever stands under the name would otherwise be read back as the list.
  EXPECT_EQ(listing("*.bas", "list"), Fault::path_file_access_error);
  EXPECT_EQ(entries("list"), std::vector<std::string>{"inside"});

  // No way to create it is a fault of the listing too.
  EXPECT_EQ(listing("*.bas", "nosuch/dir.tmp"), Fault::file_not_found);
  EXPECT_FALSE(exists("nosuch"));
  EXPECT_EQ(entries("."), (std::vector<std::string>{"a.bas", "list"}));
}

// Whatever is put under the name once the listing is done (a link to a list of someone
// else's, another file), the list handed back is the one this listing wrote.
TEST_F(ListingTest, ListHandedBackIsTheFileWrittenNotTheName) {
  touch({"mine.bas"});
  write_file("theirs", "VICTIM.bas\r\n");
  struct Case {
    const char* label;
    int (*plant)();
  };
  const Case cases[] = {
      {"a hard link", [] { return unlink("dir.tmp") == 0 ? link("theirs", "dir.tmp") : -1; }},
      {"a symbolic link",
       [] { return unlink("dir.tmp") == 0 ? symlink("theirs", "dir.tmp") : -1; }},
      {"a rename", [] { return rename("theirs", "dir.tmp"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The rename uses up "theirs", so a case placed after it needs a new one. The link cases leave
    // it in place, since the next listing unlinks only the name dir.tmp.
    if (!exists("theirs")) write_file("theirs", "VICTIM.bas\r\n");
    InputFile list;
    // Called directly and not through listing(), which would read the list before the name is
    // given to another file.
    ASSERT_EQ(write_listing("*.bas", "dir.tmp", list), Fault::none);
    ASSERT_EQ(c.plant(), 0);
    EXPECT_EQ(read_all(list), "mine.bas\r\n");
  }
}

// A list file that cannot be created for any reason is a fault: nothing else is read back.
TEST_F(ListingTest, ListInADirectoryThatRefusesItIsAFault) {
  if (geteuid() == 0) GTEST_SKIP() << "root creates files in a read-only directory";
  touch({"a.bas"});
  ASSERT_EQ(chmod(".", 0555), 0);
  EXPECT_EQ(listing("*.bas", "dir.tmp"), Fault::path_file_access_error);
  // The mode goes back before TearDown, which could not remove a.bas from a read-only directory.
  // The check above is an EXPECT so that this line is reached even when it fails.
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_FALSE(exists("dir.tmp"));
}

// Runs in one directory take turns: a second turn waits until the first is given back,
// also when the process that held it is killed; a wait of more than a second is said once.
TEST_F(ListingTest, TurnsInOneDirectoryWaitForEachOther) {
  struct Case {
    const char* label;
    bool killed;
    useconds_t held;  // after the turn is taken, before the holder ends
    int said;         // calls of the long wait's callback
  };
  // The callback is due after one second of waiting: 0.3 s stays below it, and 1.5 s passes it
  // with half a second to spare for a slow start.
  const Case cases[] = {
      {"the holder ends soon", false, 300'000, 0},
      {"the holder ends after more than a second", false, 1'500'000, 1},
      {"the holder is killed", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      DirectoryTurn turn;
      if (turn.take() != Fault::none) _exit(1);
      [[maybe_unused]] ssize_t ignored = write(ready[1], "r", 1);
      if (c.killed) pause();
      usleep(c.held);
      ignored = write(done[1], "d", 1);
      // _exit runs no destructors, so the holder's lock file stays behind and the lock goes with
      // the process. The waiting turn takes that file over and removes it when it ends.
      _exit(0);
    }
    // With its own write ends closed, the parent reads end of file if the holder fails before it
    // is ready, and does not wait forever.
    close(ready[1]);
    close(done[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    if (c.killed) kill(holder, SIGKILL);
    {
      int said = 0;
      // Lives in this inner block, so the turn is given back before the next case forks its
      // holder.
      DirectoryTurn turn;
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_EQ(turn.take([&said] { ++said; }), Fault::none);
      EXPECT_EQ(said, c.said);
      if (!c.killed) {
        pollfd finished = {done[0], POLLIN, 0};
        // A timeout of zero: the byte that the holder writes before it ends must already be in the
        // pipe when the turn is granted.
        EXPECT_EQ(poll(&finished, 1, 0), 1) << "the turn came before the holder's end";
      } else {
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1))
            << "a dead holder was waited on";
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    close(ready[0]);
    close(done[0]);
  }
  EXPECT_EQ(entries("."), std::vector<std::string>{}) << "a turn leaves no file";
}

TEST_F(ListingTest, EveryPathClosesWhatItOpened) {
  touch({"a.bas"});
  make_dir("list");
  touch({"list/inside"});
  struct Case {
    const char* pattern;
    std::string list_file;
  };
  const Case cases[] = {
      {"*.bas", "dir.tmp"}, {"", "dir.tmp"},         {"nosuch/*", "dir.tmp"},
      {"*.bas", "list"},    {"*.bas", "no/dir.tmp"}, {"*.bas", std::string("dir\0tmp", 7)},
  };
  // Taken after the fixture and the files are set up. Each count in the loop comes after listing()
  // has returned, when its InputFile is gone too.
  const int before = open_descriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list_file);
    (void)listing(c.pattern, c.list_file);
    EXPECT_EQ(open_descriptors(), before);
  }
}

TEST_F(ListingTest, FailedWriteIsReportedNotTakenForACompleteList) {
  // Names enough for a listing well past the limit set below.
  for (int i = 0; i < 200; ++i) touch({"name-" + std::to_string(1000 + i) + ".bas"});
  // The limit on file size is for the whole process and cannot be raised again by a user,
  // so the listing runs in a child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process at the limit; ignored, it lets the write fail with
    // EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    // The fault travels as the exit status, which keeps eight bits; 100 is taken by the setrlimit
    // failure and must not be a fault's number.
    _exit(static_cast<int>(listing("*.bas", "dir.tmp")));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_NE(WEXITSTATUS(status), 100) << "setrlimit failed";
  const auto fault = static_cast<Fault>(WEXITSTATUS(status));
  EXPECT_NE(fault, Fault::none);
  EXPECT_EQ(fault, posix::fault_from_errno(EFBIG));
  // What did get out stops at the limit.
  EXPECT_EQ(read_file("dir.tmp").size(), 100u);
}

TEST_F(ListingTest, ListsTwentyThousandEntriesCompletelyAndInOrder) {
  constexpr int kCount = 20000;
  char name[16];
  // Created in a scrambled order, half of them in lower case.
  for (int i = 0; i < kCount; ++i) {
    // 7919 shares no factor with 20000, so each number comes up exactly once: i = 1, 2, 3 give
    // 7919, 15838, 3757. Odd numbers get 'F', even ones 'f', so sorting by plain bytes would put
    // all the odd ones first.
    const int n = static_cast<int>((static_cast<long>(i) * 7919) % kCount);
    snprintf(name, sizeof name, "%c%05d.bas", n % 2 == 0 ? 'f' : 'F', n);
    touch({name});
  }
  ASSERT_EQ(listing("", "dir.tmp"), Fault::none);
  // dir.tmp sorts ahead of the names in f. The whole list has 9 + 20000 * 12 = 240009 bytes, so
  // write_names fills its 64 KiB buffer three times before the last write.
  std::string expected = "dir.tmp\r\n";
  for (int n = 0; n < kCount; ++n) {
    snprintf(name, sizeof name, "%c%05d.bas", n % 2 == 0 ? 'f' : 'F', n);
    expected += name;
    expected += "\r\n";
  }
  const std::string listing = read_file("dir.tmp");
  EXPECT_EQ(listing.size(), expected.size());
  // EXPECT_TRUE on the comparison keeps a failure from printing both long texts; the sizes above
  // give the first hint.
  EXPECT_TRUE(listing == expected);
}

}  // namespace
}  // namespace morvelan::platform
