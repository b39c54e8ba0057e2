// One run of the program in a child process, seen from the test: what it printed, whether it
// still runs, how it ended. A transport (pipes: PipeProcess, a pseudo-terminal: PtyProcess)
// carries its input and output. Every wait has a deadline, the run's timeout, after which
// the program is killed, so that a hung program fails its test instead of hanging the suite.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "harness/bytes.h"
#include "harness/descriptors.h"
#include "harness/exit_status.h"
#include "harness/run_options.h"

namespace morvelan_test {

class Process {
 public:
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Sends a signal (a test failure under a wrapper, which would take it instead).
  void kill(int sig);
  bool running();
  // Pumps the output until `done` holds, the program has ended and its output is all in,
  // or the timeout (never past the run's) runs out; says whether `done` holds.
  bool wait_until(const std::function<bool()>& done, Millis timeout = Millis(5000));

  // What the program wrote to its stdout (on a terminal: to the terminal).
  const Bytes& out() const { return out_; }
  // Whether it holds open an image being written: a temporary file in `dir` (an absolute
  // path) that has no name yet. (A named one is seen in the directory.)
  bool holds_unnamed_file(const std::string& dir) const;

 protected:
  explicit Process(const RunOptions& options);
  // Kills a program still running and waits for it.
  virtual ~Process();

  // Starts the child; `in_child` puts its standard descriptors in place, then it execs.
  void start(const std::function<void()>& in_child);
  // Moves what has come from the program into out_ (and err_), waiting up to `wait_ms`
  // for something to come, then reaps the program if it has ended.
  virtual void pump(int wait_ms) = 0;
  // Whether nothing more can come: ended, and its output all read.
  virtual bool drained() const { return reaped_; }
  // Reaps the program if it has ended; says whether it has.
  bool reap();
  // Waits for the end of the program, calling `each_turn` between pumps of `tick_ms`; past
  // the run's deadline kills it and fails the test.
  ExitStatus wait_for_end(const std::function<void()>& each_turn, int tick_ms);
  // The run could not start: the failure is reported, and nothing will be waited for.
  void failed_to_start(const char* what);

  pid_t pid_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  Clock::time_point deadline_;
  Bytes out_;
};

}  // namespace morvelan_test
