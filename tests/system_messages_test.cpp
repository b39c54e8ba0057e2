// What the command line says when standard output is not an ordinary pipe: a reader that
// went away is the system's "Broken pipe" on every path, and an output that does not wait
// (a non-blocking pipe) is waited on, never a failure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/child_launch.h"
#include "harness/harness.h"

namespace morvelan_test {
namespace {

// A run whose standard output is `out` (a descriptor of the test's own), its standard error
// gathered; stdin is /dev/null.
struct Spawned {
  pid_t pid = -1;
  int err = -1;
};

Spawned spawn(const Workdir& dir, const std::vector<std::string>& args, int out) {
  const ChildPlan plan(dir, with_args(args));
  int err[2];
  EXPECT_EQ(::pipe(err), 0);
  Spawned spawned;
  spawned.pid = ::fork();
  if (spawned.pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err[1], 2);
    exec_child(plan);
  }
  ::close(err[1]);
  spawned.err = err[0];
  return spawned;
}

// Reads `fd` to its end, at most `limit` long.
Bytes read_all(int fd, Millis limit) {
  Bytes bytes;
  const auto until = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  while (std::chrono::steady_clock::now() < until) {
    pollfd ready = {fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The end of the run, killed when it has not come within `limit`.
ExitStatus end_of(pid_t pid, Millis limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the run did not end in time";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ExitStatus::from_wait(status);
}

Bytes listing(std::size_t size) {
  Bytes text;
  for (int line = 10; text.size() < size; line += 10)
    text += std::to_string(line) + " PRINT \"" + std::string(200, 'A') + "\"\n";
  return text;
}

TEST(OutputMessages, AReaderThatWentAwayIsABrokenPipeOnEveryPath) {
  MORVELAN_NATIVE_ONLY("a closed pipe as standard output");
  Workdir dir;
  dir.write("A.BAS", listing(2000));
  ASSERT_EQ(run_piped(dir, "", with_args({"A.BAS"})).status, ExitStatus::code(0));
  const std::vector<std::vector<std::string>> commands = {
      {"-o", "-", "A.BAS"},         {"--wav", "-o", "-", "A.BAS"},
      {"--wav", "-o", "-", "A.k7"}, {"-o", "-", "--wav", "A.k7", "A.BAS"},
      {"--list", "A.k7"},
  };
  for (const std::vector<std::string>& args : commands) {
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);  // no one will ever read
    const Spawned run = spawn(dir, args, out[1]);
    ::close(out[1]);
    const Bytes err = read_all(run.err, Millis(8000));
    ::close(run.err);
    EXPECT_EQ(end_of(run.pid, Millis(8000)), ExitStatus::code(1));
    EXPECT_EQ(err, printed_lines("morvelan: write error: Broken pipe\n"));
  }
}

// A standard output set not to wait, read slowly: the run waits for room, and all of the
// tape comes through.
TEST(OutputMessages, AStandardOutputThatDoesNotWaitIsWaitedOn) {
  MORVELAN_NATIVE_ONLY("a non-blocking pipe as standard output");
  Workdir dir;
  dir.write("A.BAS", listing(150 * 1024));
  dir.expect_tape("T.k7");
  ASSERT_EQ(run_piped(dir, "", with_args({"-o", "T.k7", "A.BAS"})).status, ExitStatus::code(0));
  const Bytes tape = dir.read("T.k7");
  for (const bool wav : {false, true}) {
    SCOPED_TRACE(wav ? "sound" : "tape");
    std::vector<std::string> args = {"-o", "-", "A.BAS"};
    if (wav) args.insert(args.begin(), "--wav");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    const Spawned run = spawn(dir, args, out[1]);
    ::close(out[1]);
    // Let the pipe fill before anything is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Bytes got = read_all(out[0], Millis(20000));
    ::close(out[0]);
    const Bytes err = read_all(run.err, Millis(2000));
    ::close(run.err);
    EXPECT_EQ(end_of(run.pid, Millis(8000)), ExitStatus::code(0));
    EXPECT_EQ(err, "");
    if (!wav) {
      EXPECT_TRUE(SameBytes(got, tape));
    } else {
      EXPECT_GT(got.size(), 10u * 1024 * 1024);
      EXPECT_EQ(got.substr(0, 4), "RIFF");
    }
  }
}

}  // namespace
}  // namespace morvelan_test
