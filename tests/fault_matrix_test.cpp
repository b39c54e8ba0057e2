// Runs that meet a fault or an interruption: a full disk, signals while an image is written
// and while the question waits, files and directories that cannot be used, too few file
// handles, a dir.tmp or an image name that is a link, and answers made to attack. Each case
// checks the report, the exit status and the disk afterwards: an earlier image
// byte-identical, no partial image, no temporary file, the inputs unchanged, dir.tmp kept
// or deleted as the end requires, nothing changed outside the work directory, and the
// terminal's settings restored where a terminal was used.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

using Names = std::vector<std::string>;

const Bytes kOldImage =
    "an earlier image of the same name, which a failed run must leave as it was\r\n";

Bytes failed_after_answer(const std::string& message, const std::string& where) {
  return transcript_start() + "\r\n" + failure_report(message, where);
}

Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Text of whole CR LF lines, at least `size` bytes.
Bytes listing_text(std::size_t size) {
  const Bytes line = "10 PRINT \"A LINE OF A LONG LISTING\"\r\n";
  Bytes text;
  text.reserve(size + line.size());
  while (text.size() < size) text += line;
  return text;
}

// What identifies a file's contents for a file too large to compare: its size and the time
// it was last written.
struct Stamp {
  off_t size = -1;
  long long mtime_ns = -1;
  bool operator==(const Stamp& other) const {
    return size == other.size && mtime_ns == other.mtime_ns;
  }
};
Stamp stamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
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

// About 170 MiB of CR LF lines: a conversion of it lasts long enough to be interrupted. It
// is written once per test program and hard-linked into the work directories.
constexpr std::size_t kLargeLines = 4u << 20;
const Bytes kLargeLine = "10 PRINT \"A LINE OF A VERY LONG LISTING\"\r\n";

const std::string& large_text() {
  static Workdir store;
  static const std::string path = [] {
    Bytes chunk;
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

void link_large_text(const Workdir& dir, const std::string& name) {
  ASSERT_EQ(::link(large_text().c_str(), dir.at(name).c_str()), 0)
      << "cannot link the large text: " << std::strerror(errno);
}

// The image that the large text becomes: its size, its first blocks and its end block, as
// the reference builder makes them (the whole image is too large to hold twice).
void expect_large_image(const std::string& path, const std::string& base) {
  const std::size_t content = kLargeLines * (kLargeLine.size() - 1);
  const std::size_t blocks = (content + 253) / 254;
  const Bytes empty = k7_image(base, "bas", "");
  const Bytes end_block = k7_block(0xFF, "");
  const std::size_t block_overhead = k7_block(0x01, "").size();
  EXPECT_EQ(stamp(path).size, static_cast<off_t>(empty.size() + content + block_overhead * blocks));
  Bytes head_content;
  while (head_content.size() < 254 * 4)
    head_content += kLargeLine.substr(0, kLargeLine.size() - 2) + "\r";
  head_content.resize(254 * 4);
  Bytes head = k7_image(base, "bas", head_content);
  head.resize(head.size() - end_block.size());
  EXPECT_TRUE(SameBytes(read_range(path, 0, head.size()), head));
  EXPECT_TRUE(SameBytes(
      read_range(path, stamp(path).size - static_cast<off_t>(end_block.size()), end_block.size()),
      end_block));
}

// A tmpfs mounted on a new directory of the work directory for one test, unmounted when the
// object goes (the images on it are read by castool first).
class TmpfsMount {
 public:
  TmpfsMount(Workdir& dir, const std::string& name, const std::string& options) : dir_(dir) {
    path_ = dir.at(name);
    dir.make_dir(name);
    if (::geteuid() != 0) {
      why_not_ = "mounting a file system needs root";
    } else if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~TmpfsMount() {
    if (!mounted_) return;
    ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT, nullptr);
    dir_.check_images();
    if (::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  bool remount_read_only() {
    return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  unsigned long long free_blocks() const {
    struct statvfs st;
    return ::statvfs(path_.c_str(), &st) == 0 ? st.f_bfree : 0;
  }

 private:
  Workdir& dir_;
  std::string path_;
  bool mounted_ = false;
  std::string why_not_;
};

// ---- A full disk ----------------------------------------------------------------------------

// b.bas fails, with its earlier image b.k7 beside it; a.bas, when there is one, is converted
// before it; c.bas, listed after it, is never reached.
struct DiskFullCase {
  const char* label;
  std::size_t first_size;  // a.bas, or none when 0
  std::size_t size;        // b.bas
  long long limit;         // RLIMIT_FSIZE
  const char* where;
};

TEST(DiskFull, FileSizeLimitStopsTheRunAndLeavesTheEarlierImage) {
  MORVELAN_NATIVE_ONLY("a file size limit");
  const DiskFullCase cases[] = {
      {"a limit below the listing: dir.tmp cannot be written", 0, 100, 3, "0001:0004"},
      {"a limit inside the header block of a long image", 0, 4 << 20, 21, "0003:0001"},
      {"a limit some thousand blocks into the image", 0, 4 << 20, 1300000, "0003:0001"},
      {"an earlier file converted, the next one fails", 1000, 4 << 20, 1 << 20, "0003:0001"},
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
    dir.write("b.k7", kOldImage);
    RunOptions options;
    options.file_size_limit = c.limit;
    const PipeRun run = run_piped(dir, "?.bas\n", options);
    EXPECT_EQ(run.out, failed_after_answer("Disk full", c.where));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(dir.read("b.k7"), kOldImage);
    EXPECT_EQ(dir.temp_files(), Names{});
    EXPECT_EQ(dir.read("b.bas"), text);
    Names left = inputs;
    left.push_back("b.k7");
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

// ---- Signals --------------------------------------------------------------------------------

struct SignalCase {
  const char* label;
  bool terminal;
  int sig;
};

// big.bas (the large text) is being converted when the signal comes; its earlier image and
// z.bas, listed after it, must stay as they are.
TEST(Interruption, SignalWhileAnImageIsWrittenLeavesTheEarlierImage) {
  MORVELAN_NATIVE_ONLY("signals and a pseudo-terminal");
  const SignalCase cases[] = {
      {"hangup, through a pipe", false, SIGHUP},
      {"interrupt, on a terminal", true, SIGINT},
      {"terminate, on a terminal", true, SIGTERM},
      {"hangup, on a terminal", true, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    link_large_text(dir, "big.bas");
    const Stamp input = stamp(dir.at("big.bas"));
    dir.write("big.k7", kOldImage);
    dir.write("z.bas", "10 REM NEVER REACHED\r\n");
    RunOptions options;
    options.timeout = Millis(20000);
    const auto writing = [&] { return !dir.temp_files().empty(); };
    ExitStatus status;
    if (c.terminal) {
      PtyProcess pty(dir, options);
      ASSERT_TRUE(pty.wait_for(prompt())) << pty.out();
      pty.send("*.bas\r");
      ASSERT_TRUE(pty.wait_until(writing, Millis(10000))) << "no temporary image: " << pty.out();
      pty.kill(c.sig);
      status = pty.finish();
      EXPECT_EQ(pty.out(), transcript_start() + "*.bas\r\n");
      EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
    } else {
      PipeProcess process(dir, options);
      process.send("*.bas\n");
      process.close_input();
      ASSERT_TRUE(process.wait_until(writing, Millis(10000)))
          << "no temporary image: " << process.out();
      process.kill(c.sig);
      status = process.finish();
      EXPECT_EQ(process.out(), transcript_start() + "\r\n");
      EXPECT_EQ(process.err(), "");
    }
    EXPECT_EQ(status, ExitStatus::signal(c.sig));
    EXPECT_EQ(dir.temp_files(), Names{});
    EXPECT_EQ(dir.read("big.k7"), kOldImage);
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"big.bas", "z.bas"}));
    EXPECT_EQ(dir.entries(), (Names{"big.bas", "big.k7", "dir.tmp", "z.bas"}));
    EXPECT_TRUE(stamp(dir.at("big.bas")) == input) << "the input was written to";
  }
}

TEST(Interruption, SignalWhileTheQuestionWaits) {
  MORVELAN_NATIVE_ONLY("signals and a pseudo-terminal");
  const SignalCase cases[] = {
      {"hangup, through a pipe: killed", false, SIGHUP},
      {"interrupt, on a terminal: Break and a key wait", true, SIGINT},
      {"hangup, on a terminal: killed", true, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write("prog.bas", "10 REM\r\n");
    const bool is_break = c.sig == SIGINT;
    if (c.terminal) {
      PtyProcess pty(dir);
      ASSERT_TRUE(pty.wait_for(prompt())) << pty.out();
      pty.send("ab");
      ASSERT_TRUE(pty.wait_for("ab", transcript_start().size())) << pty.out();
      pty.kill(c.sig);
      if (is_break) {
        ASSERT_TRUE(pty.wait_for(Bytes("*Break*") + kHitAnyKey, transcript_start().size()))
            << pty.out();
        EXPECT_EQ(pty.finish_pressing("k"), ExitStatus::code(0));
        EXPECT_EQ(pty.out(), transcript_start() + "ab*Break*" + kHitAnyKey + "\r\n");
      } else {
        EXPECT_EQ(pty.finish(), ExitStatus::signal(c.sig));
        EXPECT_EQ(pty.out(), transcript_start() + "ab");
      }
      EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
    } else {
      PipeProcess process(dir);
      ASSERT_TRUE(process.wait_for_output(prompt())) << process.out();
      process.kill(c.sig);
      EXPECT_EQ(process.finish(), ExitStatus::signal(c.sig));
      EXPECT_EQ(process.out(), transcript_start());
      EXPECT_EQ(process.err(), "");
    }
    EXPECT_EQ(dir.entries(), Names{"prog.bas"});
  }
}

// ---- Files that cannot be used ----------------------------------------------------------------

// prog.bas is listed first and fails; z.bas, listed after it, is never reached.
struct AccessCase {
  const char* label;
  bool posix_only;
  std::function<void(Workdir&)>
      make;  // makes prog.bas, and prog.k7 where it is not the earlier image
  const char* message;
  const char* where;
  std::function<void(Workdir&)> check;  // what must be as it was
};

TEST(AccessFault, InputOrImageThatCannotBeUsedStopsTheRun) {
  const AccessCase cases[] = {
      {"the image's name is taken by a directory", false,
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
      {"the input is a FIFO: refused without waiting for a writer", true,
       [](Workdir& dir) {
         ASSERT_EQ(::mkfifo(dir.at("prog.bas").c_str(), 0644), 0);
         dir.write("prog.k7", kOldImage);
       },
       "Path/File access error", "0002:0002",
       [](Workdir& dir) { EXPECT_EQ(dir.read("prog.k7"), kOldImage); }},
      {"the input is a link to an endless device", true,
       [](Workdir& dir) {
         dir.symlink("/dev/zero", "prog.bas");
         dir.write("prog.k7", kOldImage);
       },
       "Path/File access error", "0002:0002",
       [](Workdir& dir) { EXPECT_EQ(dir.read("prog.k7"), kOldImage); }},
      {"the input is a link to a directory", true,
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.posix_only && !native_program()) continue;
    Workdir dir;
    c.make(dir);
    dir.write("z.bas", "10 REM NEVER REACHED\r\n");
    const Names before = dir.entries();
    RunOptions options;
    options.timeout = Millis(4000);
    const PipeRun run = run_piped(dir, "*.bas\n", options);
    EXPECT_EQ(run.out, failed_after_answer(c.message, c.where));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    Names after = before;
    after.push_back("dir.tmp");
    EXPECT_EQ(dir.entries(), sorted(after));
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"prog.bas", "z.bas"}));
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
  ASSERT_TRUE(process.wait_until([&] { return !dir.temp_files().empty(); }, Millis(10000)))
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
      // Nothing can be listed into dir.tmp, so none is found.
      {"no earlier dir.tmp", false, "File not found", "0001:0005"},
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

// ---- dir.tmp and the image's name before the run ------------------------------------------------

// The work directory is "work"; "outside" beside it holds what links lead to.
struct LinkCase {
  const char* label;
  std::function<void(Workdir&)> make;
};

void make_outside(Workdir& top) {
  top.make_dir("work");
  top.make_dir("outside");
  top.write("outside/file.txt", "OUTSIDE FILE\r\n");
  top.write("outside/read-only.txt", "READ-ONLY FILE\r\n", 0444);
  top.make_dir("outside/dir");
  top.write("outside/dir/keep.txt", "KEEP\r\n");
}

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
      if (!normal_end) top.write("work/z.bas", "");
      c.make(top);
      RunOptions options;
      options.subdir = "work";
      const PipeRun run = run_piped(top, "*.bas\n", options);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(SameBytes(top.read("work/prog.k7"), k7_image_of_text("prog", "bas", text)));
      if (normal_end) {
        EXPECT_EQ(run.out, transcript_start() + "\r\n");
        EXPECT_EQ(run.status, ExitStatus::code(0));
        EXPECT_EQ(top.entries_of("work"), (Names{"prog.bas", "prog.k7"}));
      } else {
        EXPECT_EQ(run.out, transcript_start() + "\r\n" + not_found());
        EXPECT_EQ(run.status, ExitStatus::code(1));
        EXPECT_EQ(top.entries_of("work"), (Names{"dir.tmp", "prog.bas", "prog.k7", "z.bas"}));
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
    EXPECT_EQ(top.mode("work/prog.k7"), 0644u) << "a new file's mode, not the target's";
    EXPECT_TRUE(SameBytes(top.read("work/prog.k7"), k7_image_of_text("prog", "bas", text)));
    EXPECT_EQ(top.entries_of("work"), (Names{"prog.bas", "prog.k7"}));
    expect_outside_unchanged(top);
  }
}

// ---- Answers made to attack ---------------------------------------------------------------

struct AttackCase {
  Bytes answer;
  Bytes after_start;  // stdout after the first question
  int exit_code;
  Names made;  // what the run leaves in the work directory besides prog.bas
};

// Names of programs that a shell started for the answer would run: each one, found first in
// the program's PATH, writes a line to the log.
const char* const kTrapped[] = {"sh",    "bash", "dash", "ksh",    "zsh",  "touch", "id",
                                "cat",   "ls",   "dir",  "rm",     "cp",   "mv",    "find",
                                "xargs", "env",  "echo", "printf", "true", "false", "kill"};

TEST(HostileAnswer, NothingRunsAndNothingOutsideChanges) {
  // The work directory "work" has "sibling" and "trap" beside it. Every answer tries to
  // create "pwned" somewhere: in the work directory, beside it, or in /tmp.
  const std::string tmp_marker = "/tmp/morvelan-pwned-" + std::to_string(::getpid());
  const Bytes ok = "\r\n";
  const Bytes redo = "\r\n" + Bytes(kRedo) + prompt() + "\r\n";
  const Bytes illegal = "\r\n" + failure_report("Illegal function call", "0001:0003");
  const Bytes metachars = ";|&$()<>`'\\!#~{}[]^%*?=+@";
  Bytes many;
  while (many.size() < 300) many += metachars;
  std::vector<AttackCase> cases = {
      {"$(touch pwned)", ok, 0, {}},
      {"`touch pwned`", ok, 0, {}},
      {";touch pwned", ok, 0, {}},
      {"|touch pwned", ok, 0, {}},
      {"&&touch pwned", ok, 0, {}},
      {"||touch pwned", ok, 0, {}},
      {"&touch pwned", ok, 0, {}},
      {">pwned", ok, 0, {}},
      {">>pwned", ok, 0, {}},
      {"<pwned", ok, 0, {}},
      {"2>pwned", ok, 0, {}},
      {"prog.bas>pwned", ok, 0, {}},
      {"*;touch pwned", ok, 0, {}},
      {"prog.bas|touch ../pwned", ok, 0, {}},
      {"$(touch " + tmp_marker + ")", ok, 0, {}},
      {"`touch " + tmp_marker + "`", ok, 0, {}},
      {";touch " + tmp_marker, ok, 0, {}},
      {"(touch pwned)", ok, 0, {}},
      {"{touch,pwned}", redo, 0, {}},
      {"$HOME${IFS}~!!#%COMSPEC%^pwned", ok, 0, {}},
      {"\\;touch pwned", ok, 0, {}},
      // Control characters and bytes above 0x7F.
      {"\x01;touch pwned", ok, 0, {}},
      {"prog.bas\x1b[2J;touch pwned", ok, 0, {}},
      {"\x7f$(touch pwned)", ok, 0, {}},
      {Bytes("\x00;touch pwned", 13), ok, 0, {}},
      {"\x1a|touch pwned", ok, 0, {}},
      {"\t;touch pwned", ok, 0, {}},
      {"\xff$(touch pwned)", ok, 0, {}},
      {"\xe9\xe8`touch pwned`", ok, 0, {}},
      {"\x80\x9b;touch pwned", ok, 0, {}},
      // Quotes left open.
      {"\"$(touch pwned)", ok, 0, {}},
      {"'$(touch pwned)", ok, 0, {}},
      {"\"a b;touch pwned", ok, 0, {}},
      {"\"prog.bas\";touch pwned", redo, 0, {}},
      {"\"prog.bas", ok, 0, {"prog.k7"}},
      {"\"", ok, 0, {"dir.k7", "prog.k7"}},  // an empty answer lists everything
      // Long answers of metacharacters.
      {many.substr(0, 109), ok, 0, {}},
      {many.substr(0, 110), illegal, 1, {}},
      {many.substr(0, 255), illegal, 1, {}},
      {many.substr(0, 300), illegal, 1, {}},
      // Patterns reaching out of the work directory list names that are then looked for in it.
      {"../sibling/*.bas", "\r\n" + not_found(), 1, {"dir.tmp"}},
      {"..\\sibling\\*.bas", "\r\n" + not_found(), 1, {"dir.tmp"}},
      {"../*", ok, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answer));
    Workdir top;
    top.make_dir("work");
    top.make_dir("sibling");
    top.make_dir("trap");
    top.write("work/prog.bas", "10 REM\r\n");
    top.write("sibling/keep.bas", "10 REM KEEP\r\n");
    const std::string log = top.at("trap/log");
    RunOptions options;
    options.subdir = "work";
    if (native_program()) {
      // A wrapper may run some of these names itself: the trap is set for the program alone.
      for (const char* name : kTrapped)
        top.write(std::string("trap/") + name, "#!/bin/sh\necho \"$0 $*\" >> '" + log + "'\n",
                  0755);
      options.path_front = top.at("trap");
    }
    const Names trap = top.entries_of("trap");
    const PipeRun run = run_piped(top, c.answer + "\nnothing.bas\n", options);
    EXPECT_EQ(run.out, transcript_start() + c.after_start);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(c.exit_code));
    Names work = c.made;
    work.push_back("prog.bas");
    EXPECT_EQ(top.entries_of("work"), sorted(work));
    EXPECT_EQ(top.entries(), (Names{"sibling", "trap", "work"}));
    EXPECT_EQ(top.entries_of("sibling"), Names{"keep.bas"});
    EXPECT_EQ(top.read("sibling/keep.bas"), "10 REM KEEP\r\n");
    EXPECT_EQ(top.entries_of("trap"), trap) << "a command was run";
    EXPECT_NE(::access(tmp_marker.c_str(), F_OK), 0) << tmp_marker << " was made";
    ::unlink(tmp_marker.c_str());
    if (top.exists("work/dir.tmp")) {
      EXPECT_EQ(top.read("work/dir.tmp"), listing_bytes({"keep.bas"}));
    }
  }
}

// ---- The independent reader ---------------------------------------------------------------

TEST(IndependentReader, AcceptsTheReferenceImageAndRejectsBrokenOnes) {
  // The check that every test applies to the images the program writes must be able to fail.
  if (!castool_available())
    GTEST_SKIP() << "castool is not installed: nothing reads the images independently";
  Workdir dir;
  const Bytes good = k7_image_of_text("prog", "bas", listing_text(600));
  dir.write("prog.k7", good);
  EXPECT_TRUE(ReadableByCastool(dir.at("prog.k7"))) << "the reference image is refused";
  struct Case {
    const char* label;
    std::string name;
    Bytes image;
  };
  const Case cases[] = {
      {"cut in a data block", "prog.k7", good.substr(0, good.size() / 2)},
      {"bytes after the end block", "prog.k7", good + "\x01\x01\x3C"},
      {"two images in one", "prog.k7", good + good},
      {"a header naming another file", "other.k7", good},
      {"not a BASIC program", "prog.k7",
       k7_block(0x00, Bytes("PROG    BAS\x02\x00\x00", 14)) + good.substr(35)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dir.write(c.name, c.image);
    EXPECT_FALSE(ReadableByCastool(dir.at(c.name)));
  }
}

}  // namespace
}  // namespace morvelan_test
