// What the program promises about other runs, other users and the files it reads: runs in
// one directory take turns, a list planted by someone else is never read, images are never
// readable by more users than their inputs, inputs are only read and only up to their
// length at opening, and a closed standard handle is never taken by a file of the run.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

constexpr uid_t kOtherUser = 65534;

// The program running in `dir`, found through /proc; -1 when there is none.
pid_t program_in(const Workdir& dir) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == ::getpid()) continue;
    const std::string base = "/proc/" + std::string(entry->d_name);
    char cwd[4096];
    const ssize_t size = ::readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (size <= 0 || std::string(cwd, static_cast<std::size_t>(size)) != dir.path()) continue;
    found = pid;
    break;
  }
  ::closedir(proc);
  return found;
}

// Whether the process holds `path` open.
bool holds_open(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool held = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[4096];
    const ssize_t size = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (size > 0 && std::string(target, static_cast<std::size_t>(size)) == path) held = true;
  }
  ::closedir(dir);
  return held;
}

// A text of `lines` BASIC lines, each different.
Bytes numbered_text(int lines, const std::string& tag) {
  Bytes text;
  for (int i = 1; i <= lines; ++i) text += std::to_string(i * 10) + " REM " + tag + "\r\n";
  return text;
}

// ---- Runs in one directory ----------------------------------------------------------------

// Two runs started together in one directory, with different answers: each converts
// exactly its own files and ends normally; neither reads or deletes the other's list.
TEST(SharedDirectory, PairsOfRunsEachConvertExactlyTheirOwnFiles) {
  MORVELAN_NATIVE_ONLY("two runs at once sharing a lock on the directory");
  Workdir dir;
  Names sources;
  Names images;
  for (const char* group : {"A", "B"}) {
    for (int i = 1; i <= 6; ++i) {
      const std::string base = group + std::to_string(i);
      dir.write(base + ".BAS", numbered_text(20 * i, base));
      sources.push_back(base + ".BAS");
      images.push_back(base + ".k7");
    }
  }
  Names after = sources;
  after.insert(after.end(), images.begin(), images.end());
  after = sorted(after);
  for (int pair = 0; pair < 50; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    for (const std::string& image : images) ::unlink(dir.at(image).c_str());
    PipeProcess a(dir);
    PipeProcess b(dir);
    a.send("A*.BAS\n");
    b.send("B*.BAS\n");
    a.close_input();
    b.close_input();
    const ExitStatus a_status = a.finish();
    const ExitStatus b_status = b.finish();
    EXPECT_EQ(a_status, ExitStatus::code(0)) << a.out();
    EXPECT_EQ(b_status, ExitStatus::code(0)) << b.out();
    EXPECT_EQ(a.out(), transcript_start() + "\r\n");
    EXPECT_EQ(b.out(), transcript_start() + "\r\n");
    EXPECT_EQ(dir.entries(), after);
    for (const std::string& source : sources) {
      const std::string base = source.substr(0, source.find('.'));
      if (!dir.exists(base + ".k7")) continue;
      EXPECT_TRUE(
          SameBytes(dir.read(base + ".k7"), k7_image_of_text(base, "BAS", dir.read(source))))
          << base;
    }
    if (HasFailure()) break;
  }
}

// Root's run in a sticky world-writable directory (like /tmp) while another user keeps
// putting a list of their own under dir.tmp (a hard link, then a symbolic link): the run
// either converts its own answer or fails at the listing with nothing converted; it never
// converts the other user's list.
TEST(SharedDirectory, ListPlantedByAnotherUserIsNeverRead) {
  MORVELAN_NATIVE_ONLY("a second user and a sticky directory");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a second user";
  Workdir dir;
  dir.set_mode(".", 01777);
  const Bytes mine = numbered_text(3, "MINE");
  dir.write("MINE.BAS", mine, 0600);
  dir.write("VICTIM.BAS", numbered_text(3, "VICTIM"), 0600);
  const Bytes earlier = "root's earlier image\r\n";
  dir.write("VICTIM.k7", earlier, 0600);
  const std::string theirs = dir.at("theirs");
  const std::string target = dir.at("dir.tmp");

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t planter = ::fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    ::close(ready[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
      ::_exit(1);
    }
    const int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, "VICTIM.BAS\r\n", 12) != 12) ::_exit(2);
    ::close(fd);
    [[maybe_unused]] const ssize_t said = ::write(ready[1], "r", 1);
    for (unsigned i = 0;; ++i) {
      // Whether it took does not matter: the name is taken again at once.
      [[maybe_unused]] const int planted = i % 2 == 0 ? ::link(theirs.c_str(), target.c_str())
                                                      : ::symlink(theirs.c_str(), target.c_str());
      ::unlink(target.c_str());  // only the planter's own: the directory is sticky
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the second user could not start";
  ::close(ready[0]);

  int converted = 0;
  int refused = 0;
  for (int run_number = 0; run_number < 40; ++run_number) {
    SCOPED_TRACE("run " + std::to_string(run_number));
    ::unlink(dir.at("MINE.k7").c_str());
    const PipeRun run = run_piped(dir, "MINE.BAS\n");
    if (run.status == ExitStatus::code(0)) {
      ++converted;
      EXPECT_EQ(run.out, transcript_start() + "\r\n");
      EXPECT_TRUE(SameBytes(dir.read("MINE.k7"), k7_image_of_text("MINE", "BAS", mine)));
    } else {
      ++refused;
      EXPECT_EQ(run.status, ExitStatus::code(1));
      EXPECT_EQ(run.out, failed_after_answer("Path/File access error", "0001:0004"));
      EXPECT_FALSE(dir.exists("MINE.k7"));
    }
    EXPECT_EQ(dir.read("VICTIM.k7"), earlier) << "the other user's list was converted";
    EXPECT_EQ(dir.temp_files(), Names{});
    if (HasFailure()) break;
  }
  ::kill(planter, SIGKILL);
  ::waitpid(planter, nullptr, 0);
  ::unlink(target.c_str());
  EXPECT_GT(converted + refused, 0);
  RecordProperty("converted", converted);
  RecordProperty("refused", refused);
}

// Another user can never make a run wait: neither by locking the directory nor by making,
// before the user's first run, the folder where the user's runs keep their turn. The run goes
// on at once and converts its file.
TEST(SharedDirectory, AnotherUserNeverStallsARun) {
  MORVELAN_NATIVE_ONLY("a second user");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a second user";
  struct Case {
    const char* label;
    bool lock_directory;  // the other user holds flock on the directory
    bool make_folder;     // the other user made the turn's folder, for everyone
  };
  const Case cases[] = {
      {"the directory locked by another user", true, false},
      {"the turn's folder made by another user", false, true},
      {"both", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.set_mode(".", 01777);
    dir.make_dir("tmp", 01777);
    dir.set_mode("tmp", 01777);
    const Bytes mine = numbered_text(3, "MINE");
    dir.write("MINE.BAS", mine);
    const std::string folder = dir.at("tmp/morvelan-" + std::to_string(::geteuid()));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
      ::close(ready[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
        ::_exit(1);
      }
      if (c.make_folder && (::mkdir(folder.c_str(), 0777) != 0 || ::chmod(folder.c_str(), 0777)))
        ::_exit(2);
      const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
      if (c.lock_directory && (fd < 0 || ::flock(fd, LOCK_EX) != 0)) ::_exit(3);
      [[maybe_unused]] const ssize_t said = ::write(ready[1], "r", 1);
      ::sleep(30);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (started) {
      RunOptions options;
      options.env = {"TMPDIR=" + dir.at("tmp")};
      options.timeout = Millis(5000);
      const auto asked = std::chrono::steady_clock::now();
      const PipeRun run = run_piped(dir, "MINE.BAS\n", options);
      EXPECT_EQ(run.status, ExitStatus::code(0)) << run.out;
      EXPECT_EQ(run.out, transcript_start() + "\r\n");
      EXPECT_TRUE(SameBytes(dir.read("MINE.k7"), k7_image_of_text("MINE", "BAS", mine)));
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
      if (c.make_folder) {
        EXPECT_EQ(dir.entries_of("tmp/morvelan-0"), Names{}) << "the other user's folder used";
      }
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ASSERT_TRUE(started) << "the second user could not start";
  }
}

// ---- Modes --------------------------------------------------------------------------------

// A new image is never readable by a class of users that cannot read its input; its owner
// keeps read and write. A replaced image keeps its mode only when it is the running user's,
// less the classes of users that cannot read the input.
TEST(ImageModes, NewImagesFollowTheInputReplacedOnesTheirOwner) {
  MORVELAN_NATIVE_ONLY("file modes");
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* label;
    mode_t input;
    mode_t earlier;       // the mode of an image already there; 0 for none
    bool earlier_theirs;  // that image belongs to another user (root only)
    mode_t image;
  };
  const Case cases[] = {
      {"a readable input", 0644, 0, false, 0644},
      {"a private input", 0600, 0, false, 0600},
      {"a read-only input", 0444, 0, false, 0644},
      {"an input the group reads", 0640, 0, false, 0640},
      {"an input no one reads (root)", 0000, 0, false, 0600},
      {"an own earlier image, a private input", 0600, 0660, false, 0600},
      {"an own earlier image 0644, a private input", 0600, 0644, false, 0600},
      {"an own earlier image, an input the group reads", 0640, 0666, false, 0660},
      {"an own earlier image, a readable input", 0644, 0664, false, 0664},
      {"an own earlier image 0755, an input the group reads", 0640, 0755, false, 0750},
      {"an earlier image of another user", 0600, 0666, true, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if ((c.input == 0 || c.earlier_theirs) && !root) continue;
    Workdir dir;
    const Bytes text = numbered_text(2, "MODE");
    dir.write("prog.bas", text, c.input);
    if (c.earlier != 0) {
      dir.write("prog.k7", "earlier", c.earlier);
      if (c.earlier_theirs) {
        ASSERT_EQ(::chown(dir.at("prog.k7").c_str(), kOtherUser, kOtherUser), 0);
      }
    }
    const PipeRun run = run_piped(dir, "prog.bas\n");
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.out;
    EXPECT_TRUE(SameBytes(dir.read("prog.k7"), k7_image_of_text("prog", "bas", text)));
    EXPECT_EQ(dir.mode("prog.k7"), c.image);
    struct stat status;
    ASSERT_EQ(::lstat(dir.at("prog.k7").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::geteuid()) << "the image belongs to the running user";
  }
}

// The same on the command line, for each kind of file it writes: a replaced file is never
// more readable than what it was made from.
TEST(ImageModes, ReplacedFilesOfTheCommandLineLoseWhatCannotReadTheInput) {
  MORVELAN_NATIVE_ONLY("file modes");
  struct Command {
    const char* label;
    std::vector<std::string> args;
    const char* output;
  };
  const Command commands[] = {
      {"an image", {"S.BAS"}, "S.k7"},
      {"a sound", {"--wav", "S.BAS"}, "S.wav"},
      {"a tape", {"-o", "T.k7", "S.BAS"}, "T.k7"},
      {"an extracted file", {"--extract", "-f", "X.k7"}, "X.BAS"},
  };
  struct Modes {
    mode_t input, earlier, replaced;
  };
  const Modes modes[] = {
      {0600, 0644, 0600}, {0640, 0666, 0660}, {0604, 0664, 0604}, {0644, 0640, 0640}};
  for (const Command& command : commands) {
    for (const Modes& m : modes) {
      char label[64];
      std::snprintf(label, sizeof label, "%s, input %04o", command.label,
                    static_cast<unsigned>(m.input));
      SCOPED_TRACE(label);
      Workdir dir;
      if (command.args[0] == "-o") dir.expect_tape(command.output);
      const Bytes text = numbered_text(2, "S");
      dir.write("S.BAS", text, m.input);
      dir.write("X.k7", k7_image_of_text("X", "BAS", text), m.input);
      dir.write(command.output, "earlier", m.earlier);
      const PipeRun run = run_piped(dir, "", with_args(command.args));
      EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
      EXPECT_NE(dir.read(command.output), "earlier");
      EXPECT_EQ(dir.mode(command.output), m.replaced);
    }
  }
}

// ---- Inputs -------------------------------------------------------------------------------

// An input that is a FIFO with a writer waiting on it: the program refuses it without
// opening it, so the writer is neither woken nor killed by SIGPIPE, and nothing is read.
TEST(Inputs, FifoWithAWaitingWriterIsLeftAlone) {
  MORVELAN_NATIVE_ONLY("a FIFO and a second process");
  Workdir dir;
  ASSERT_EQ(::mkfifo(dir.at("PIPE.BAS").c_str(), 0644), 0);
  const std::string fifo = dir.at("PIPE.BAS");
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
    if (fd < 0) ::_exit(2);
    ::_exit(::write(fd, "10 REM\r\n", 8) == 8 ? 0 : 3);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const PipeRun run = run_piped(dir, "PIPE.BAS\n");
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.out, failed_after_answer("Path/File access error", "0002:0002"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer was woken";
  // Now read what the writer has waited to write: all of it is still there.
  // Without blocking: a writer that is gone would leave the open waiting for ever.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  pollfd readable = {reader, POLLIN, 0};
  EXPECT_EQ(::poll(&readable, 1, 2000), 1);
  char bytes[16];
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 8) << "bytes were taken from the FIFO";
  ::close(reader);
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  EXPECT_EQ(dir.entries(), (Names{"PIPE.BAS", "dir.tmp"}));
}

// An input changed while it is read: the run is stopped once it holds the input open, the
// input is cut short or grown, and the run goes on. Cut short is a failure of the read with
// no image left (the earlier one intact); grown gives the image of the length at opening.
TEST(Inputs, InputChangedWhileReadIsReadUpToItsLengthAtOpening) {
  MORVELAN_NATIVE_ONLY("stopping the program while it reads");
  const Bytes earlier = "an earlier image\r\n";
  struct Case {
    const char* label;
    bool cut;
  };
  for (const Case& c : {Case{"cut short", true}, Case{"grown", false}}) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    const Bytes text = numbered_text(1 << 20, "LONG ENOUGH TO READ FOR A WHILE");
    dir.write("big.bas", text);
    dir.write("big.k7", earlier);
    RunOptions options;
    options.timeout = Millis(30000);
    PipeProcess process(dir, options);
    process.send("big.bas\n");
    process.close_input();
    const std::string input = dir.at("big.bas");
    pid_t pid = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (pid < 0) pid = program_in(dir);
      if (pid > 0 && holds_open(pid, input)) break;
    }
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(holds_open(pid, input)) << "the run ended before it could be stopped";
    if (c.cut) {
      ASSERT_EQ(::truncate(input.c_str(), 1000), 0);
    } else {
      const int fd = ::open(input.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "99 REM GROWN\r\n", 14), 14);
      ::close(fd);
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const ExitStatus status = process.finish();
    EXPECT_EQ(dir.temp_files(), Names{});
    if (c.cut) {
      EXPECT_EQ(status, ExitStatus::code(1));
      EXPECT_EQ(process.out(), failed_after_answer("Path/File access error", "0002:0005"));
      EXPECT_EQ(dir.read("big.k7"), earlier);
    } else {
      EXPECT_EQ(status, ExitStatus::code(0)) << process.out();
      EXPECT_EQ(process.out(), transcript_start() + "\r\n");
      EXPECT_TRUE(SameBytes(dir.read("big.k7"), k7_image_of_text("big", "bas", text)));
    }
  }
}

// A tape cut short while it is read: the run is held up writing its listing to a pipe that
// nobody reads yet, the tape is cut far ahead of where it reads, then the pipe is read. The
// run lists the files before the cut and fails with the reason.
TEST(Inputs, TapeCutShortWhileListedFailsTheRunWithoutEndingIt) {
  MORVELAN_NATIVE_ONLY("watching the program's open files");
  // A file of 84 bytes on a MO tape, again and again: 70 bytes of listing each.
  const Bytes one = k7_image_of_text("A", "", "10 END\r");
  ASSERT_EQ(one.size(), 84u);
  const std::size_t files = 40000;  // 3.4 MB: many reads
  const std::size_t kept = 20000;   // the cut, at the end of a file
  Bytes tape;
  for (std::size_t i = 0; i < files; ++i) tape += one;
  Workdir dir;
  dir.write("T.k7", tape);
  RunOptions options;
  options.args = {"--list", "T.k7"};
  options.timeout = Millis(30000);
  PipeProcess process(dir, options);
  const std::string path = dir.at("T.k7");
  pid_t pid = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (pid < 0) pid = program_in(dir);
    if (pid > 0 && holds_open(pid, path)) break;
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(holds_open(pid, path)) << "the tape was never opened";
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kept * one.size())), 0);
  const ExitStatus status = process.finish();
  EXPECT_EQ(status, ExitStatus::code(1));
  EXPECT_EQ(process.err(), "morvelan: T.k7: the file ended before its length\n");
  // The header line, then one sound line for each file before the cut.
  const Bytes& out = process.out();
  const std::size_t header_end = out.find('\n') + 1;
  const std::size_t line_end = out.find('\n', header_end) + 1;
  const Bytes line = out.substr(header_end, line_end - header_end);
  EXPECT_NE(line.find(" sound "), Bytes::npos) << line;
  EXPECT_EQ(out.size(), header_end + kept * line.size());
  for (std::size_t at = header_end; at + line.size() <= out.size(); at += line.size()) {
    if (out.compare(at, line.size(), line) != 0) {
      ADD_FAILURE() << "line at " << at << ": " << out.substr(at, line.size());
      break;
    }
  }
}

// ---- Standard handles ---------------------------------------------------------------------

// With no /dev/null to hold a closed standard input or output (a bare container), the
// program never puts a pipe or file of its own there: it ends with a failure instead of
// reading its own banner as the answer or writing into one of its files.
TEST(StandardHandles, ClosedHandleWithoutDevNullEndsWithAFailure) {
  MORVELAN_NATIVE_ONLY("a mount namespace");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hide /dev/null in a mount namespace";
  struct Case {
    const char* label;
    bool input_closed;
    bool output_closed;
    Bytes out;
  };
  const Case cases[] = {
      {"standard input closed", true, false,
       transcript_start() + failure_report("Path/File access error", "0001:0002")},
      {"standard output closed", false, true, ""},
      // A pipe of the program's own on both would carry its banner back in as the answer.
      {"both closed", true, true, ""},
  };
  const std::string program = program_command().file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write("prog.bas", "10 REM\r\n");
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::unshare(CLONE_NEWNS) != 0) ::_exit(125);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(125);
      if (::mount("none", "/dev", "tmpfs", 0, "size=16k") != 0) ::_exit(125);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      if (c.input_closed) ::close(0);
      if (c.output_closed) ::close(1);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::execl(program.c_str(), "morvelan", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    [[maybe_unused]] const ssize_t sent = ::write(in[1], "prog.bas\n", 9);
    ::close(in[1]);
    Bytes got;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      pollfd readable = {out[0], POLLIN, 0};
      if (::poll(&readable, 1, 100) == 1) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      if (std::chrono::steady_clock::now() > until) {
        ::kill(child, SIGKILL);
        ADD_FAILURE() << "the program did not end; it printed:\n" << got;
        break;
      }
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) {
      GTEST_SKIP() << "no mount namespace to be had here";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(got, c.out);
    EXPECT_EQ(dir.entries(), Names{"prog.bas"});
  }
}

// ---- Messages -----------------------------------------------------------------------------

// No free inode for dir.tmp is the listing's own failure, "Disk full" at 0001:0004.
TEST(Messages, NoFreeInodeForTheListIsDiskFullAtTheListing) {
  MORVELAN_NATIVE_ONLY("a file system mounted for the test");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  Workdir dir;
  dir.make_dir("fs");
  if (::mount("none", dir.at("fs").c_str(), "tmpfs", 0, "size=64k,nr_inodes=3,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  }
  // The root directory takes one inode; fill the rest.
  dir.write("fs/prog.bas", "10 REM\r\n");
  int made = 0;
  for (int i = 0; i < 8; ++i) {
    const int fd = ::open(dir.at("fs/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) break;
    ::close(fd);
    ++made;
  }
  RunOptions options;
  options.subdir = "fs";
  const PipeRun run = run_piped(dir, "prog.bas\n", options);
  EXPECT_EQ(run.out, failed_after_answer("Disk full", "0001:0004"));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_FALSE(dir.exists("fs/dir.tmp"));
  dir.check_images();
  ::umount2(dir.at("fs").c_str(), MNT_DETACH);
  EXPECT_GE(made, 1) << "the file system had no inode left for the test's own files";
}

// An image name too long for the file system: "Bad file name" at the image's creation.
TEST(Messages, ImageNameTooLongIsABadFileNameAtTheImage) {
  MORVELAN_NATIVE_ONLY("a file name of the file system's longest");
  Workdir dir;
  const std::string base(253, 'L');
  dir.write(base + ".B", "10 REM\r\n");
  const PipeRun run = run_piped(dir, "L*\n");
  EXPECT_EQ(run.out, failed_after_answer("Bad file name", "0002:0004"));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(dir.temp_files(), Names{});
}

}  // namespace
}  // namespace morvelan_test
