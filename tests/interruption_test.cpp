// Runs ended by a signal or Break: while the question waits and while an image is written,
// through a pipe and on a terminal. Each case checks the output, the exit status and the
// disk afterwards (an earlier image byte-identical, no temporary file, the input unchanged,
// dir.tmp as the listing left it), and the terminal's settings restored.
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

enum class Transport { pipe, terminal };

// The signals besides SIGINT, SIGTERM and SIGHUP whose default action ends the process: each
// is handled as SIGTERM is.
struct AddedSignal {
  const char* name;
  int sig;
};
std::vector<AddedSignal> added_signals() {
  return {
      {"SIGQUIT", SIGQUIT}, {"SIGALRM", SIGALRM},   {"SIGUSR1", SIGUSR1},
      {"SIGUSR2", SIGUSR2}, {"SIGXCPU", SIGXCPU},   {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF}, {"SIGPIPE", SIGPIPE},   {"SIGPOLL", SIGPOLL},
      {"SIGPWR", SIGPWR},   {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX},
  };
}

// SIGQUIT and SIGXCPU dump core by default: not into the test's directory.
void no_core_dumps() {
  const rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

TEST(Interruption, SignalWhileTheQuestionWaits) {
  MORVELAN_NATIVE_ONLY("signals and a pseudo-terminal");
  // On a terminal "ab" is typed first: it stays on the screen, and the answer is never used.
  no_core_dumps();
  struct Case {
    std::string label;
    Transport transport;
    int sig;
    ExitStatus status;
    Bytes after_question;  // what the program prints after the question
  };
  const Bytes hit_key = Bytes(kHitAnyKey) + "\r\n";
  std::vector<Case> cases = {
      {"interrupt, through a pipe: Break, no key to wait for", Transport::pipe, SIGINT,
       ExitStatus::code(0), "*Break*"},
      {"terminate, through a pipe: killed", Transport::pipe, SIGTERM, ExitStatus::signal(SIGTERM),
       ""},
      {"hangup, through a pipe: killed", Transport::pipe, SIGHUP, ExitStatus::signal(SIGHUP), ""},
      {"interrupt, on a terminal: Break and a key wait", Transport::terminal, SIGINT,
       ExitStatus::code(0), "ab*Break*" + hit_key},
      {"terminate, on a terminal: killed", Transport::terminal, SIGTERM,
       ExitStatus::signal(SIGTERM), "ab"},
      {"hangup, on a terminal: killed", Transport::terminal, SIGHUP, ExitStatus::signal(SIGHUP),
       "ab"},
  };
  for (const AddedSignal& added : added_signals()) {
    cases.push_back({std::string(added.name) + ", through a pipe: killed", Transport::pipe,
                     added.sig, ExitStatus::signal(added.sig), ""});
    cases.push_back({std::string(added.name) + ", on a terminal: killed", Transport::terminal,
                     added.sig, ExitStatus::signal(added.sig), "ab"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write("prog.bas", "10 REM\r\n");
    if (c.transport == Transport::terminal) {
      PtyProcess pty(dir);
      expect_question(pty, Charset::ascii);
      pty.send("ab");
      ASSERT_TRUE(pty.wait_for("ab", transcript_start(Charset::ascii).size())) << pty.out();
      pty.kill(c.sig);
      if (c.sig == SIGINT) {
        ASSERT_TRUE(
            pty.wait_for(Bytes("*Break*") + kHitAnyKey, transcript_start(Charset::ascii).size()))
            << pty.out();
        EXPECT_EQ(pty.finish_pressing("k"), c.status);
      } else {
        EXPECT_EQ(pty.finish(), c.status);
      }
      EXPECT_EQ(pty.out(), transcript_start(Charset::ascii) + c.after_question);
      EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
    } else {
      PipeProcess process(dir);
      ASSERT_TRUE(process.wait_for_output(prompt())) << process.out();
      process.kill(c.sig);
      EXPECT_EQ(process.finish(), c.status);
      EXPECT_EQ(process.out(), transcript_start() + c.after_question);
      EXPECT_EQ(process.err(), "");
    }
    EXPECT_EQ(dir.entries(), Names{"prog.bas"});
  }
}

// big.bas (the large text) is being converted when the signal comes: the temporary image
// goes, and its earlier image and z.bas, listed after it or not listed at all, stay as they
// are.
TEST(Interruption, SignalWhileAnImageIsWrittenLeavesTheEarlierImage) {
  MORVELAN_NATIVE_ONLY("signals and a pseudo-terminal");
  no_core_dumps();
  struct Case {
    std::string label;
    Transport transport;
    int sig;
    const char* answer;
    int refuse_unnamed = 0;  // errno of a refused file without a name; 0: made
  };
  std::vector<Case> cases = {
      {"hangup, through a pipe", Transport::pipe, SIGHUP, "*.bas"},
      {"terminate, through a pipe, no file without a name", Transport::pipe, SIGTERM, "big.bas",
       EOPNOTSUPP},
      {"interrupt, on a terminal, no file without a name", Transport::terminal, SIGINT, "*.bas",
       EISDIR},
      {"terminate, through a pipe", Transport::pipe, SIGTERM, "big.bas"},
      {"interrupt, through a pipe", Transport::pipe, SIGINT, "big.bas"},
      {"interrupt, on a terminal", Transport::terminal, SIGINT, "*.bas"},
      {"terminate, on a terminal", Transport::terminal, SIGTERM, "*.bas"},
      {"hangup, on a terminal", Transport::terminal, SIGHUP, "*.bas"},
  };
  for (const AddedSignal& added : added_signals()) {
    cases.push_back(
        {std::string(added.name) + ", through a pipe", Transport::pipe, added.sig, "big.bas"});
    cases.push_back(
        {std::string(added.name) + ", on a terminal", Transport::terminal, added.sig, "*.bas"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    link_large_text(dir, "big.bas");
    const Stamp input = stamp(dir.at("big.bas"));
    dir.write("big.k7", kOldImage);
    dir.write("z.bas", "10 REM NEVER REACHED\r\n");
    const Bytes answer = c.answer;
    RunOptions options;
    options.timeout = Millis(20000);
    options.refuse_unnamed_files = c.refuse_unnamed;
    // A named temporary file where files without a name are refused, which the handler of
    // the signal removes; otherwise a file without a name, which goes with the process.
    const auto writing = [&](const Process& process) {
      return !dir.temp_files().empty() ||
             (c.refuse_unnamed == 0 && process.holds_unnamed_file(dir.path()));
    };
    ExitStatus status;
    if (c.transport == Transport::terminal) {
      PtyProcess pty(dir, options);
      ASSERT_TRUE(pty.wait_for(prompt(Charset::ascii))) << pty.out();
      pty.send(answer + "\r");
      ASSERT_TRUE(pty.wait_until([&] { return writing(pty); }, Millis(10000)))
          << "no temporary image: " << pty.out();
      pty.kill(c.sig);
      status = pty.finish();
      EXPECT_EQ(pty.out(), transcript_start(Charset::ascii) + answer + "\r\n");
      EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
    } else {
      PipeProcess process(dir, options);
      process.send(answer + "\n");
      process.close_input();
      ASSERT_TRUE(process.wait_until([&] { return writing(process); }, Millis(10000)))
          << "no temporary image: " << process.out();
      process.kill(c.sig);
      status = process.finish();
      EXPECT_EQ(process.out(), transcript_start() + "\r\n");
      EXPECT_EQ(process.err(), "");
    }
    EXPECT_EQ(status, ExitStatus::signal(c.sig));
    EXPECT_EQ(dir.temp_files(), Names{});
    EXPECT_EQ(dir.read("big.k7"), kOldImage);
    EXPECT_EQ(dir.read("dir.tmp"),
              answer == "*.bas" ? listing_bytes({"big.bas", "z.bas"}) : listing_bytes({"big.bas"}));
    EXPECT_EQ(dir.entries(), (Names{"big.bas", "big.k7", "dir.tmp", "z.bas"}));
    EXPECT_TRUE(stamp(dir.at("big.bas")) == input) << "the input was written to";
  }
}

// SIGKILL cannot be caught: a file without a name goes with the process, and only where such
// files are refused does the named temporary file stay behind (the README says where).
TEST(Interruption, KilledWhileAnImageIsWrittenLeavesATemporaryFileOnlyWhereItHasAName) {
  MORVELAN_NATIVE_ONLY("signals");
  for (const int refused : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(refused == 0 ? "a file without a name" : "a named temporary file");
    Workdir dir;
    link_large_text(dir, "big.bas");
    dir.write("big.k7", kOldImage);
    RunOptions options;
    options.timeout = Millis(20000);
    options.refuse_unnamed_files = refused;
    PipeProcess process(dir, options);
    process.send("big.bas\n");
    process.close_input();
    ASSERT_TRUE(process.wait_until(
        [&] { return !dir.temp_files().empty() || process.holds_unnamed_file(dir.path()); },
        Millis(10000)))
        << "no temporary image: " << process.out();
    process.kill(SIGKILL);
    EXPECT_EQ(process.finish(), ExitStatus::signal(SIGKILL));
    EXPECT_EQ(dir.read("big.k7"), kOldImage);
    const Names left = dir.temp_files();
    if (refused == 0) {
      EXPECT_EQ(left, Names{});
    } else {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].compare(left[0].size() - 4, 4, ".tmp"), 0) << left[0];
      EXPECT_EQ(dir.entries(), (Names{left[0], "big.bas", "big.k7", "dir.tmp"}));
    }
  }
}

// A write to standard output that nobody reads raises SIGPIPE in the program itself: that is
// a failed write, not a signal sent from outside, and the run ends with status 1.
TEST(Interruption, ClosedPipeOnStandardOutputIsAFailedWriteNotASignal) {
  MORVELAN_NATIVE_ONLY("pipes and signals");
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  int out[2];
  int in[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(in), 0);
  ::close(out[0]);  // nobody reads the banner
  const ProgramCommand& program = program_command();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[1]}) ::close(fd);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);  // as a shell leaves it
    ::execl(program.file.c_str(), "morvelan", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  [[maybe_unused]] const ssize_t sent = ::write(in[1], "prog.bas\n", 9);
  ::close(in[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(dir.entries(), Names{"prog.bas"});
}

}  // namespace
}  // namespace morvelan_test
