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

#include <cstddef>
#include <functional>
#include <thread>

namespace morvelan::platform::posix {

void install_signal_handlers();

// Starts a thread that takes none of the signals but the faults it makes itself (SIGBUS,
// SIGSEGV, SIGFPE, SIGILL): they stay the main thread's, whose handler knows what to clean
// up. Throws std::system_error when no thread can be had.
std::thread start_thread_without_signals(std::function<void()> body);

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

// The one window of an input file mapped for reading at a time. Should the file be cut
// short while it is mapped, the system raises SIGBUS at the first byte past the cut; the
// handler then maps zeros over the rest of the window and notes it, so that the reading
// goes on and the reader learns it from end_window_guard. A SIGBUS anywhere else is the
// program's own fault, and ends the process as the system ends it. False when a window is
// already guarded or the handler cannot be had.
[[nodiscard]] bool guard_window(const void* begin, std::size_t size);
// Ends the guard; false when the file was cut short inside the window.
[[nodiscard]] bool end_window_guard();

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
