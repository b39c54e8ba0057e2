// The program with stdin a pipe and stdout, stderr captured separately.
#pragma once

#include "harness/process.h"
#include "harness/workdir.h"

namespace morvelan_test {

class PipeProcess : public Process {
 public:
  PipeProcess(const Workdir& dir, const RunOptions& options = {});
  ~PipeProcess() override;

  // Queues bytes for stdin; they are written while the other calls wait.
  void send(const Bytes& bytes);
  // Closes stdin once everything queued has been written.
  void close_input();
  bool wait_for_output(const Bytes& needle, Millis timeout = Millis(5000));
  // Waits for the end of the program (killing it when the run's timeout has passed), then
  // for the end of its output.
  ExitStatus finish();

  const Bytes& err() const { return err_; }

 private:
  void pump(int wait_ms) override;
  bool drained() const override { return reaped_ && out_fd_ < 0 && err_fd_ < 0; }

  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  Bytes pending_;
  bool close_when_sent_ = false;
  Bytes err_;
};

struct PipeRun {
  Bytes out, err;
  ExitStatus status;
};

// Feeds `input` then closes stdin, and collects everything until the program ends.
PipeRun run_piped(const Workdir& dir, const Bytes& input, const RunOptions& options = {});

}  // namespace morvelan_test
