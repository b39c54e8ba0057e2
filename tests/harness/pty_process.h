// The program with a pseudo-terminal on stdin, stdout and stderr. The terminal starts in
// the usual cooked mode, with output post-processing off so that the bytes arrive exactly
// as written. The test keeps the terminal's slave side open so that its settings can be
// read after the program has ended.
#pragma once

#include <termios.h>

#include <cstddef>

#include "harness/process.h"
#include "harness/workdir.h"

namespace morvelan_test {

class PtyProcess : public Process {
 public:
  PtyProcess(const Workdir& dir, const RunOptions& options = {});
  ~PtyProcess() override;

  // Waits until `needle` appears in the output at or after `from`.
  bool wait_for(const Bytes& needle, std::size_t from = 0, Millis timeout = Millis(5000));
  // Types `keys` (all of them, unless the run's deadline passes first).
  void send(const Bytes& keys);
  // Pumps the output for `duration` (or until the program ends).
  void pump_for(Millis duration);
  // Waits for the end of the program (killing it when the run's timeout has passed).
  ExitStatus finish();
  // Sends `key` every `interval` until the program ends.
  ExitStatus finish_pressing(const Bytes& key, Millis interval = Millis(200));

  // The terminal's settings as the program found them, and as they are now.
  const termios& settings_before() const { return before_; }
  termios settings_now() const;

 private:
  void pump(int wait_ms) override;

  int master_ = -1, slave_ = -1;
  termios before_{};
};

// Compares the settings that matter for a restored terminal.
::testing::AssertionResult SameTerminalSettings(const termios& before, const termios& after);

}  // namespace morvelan_test
