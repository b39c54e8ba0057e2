// -o onto what is not a regular file, as a black box: a character device or a FIFO that
// exists is written into as standard output is (never replaced by a file); a terminal, a
// socket, a directory and another user's pipe are refused; a FIFO that no one reads is an
// error at once. Into a stream, a FILE missing sends nothing.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

PipeRun run(const Workdir& dir, std::vector<std::string> args) {
  return run_piped(dir, "", with_args(std::move(args)));
}

const Bytes kHello = "10 PRINT \"HELLO\"\r\n20 END\r\n";
const Bytes kOther = "10 CLS\n20 PRINT 1\n";
const char kTerminal[] = "morvelan: refusing to write a tape to a terminal\n";
const char kHint[] = "Try 'morvelan --help' for more information.\n";

bool is_char_device(const std::string& path) {
  struct stat entry {};
  return ::stat(path.c_str(), &entry) == 0 && S_ISCHR(entry.st_mode);
}

bool is_fifo(const std::string& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISFIFO(entry.st_mode);
}

// A FIFO's reader, open before the program starts (so that it has a reader), that takes
// every byte while the program writes (more than the pipe holds) until `finish`.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { take(); }) {}
  ~FifoReader() { finish(); }
  bool opened() const { return fd_ >= 0; }
  // Once the program has ended: the bytes it sent.
  const Bytes& finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return got_;
  }

 private:
  void take() {
    char buffer[4096];
    while (fd_ >= 0) {
      const bool last = done_;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        got_.append(buffer, static_cast<std::size_t>(n));
      } else if (last) {
        break;
      } else {
        ::usleep(1000);
      }
    }
  }

  int fd_;
  Bytes got_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(StreamOutput, DevicesAndPipesAreWrittenInto) {
  MORVELAN_NATIVE_ONLY("devices and FIFOs");
  const Bytes tape = k7_image_of_text("A", "BAS", kHello) + k7_image_of_text("B", "BAS", kOther);
  for (const bool wav : {false, true}) {
    SCOPED_TRACE(wav ? "sound" : "tape");
    const std::vector<std::string> before =
        wav ? std::vector<std::string>{"--wav"} : std::vector<std::string>{};
    const auto args = [&](const std::string& output) {
      std::vector<std::string> all = before;
      all.insert(all.end(), {"-o", output, "A.BAS", "B.BAS"});
      return all;
    };
    Workdir dir;
    dir.write("A.BAS", kHello);
    dir.write("B.BAS", kOther);
    // A null device, directly and through a link. As root, one made here: a fault that
    // replaced it by a file would not take the system's /dev/null with it (as another user,
    // the system's cannot be replaced anyway).
    std::string device = "/dev/null";
    if (::geteuid() == 0) {
      ASSERT_EQ(::mknod(dir.at("dev").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
      device = dir.at("dev");
    }
    dir.symlink(device, "null");
    for (const std::string& output : {device, std::string("null")}) {
      SCOPED_TRACE(output);
      const PipeRun r = run(dir, args(output));
      EXPECT_EQ(r.status, ExitStatus::code(0)) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(is_char_device(device));
    }
    EXPECT_TRUE(dir.is_symlink("null"));
    // A FIFO with a reader gets the very bytes of the tape, and stays a FIFO.
    ASSERT_EQ(::mkfifo(dir.at("fifo").c_str(), 0600), 0);
    FifoReader reader(dir.at("fifo"));
    ASSERT_TRUE(reader.opened());
    PipeRun r = run(dir, args("fifo"));
    const Bytes got = reader.finish();
    EXPECT_EQ(r.status, ExitStatus::code(0)) << r.err;
    if (!wav) {
      EXPECT_TRUE(SameBytes(got, tape));
    } else {
      EXPECT_EQ(got.substr(0, 4), "RIFF");
    }
    EXPECT_TRUE(is_fifo(dir.at("fifo")));
    // Without a reader: an error at once, never a wait.
    r = run(dir, args("fifo"));
    EXPECT_EQ(r.status, ExitStatus::code(1));
    EXPECT_EQ(r.err, "morvelan: fifo: a pipe that no process reads: nothing written\n");
    EXPECT_TRUE(is_fifo(dir.at("fifo")));
    EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
  }
}

TEST(StreamOutput, WhatIsNoPlaceForATapeIsRefused) {
  MORVELAN_NATIVE_ONLY("sockets and FIFOs");
  Workdir dir;
  dir.write("A.BAS", kHello);
  dir.make_dir("sub");
  // A socket bound to a name in the directory.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir.at("sock");
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* output;
    const char* err;
  };
  std::vector<Case> cases = {
      {"sub", "morvelan: sub: Is a directory\n"},
      {"sock", "morvelan: sock: a socket: no tape is written into one\n"},
  };
  // Another user's FIFO, where one can be given away (root).
  ASSERT_EQ(::mkfifo(dir.at("theirs").c_str(), 0666), 0);
  if (::chown(dir.at("theirs").c_str(), 65534, 65534) == 0 && ::geteuid() != 65534) {
    cases.push_back({"theirs",
                     "morvelan: theirs: a device or pipe of another user: not written "
                     "into\n"});
  } else {
    skipped_case("another user's FIFO", "chown needs root");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    for (const bool wav : {false, true}) {
      std::vector<std::string> args = {"-o", c.output, "A.BAS"};
      if (wav) args.insert(args.begin(), "--wav");
      const PipeRun r = run(dir, args);
      EXPECT_EQ(r.status, ExitStatus::code(1));
      EXPECT_EQ(r.err, c.err);
    }
  }
  ::close(sock);
  EXPECT_TRUE(is_fifo(dir.at("theirs")));
  EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
}

// Into a stream, every FILE is looked at before the first byte: one missing sends nothing.
// A fault found later (a line the machine would reject) still ends the stream, status 1.
TEST(StreamOutput, AMissingFileSendsNothing) {
  Workdir dir;
  dir.write("A.BAS", kHello);
  dir.write("BAD.BAS", "10 PRINT\nPRINT\n");
  dir.make_dir("sub");
  PipeRun r = run(dir, {"-o", "-", "A.BAS", "A.BAS", "MISSING.BAS", "sub"});
  EXPECT_EQ(r.status, ExitStatus::code(1));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, printed_lines("morvelan: MISSING.BAS: " + no_such_file_text() +
                                 "\n"
                                 "morvelan: sub: " +
                                 is_a_directory_text() + "\n"));
  r = run(dir, {"-o", "-", "A.BAS", "BAD.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(1));
  EXPECT_TRUE(SameBytes(r.out.substr(0, k7_image_of_text("A", "BAS", kHello).size()),
                        k7_image_of_text("A", "BAS", kHello)));
  EXPECT_EQ(r.err, printed_lines("morvelan: BAD.BAS:2: line without a line number\n"));
  r = run(dir, {"--wav", "-o", "-", "A.BAS", "MISSING.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(1));
  EXPECT_EQ(r.out, "");
}

// A tape is refused on a terminal, as standard output or by its name, before any FILE is
// read; status 2.
TEST(StreamOutput, ATerminalIsRefused) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  Workdir dir;
  dir.write("A.BAS", kHello);
  // The terminal by a name: a link here, so that a fault could only ever replace the link.
  dir.symlink("/dev/tty", "tty");
  const std::vector<std::vector<std::string>> runs = {
      {"-o", "-", "A.BAS"},
      {"--wav", "-o", "-", "A.BAS"},
      {"-o", "tty", "A.BAS"},
      {"-o", "-", "MISSING.BAS"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    PtyProcess pty(dir, with_args(args));
    EXPECT_EQ(pty.finish(), ExitStatus::code(2));
    EXPECT_EQ(pty.out(), Bytes(kTerminal) + kHint);
  }
  EXPECT_EQ(dir.images(), std::vector<std::string>{});
}

}  // namespace
}  // namespace morvelan_test
