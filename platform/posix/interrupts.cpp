#include "platform/posix/interrupts.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/system_files.h"
#include "platform/temp_files.h"

namespace morvelan::platform::posix {
namespace {

volatile sig_atomic_t terminal_saved = 0;
int terminal_fd = -1;
termios terminal_settings;

volatile sig_atomic_t question_waiting = 0;
volatile sig_atomic_t interrupted = 0;
int wake_pipe[2] = {-1, -1};

// Every signal that another process (or a limit) may send and whose default action ends
// the process. The program's own faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) are left alone: after one of them nothing can be trusted, not even the tables.
const int kNamedSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// The named signals and the real-time ones, whose default action ends the process too.
const sigset_t& terminating_signals() {
  static const sigset_t set = [] {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signo : kNamedSignals) sigaddset(&signals, signo);
#ifdef SIGRTMIN
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaddset(&signals, signo);
#endif
    return signals;
  }();
  return set;
}

// Set while the table of temporary files and its file change together (on the main thread,
// the only one that takes these signals). A plain flag that the handler reads, instead of
// blocking the signals: no system call for each image. A signal that comes meanwhile is kept
// and takes effect when the change is done.
volatile sig_atomic_t handler_excluded = 0;
volatile sig_atomic_t deferred_signal = 0;

// Removes every live temporary file, gives the terminal back and ends as the signal itself
// would have: with the default action, re-raised. In the handler the signal is blocked, so it
// takes effect as soon as the handler returns; elsewhere at once.
void end_by_signal(int signo) {
  temp_files::remove_all_live();
  restore_terminal();
  signal(signo, SIG_DFL);
  raise(signo);
}

void on_signal(int signo, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  // A write to a pipe that nobody reads raises SIGPIPE in the writer itself: the write then
  // fails, and that failure is reported like any other. Only a SIGPIPE sent from outside
  // ends the run.
  if (signo == SIGPIPE && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) {
    errno = saved_errno;
    return;
  }
  if (signo == SIGINT && question_waiting) {
    interrupted = 1;
    const char byte = 1;
    // The pipe is non-blocking: when it is already full the reader is awake anyway.
    [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
    return;
  }
  // The table of temporary files is changing with its file: the run ends once it is done.
  if (handler_excluded) {
    deferred_signal = signo;
    errno = saved_errno;
    return;
  }
  end_by_signal(signo);
  errno = saved_errno;
}

}  // namespace

void install_signal_handlers() {
  // A file size limit makes a write fail with EFBIG ("Disk full") instead of killing the
  // process.
  signal(SIGXFSZ, SIG_IGN);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_signal;
  action.sa_mask = terminating_signals();
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a blocking read returns EINTR
  // One call a signal, the previous action read back from it. A signal ignored by whoever
  // started us stays ignored (nohup, background jobs): its action is put back, with the
  // signals blocked meanwhile so that none of them reaches the handler in between (setting
  // SIG_IGN again drops one that came).
  sigset_t before;
  sigprocmask(SIG_BLOCK, &terminating_signals(), &before);
  for (int signo = 1; signo < NSIG; ++signo) {
    if (sigismember(&terminating_signals(), signo) != 1) continue;
    struct sigaction previous;
    if (sigaction(signo, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      sigaction(signo, &previous, nullptr);
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

SignalBlock::SignalBlock() {
  sigprocmask(SIG_BLOCK, &posix::terminating_signals(), &previous_);
}

SignalBlock::~SignalBlock() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void remember_terminal(int fd, const termios& settings) {
  terminal_fd = fd;
  terminal_settings = settings;
  terminal_saved = 1;
}

void forget_terminal() {
  terminal_saved = 0;
}

void restore_terminal() {
  if (terminal_saved) tcsetattr(terminal_fd, TCSANOW, &terminal_settings);
}

// The wake pipe, made for the first question: a run that asks nothing needs none.
static void open_wake_pipe() {
  if (wake_pipe[0] >= 0 || pipe(wake_pipe) != 0) return;
  for (int fd : wake_pipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

void begin_question() {
  open_wake_pipe();
  interrupted = 0;
  question_waiting = 1;
}

void end_question() {
  question_waiting = 0;
}

bool interrupt_pending() {
  return interrupted != 0;
}

int wake_fd() {
  return wake_pipe[0];
}

}  // namespace morvelan::platform::posix

namespace morvelan::platform {

void system::exclude_interrupt_handler() {
  posix::handler_excluded = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void system::admit_interrupt_handler() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  posix::handler_excluded = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A signal that comes from here on is the handler's own.
  if (const int signo = posix::deferred_signal; signo != 0) posix::end_by_signal(signo);
}

}  // namespace morvelan::platform
