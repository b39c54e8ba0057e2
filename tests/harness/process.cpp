/*
 * Runs one child from fork to reaping and keeps its status. Waiting is a loop around the
 * transport's pump, which gathers output and reaps the child, so a test sees progress only while
 * it waits or asks whether the program runs. Once reaped_ is set, the pid is neither signalled nor
 * waited for again, since the system may give it to another process.
 */
#include "harness/process.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "harness/program_under_test.h"
#include "tests/support/unnamed_files.h"

namespace morvelan_test {

Process::Process(const RunOptions& options) : deadline_(Clock::now() + options.timeout) {}

Process::~Process() {
  // Without a successful fork pid_ is not positive, and kill with -1 would signal every process it
  // may reach.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void Process::start(const std::function<void()>& in_child) {
  pid_ = ::fork();
  if (pid_ == 0) {
    in_child();
    ::_exit(127);  // in_child execs; this is never reached
  }
  if (pid_ < 0) failed_to_start("fork");
}

void Process::failed_to_start(const char* what) {
  ADD_FAILURE() << what << ": " << std::strerror(errno);
  // Counts as ended so that the waiting loops stop; status_ keeps its initial timed_out.
  reaped_ = true;
}

bool Process::reap() {
  if (!reaped_ && pid_ > 0) {
    int wstatus = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs, which leaves the state as it was.
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = ExitStatus::from_wait(wstatus);
    }
  }
  return reaped_;
}

void Process::kill(int sig) {
  if (!native_program()) ADD_FAILURE() << "a signal would reach the wrapper: the test must skip";
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

bool Process::holds_unnamed_file(const std::string& dir) const {
  return pid_ > 0 && !reaped_ && morvelan::platform::test_files::holds_unnamed_file(pid_, dir);
}

bool Process::running() {
  pump(0);
  return !reaped_;
}

bool Process::wait_until(const std::function<bool()>& done, Millis timeout) {
  const auto until = std::min(Clock::now() + timeout, deadline_);
  for (;;) {
    if (done()) return true;
    if (drained() || Clock::now() >= until) {
      // A last pump takes in what came since the check, so output arriving right at the limit
      // still counts.
      pump(0);
      return done();
    }
    // Short turns, because `done` may watch something that wakes no descriptor, such as a file in
    // a directory.
    pump(std::min(2, remaining_ms(until)));
  }
}

ExitStatus Process::wait_for_end(const std::function<void()>& each_turn, int tick_ms) {
  while (!reaped_) {
    if (Clock::now() >= deadline_) {
      // Killed so that the test fails instead of hanging.
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
      status_ = ExitStatus{};
      ADD_FAILURE() << "the program did not end in time; output so far:\n" << out_;
      break;
    }
    if (each_turn) each_turn();
    pump(std::min(tick_ms, remaining_ms(deadline_)));
  }
  return status_;
}

}  // namespace morvelan_test
