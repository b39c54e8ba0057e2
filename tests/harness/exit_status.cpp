/*
 * Turns a wait status into an exit code or a signal number, and compares and prints the result for
 * test messages.
 */
#include "harness/exit_status.h"

#include <sys/wait.h>

#include <cstring>

namespace morvelan_test {

ExitStatus ExitStatus::from_wait(int wstatus) {
  if (WIFEXITED(wstatus)) return code(WEXITSTATUS(wstatus));
  if (WIFSIGNALED(wstatus)) return signal(WTERMSIG(wstatus));
  // A status that is neither an exit nor a signal death becomes the default, timed_out.
  return ExitStatus{};
}

bool operator==(const ExitStatus& a, const ExitStatus& b) {
  // The value has no meaning after a timeout, so two timeouts are equal whatever it holds.
  return a.kind == b.kind && (a.kind == ExitStatus::Kind::timed_out || a.value == b.value);
}

void PrintTo(const ExitStatus& status, std::ostream* os) {
  switch (status.kind) {
    case ExitStatus::Kind::exited:
      *os << "exit code " << status.value;
      break;
    case ExitStatus::Kind::signaled:
      *os << "killed by signal " << status.value << " (" << strsignal(status.value) << ")";
      break;
    case ExitStatus::Kind::timed_out:
      *os << "timed out (killed by the test)";
      break;
  }
}

}  // namespace morvelan_test
