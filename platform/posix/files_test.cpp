// The image files on POSIX: the temporary file beside the final name, and the refusal of a
// name that reaches a file the program holds open. Run in a fresh directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system_files.h"
#include "platform/temp_files.h"
#include "tests/support/test_files.h"
#include "tests/support/unnamed_files.h"

namespace morvelan::platform {
namespace {

using test_files::entries;
using test_files::read_file;
using test_files::write_file;

bool is_temp_name(const std::string& name) {
  const std::string prefix = ".morvelan-" + std::to_string(getpid()) + "-";
  return name.compare(0, prefix.size(), prefix) == 0 && name.size() > 4 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

Fault put(ImageFile& image, const std::string& bytes) {
  return image.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// An input that was never opened: its image is a new file that only its owner can read.
const InputFile no_input;

mode_t mode_of(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

// Reads to the end; the fault of the first read that fails.
// All of a file, `chunk` bytes at a time at most.
Fault read_all(InputFile& input, std::string& bytes, std::size_t chunk = 16) {
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    std::size_t got = 0;
    if (const Fault fault = input.read(buffer.data(), buffer.size(), got); fault != Fault::none) {
      return fault;
    }
    if (got == 0) return Fault::none;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
}

class ImageFileTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(previous_, 0);
    const char* base = getenv("TMPDIR");
    root_ =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/morvelan-files-XXXXXX";
    ASSERT_NE(mkdtemp(&root_[0]), nullptr);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
  }

  void TearDown() override {
    EXPECT_EQ(fchdir(previous_), 0);
    close(previous_);
    test_files::remove_tree(root_);
  }

  int previous_ = -1;
  std::string root_;
};

// Where the system refuses files without a name (a file system or a kernel without them),
// as the test makes it do: the temporary file has a name beside the final one.
class NamedTempFileTest : public ImageFileTest {
 protected:
  void SetUp() override {
    ImageFileTest::SetUp();
    if (test_files::unnamed_files_made(".")) {
      ASSERT_TRUE(test_files::refuse_unnamed_files(EOPNOTSUPP));
      ASSERT_FALSE(test_files::unnamed_files_made("."));
    }
  }
};

TEST_F(NamedTempFileTest, TemporaryFileBesideTheFinalNameUntilCommit) {
  write_file("sub/P.k7", "old image");
  {
    ImageFile image;
    ASSERT_EQ(image.create("sub/P.k7", no_input), Fault::none);
    ASSERT_EQ(put(image, "new image"), Fault::none);
    const std::vector<std::string> during = entries("sub");
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(is_temp_name(during[0])) << during[0];
    EXPECT_EQ(during[1], "P.k7");
    EXPECT_EQ(read_file("sub/P.k7"), "old image");
    EXPECT_EQ(entries("."), std::vector<std::string>{"sub"});
    ASSERT_EQ(image.commit(), Fault::none);
  }
  EXPECT_EQ(entries("sub"), std::vector<std::string>{"P.k7"});
  EXPECT_EQ(read_file("sub/P.k7"), "new image");

  // Not committed: the temporary file goes, the image stays as it was.
  {
    ImageFile image;
    ASSERT_EQ(image.create("sub/P.k7", no_input), Fault::none);
    ASSERT_EQ(put(image, "abandoned"), Fault::none);
  }
  EXPECT_EQ(entries("sub"), std::vector<std::string>{"P.k7"});
  EXPECT_EQ(read_file("sub/P.k7"), "new image");
}

TEST_F(NamedTempFileTest, InterruptionRemovesEveryLiveTemporaryFile) {
  ImageFile first;
  ImageFile second;
  ASSERT_EQ(first.create("A.k7", no_input), Fault::none);
  ASSERT_EQ(second.create("sub/B.k7", no_input), Fault::none);
  EXPECT_EQ(entries(".").size(), 2u);
  EXPECT_EQ(entries("sub").size(), 1u);
  temp_files::remove_all_live();
  EXPECT_EQ(entries("."), std::vector<std::string>{"sub"});
  EXPECT_TRUE(entries("sub").empty());
}

// A signal that comes while the table of temporary files changes with its file waits for the
// change to be done, then ends the run as it would have, the live temporary file removed.
TEST_F(NamedTempFileTest, SignalDuringATableChangeEndsTheRunOnceTheChangeIsDone) {
  EXPECT_EXIT(
      {
        start_process();
        ImageFile image;
        if (image.create("A.k7", no_input) != Fault::none) _exit(2);
        system::exclude_interrupt_handler();
        raise(SIGTERM);
        write_file("still-running", "");
        system::admit_interrupt_handler();
        _exit(3);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(entries("."), (std::vector<std::string>{"still-running", "sub"}));
}

// Where the system makes files without a name, the image has none until it is whole: the
// folder holds nothing of it meanwhile, and a failure or an abandoned image leaves nothing.
// Its name is then taken without replacing anything, unless replacing was asked; what
// stands there when the image is begun, or appears while it is written, counts alike.
TEST_F(ImageFileTest, FileWithoutANameUntilCommit) {
  if (!test_files::unnamed_files_made("sub")) GTEST_SKIP() << "no files without a name here";
  struct Case {
    const char* label;
    bool replace;
    const char* before;   // what stands under the name when the image is begun
    const char* planted;  // what appears there while it is written
    Fault committed;
    const char* after;  // the file's bytes then ("" for the link, still dangling)
  };
  const Case cases[] = {
      {"a new name", false, nullptr, nullptr, Fault::none, "new image"},
      {"a new name, replacing allowed", true, nullptr, nullptr, Fault::none, "new image"},
      {"an earlier image replaced", true, "old image", nullptr, Fault::none, "new image"},
      {"a file planted meanwhile, not replaced", false, nullptr, "planted",
       Fault::file_already_exists, "planted"},
      {"a file planted meanwhile, replaced", true, nullptr, "planted", Fault::none, "new image"},
      {"a dangling link planted meanwhile", false, nullptr, "->", Fault::file_already_exists, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test_files::remove_tree(root_ + "/sub");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    if (c.before != nullptr) write_file("sub/P.k7", c.before);
    const std::vector<std::string> before = entries("sub");
    {
      ImageFile image;
      ASSERT_EQ(image.create("sub/P.k7", no_input, c.replace), Fault::none);
      ASSERT_EQ(put(image, "new image"), Fault::none);
      EXPECT_EQ(entries("sub"), before) << "nothing named while it is written";
      if (c.planted != nullptr && std::string(c.planted) == "->") {
        ASSERT_EQ(symlink("/nonexistent/x", "sub/P.k7"), 0);
      } else if (c.planted != nullptr) {
        write_file("sub/P.k7", c.planted);
      }
      EXPECT_EQ(image.commit(), c.committed);
    }
    EXPECT_EQ(entries("sub"), std::vector<std::string>{"P.k7"});
    struct stat status;
    ASSERT_EQ(lstat("sub/P.k7", &status), 0);
    if (c.after[0] == '\0') {
      EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link is still a link";
    } else {
      EXPECT_EQ(read_file("sub/P.k7"), c.after);
    }
  }
  // Abandoned: nothing is left, the earlier image stays.
  {
    ImageFile image;
    ASSERT_EQ(image.create("sub/P.k7", no_input), Fault::none);
    ASSERT_EQ(put(image, "abandoned"), Fault::none);
  }
  EXPECT_EQ(entries("sub"), std::vector<std::string>{"P.k7"});
}

// However the system refuses a file without a name (a file system without them: EOPNOTSUPP; a
// kernel that does not know the flag: EISDIR; EINVAL), the image is written under a named
// temporary file beside, as on every other system. Each in a process of its own, which keeps
// the refusal.
TEST_F(ImageFileTest, RefusedFileWithoutANameFallsBackToANamedOne) {
  if (!test_files::unnamed_files_made("sub")) GTEST_SKIP() << "no files without a name here";
  for (const int error : {EOPNOTSUPP, EISDIR, EINVAL}) {
    SCOPED_TRACE(error);
    EXPECT_EXIT(
        {
          if (!test_files::refuse_unnamed_files(error)) _exit(2);
          {
            ImageFile image;
            if (image.create("sub/F.k7", no_input, false) != Fault::none) _exit(3);
            if (put(image, "named") != Fault::none) _exit(4);
            const std::vector<std::string> during = entries("sub");
            // Named for the process that first made a name (this test's may be a fork).
            if (during.size() != 1 || during[0].compare(0, 10, ".morvelan-") != 0) _exit(5);
            if (image.commit() != Fault::none) _exit(6);
          }
          if (entries("sub") != std::vector<std::string>{"F.k7"}) _exit(7);
          if (read_file("sub/F.k7") != "named") _exit(8);
          _exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(entries("sub"), std::vector<std::string>{"F.k7"});
    ASSERT_EQ(unlink("sub/F.k7"), 0);
  }
}

TEST_F(ImageFileTest, RefusesEveryNameOfAFileHeldOpen) {
  write_file("prog.bas", "10 A\r\n");
  ASSERT_EQ(link("prog.bas", "sub/hard.k7"), 0);
  ASSERT_EQ(symlink("../prog.bas", "sub/soft.k7"), 0);
  const std::string names[] = {
      "prog.bas",          "PROG.BAS",    "./prog.bas",  "sub/../prog.bas",
      root_ + "/prog.bas", "sub/hard.k7", "sub/soft.k7",
  };
  InputFile input;
  ASSERT_EQ(input.open_for_reading("prog.bas"), Fault::none);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ImageFile image;
    EXPECT_EQ(image.create(name, no_input), Fault::file_already_open);
  }
  EXPECT_EQ(read_file("prog.bas"), "10 A\r\n");

  // Once it is closed, the names are free again.
  input.close();
  ImageFile image;
  EXPECT_EQ(image.create("sub/hard.k7", no_input), Fault::none);
}

// The image's mode: private while it is written; then kept from the image it replaces when
// the running user owns that one, else that of a new file, never readable by a class of
// users that cannot read the input.
TEST_F(ImageFileTest, ModeIsPrivateWhileWrittenThenFollowsTheInput) {
  const mode_t old_umask = umask(022);
  struct Case {
    const char* label;
    mode_t input;
    mode_t earlier;  // the replaced image's mode, 0 for none
    mode_t image;
  };
  const Case cases[] = {
      {"a readable input", 0644, 0, 0644},
      {"a read-only input", 0444, 0, 0644},
      {"a private input", 0600, 0, 0600},
      {"an input the group reads", 0640, 0, 0640},
      {"an input only others read", 0604, 0, 0604},
      {"an input no one reads", 0000, 0, 0600},
      {"an own earlier image, a private input", 0600, 0664, 0600},
      {"an own earlier image, a readable input", 0644, 0664, 0664},
      {"an own earlier image, an input only others read", 0604, 0666, 0606},
      {"an own earlier private image", 0644, 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.input == 0 && geteuid() != 0) continue;  // only root opens it
    unlink("in.bas");
    write_file("in.bas", "10 REM\r\n");
    ASSERT_EQ(chmod("in.bas", c.input), 0);
    unlink("out.k7");
    if (c.earlier != 0) {
      write_file("out.k7", "old");
      ASSERT_EQ(chmod("out.k7", c.earlier), 0);
    }
    InputFile input;
    ASSERT_EQ(input.open_for_reading("in.bas"), Fault::none);
    ImageFile image;
    ASSERT_EQ(image.create("out.k7", input), Fault::none);
    ASSERT_EQ(put(image, "new"), Fault::none);
    for (const std::string& name : entries(".")) {
      if (is_temp_name(name)) {
        EXPECT_EQ(mode_of(name), 0600u) << "while it is written";
      }
    }
    ASSERT_EQ(image.commit(), Fault::none);
    EXPECT_EQ(mode_of("out.k7"), c.image);
    EXPECT_EQ(read_file("out.k7"), "new");
  }
  umask(old_umask);
}

// An image planted by another user under the final name gives its mode to nothing, and
// the image that replaces it belongs to the running user.
TEST_F(ImageFileTest, ImageOfAnotherUserIsTreatedAsNew) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const mode_t old_umask = umask(022);
  write_file("in.bas", "10 REM\r\n");
  ASSERT_EQ(chmod("in.bas", 0600), 0);
  write_file("out.k7", "planted");
  ASSERT_EQ(chown("out.k7", 65534, 65534), 0);
  ASSERT_EQ(chmod("out.k7", 0666), 0);
  InputFile input;
  ASSERT_EQ(input.open_for_reading("in.bas"), Fault::none);
  ImageFile image;
  ASSERT_EQ(image.create("out.k7", input), Fault::none);
  ASSERT_EQ(put(image, "mine"), Fault::none);
  ASSERT_EQ(image.commit(), Fault::none);
  struct stat status;
  ASSERT_EQ(lstat("out.k7", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_uid, 0u);
  umask(old_umask);
}

// The temporary names cannot be guessed: two images in one process get unrelated names,
// and files planted under the names an earlier scheme used are never in the way.
TEST_F(NamedTempFileTest, TemporaryNamesHoldARandomPart) {
  for (int i = 0; i < 300; ++i) {
    write_file(".morvelan-" + std::to_string(getpid()) + "-" + std::to_string(i) + ".tmp", "");
  }
  const std::vector<std::string> planted = entries(".");
  ImageFile first;
  ImageFile second;
  ASSERT_EQ(first.create("A.k7", no_input), Fault::none);
  ASSERT_EQ(second.create("B.k7", no_input), Fault::none);
  std::vector<std::string> made;
  for (const std::string& name : entries(".")) {
    if (std::find(planted.begin(), planted.end(), name) == planted.end()) made.push_back(name);
  }
  ASSERT_EQ(made.size(), 2u);
  const std::string prefix = ".morvelan-" + std::to_string(getpid()) + "-";
  for (const std::string& name : made) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(is_temp_name(name));
    const std::string random = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    EXPECT_EQ(random.size(), 16u);
    EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_NE(made[0].substr(prefix.size(), 8), made[1].substr(prefix.size(), 8));
}

// A file gives the bytes it had when it was opened: those added later are not read, and one
// cut short meanwhile fails the reading once its bytes run out.
TEST_F(ImageFileTest, InputIsReadUpToItsLengthAtOpening) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t chunk;  // of each read
  };
  const Case cases[] = {
      {"small reads", 100, 16},
      {"reads of the usual size", 2 * InputFile::kReadSize + 100, InputFile::kReadSize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text(c.size, 'a');
    write_file("grown.bas", text);
    write_file("cut.bas", text);
    InputFile grown;
    InputFile cut;
    ASSERT_EQ(grown.open_for_reading("grown.bas"), Fault::none);
    ASSERT_EQ(cut.open_for_reading("cut.bas"), Fault::none);
    write_file("grown.bas", text + "more bytes");
    ASSERT_EQ(truncate("cut.bas", 50), 0);
    std::string bytes;
    EXPECT_EQ(read_all(grown, bytes, c.chunk), Fault::none);
    EXPECT_TRUE(bytes == text);
    bytes.clear();
    EXPECT_EQ(read_all(cut, bytes, c.chunk), Fault::input_past_end_of_file);
    EXPECT_EQ(bytes, text.substr(0, 50));
  }
}

// A large file is read in chunks that together are the file, whatever its length.
TEST_F(ImageFileTest, LargeFileIsReadWholeInChunks) {
  std::string text(2 * InputFile::kReadSize + 12345, '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  write_file("big.k7", text);
  InputFile input;
  ASSERT_EQ(input.open_for_reading("big.k7"), Fault::none);
  std::string bytes;
  ASSERT_EQ(read_all(input, bytes, InputFile::kReadSize), Fault::none);
  EXPECT_TRUE(bytes == text);
}

// Only regular files are opened, and only for reading: a FIFO is never opened (its
// waiting writer is not woken), a file without read permission is refused even where
// writing is allowed.
TEST_F(ImageFileTest, InputsAreOpenedOnlyForReadingAndOnlyWhenRegular) {
  ASSERT_EQ(mkfifo("fifo.bas", 0644), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    signal(SIGPIPE, SIG_DFL);
    const int fd = open("fifo.bas", O_WRONLY);  // waits for a reader
    if (fd < 0) _exit(2);
    _exit(write(fd, "x", 1) == 1 ? 0 : 3);
  }
  usleep(100'000);
  InputFile input;
  EXPECT_EQ(input.open_for_reading("fifo.bas"), Fault::path_file_access_error);
  usleep(200'000);
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the writer was woken";
  // Let the writer go: read what it writes.
  const int reader = open("fifo.bas", O_RDONLY);
  ASSERT_GE(reader, 0);
  char byte = 0;
  EXPECT_EQ(read(reader, &byte, 1), 1);
  close(reader);
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_EQ(input.open_for_reading("sub"), Fault::path_file_access_error);
  EXPECT_EQ(input.open_for_reading("/dev/null"), Fault::path_file_access_error);
  EXPECT_EQ(input.open_for_reading("missing.bas"), Fault::file_not_found);
  if (geteuid() != 0) {
    write_file("wo.bas", "10 REM\r\n");
    ASSERT_EQ(chmod("wo.bas", 0200), 0);
    EXPECT_EQ(input.open_for_reading("wo.bas"), Fault::path_file_access_error);
  }
  // A read-only input is read; a link leads to its file.
  write_file("ro.bas", "10 REM\r\n");
  ASSERT_EQ(chmod("ro.bas", 0444), 0);
  ASSERT_EQ(symlink("ro.bas", "link.bas"), 0);
  for (const char* name : {"ro.bas", "link.bas"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(input.open_for_reading(name), Fault::none);
    std::string bytes;
    EXPECT_EQ(read_all(input, bytes), Fault::none);
    EXPECT_EQ(bytes, "10 REM\r\n");
    EXPECT_EQ(input.attributes(), 0444u);
  }
}

}  // namespace
}  // namespace morvelan::platform
