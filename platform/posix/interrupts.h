// What the POSIX platform does when a signal arrives whose default action would end the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1 and the others; not the
// program's own faults).
//
// While the question waits, SIGINT is the Break key: the handler only records it and wakes
// the line reader. At any other moment, and for the other signals always, the handler
// removes the live temporary files, restores the terminal's settings, and ends the process
// as the signal would have ended it. The table of temporary files (temp_files.cpp) and
// the terminal's settings below are kept consistent at every instant, so that the handler
// can trust them whenever it runs.
#pragma once

#include <signal.h>
#include <termios.h>

namespace morvelan::platform::posix {

void install_signal_handlers();

// Blocks the signals that the handler takes for the lifetime of the object, so that a change to the
// tables and the file operation it belongs to happen as one step.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// The terminal's settings to restore on every way out, while the program has changed them.
void remember_terminal(int fd, const termios& settings);
void forget_terminal();
void restore_terminal();

// The question. While it waits, SIGINT sets the interrupt flag and makes `wake_fd`
// readable instead of ending the process.
void begin_question();
void end_question();
bool interrupt_pending();
int wake_fd();

}  // namespace morvelan::platform::posix
