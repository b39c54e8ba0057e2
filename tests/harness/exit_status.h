// How a program run by the tests ended.
#pragma once

#include <ostream>

namespace morvelan_test {

struct ExitStatus {
  enum class Kind { exited, signaled, timed_out };
  Kind kind = Kind::timed_out;
  int value = 0;  // the exit code or the signal number

  static ExitStatus code(int c) { return {Kind::exited, c}; }
  static ExitStatus signal(int s) { return {Kind::signaled, s}; }
  // From a status that waitpid gave.
  static ExitStatus from_wait(int wstatus);
};
bool operator==(const ExitStatus& a, const ExitStatus& b);
inline bool operator!=(const ExitStatus& a, const ExitStatus& b) {
  return !(a == b);
}
void PrintTo(const ExitStatus& status, std::ostream* os);

}  // namespace morvelan_test
