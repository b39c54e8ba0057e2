// What the command line tells its user on standard error, and the exit status it ends
// with: 0 when every FILE was done, 1 when any failed, 2 for a usage error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/fault.h"

namespace morvelan::driver {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The system's text for an error number, in the locale's language where the system has it.
std::string system_error_text(int error_number);

// Collects the outcome of a run while printing each message as one whole line, written at
// once, so that the lines of parallel runs sharing a terminal never mix. With no stream
// (nullptr) it says nothing and only keeps the outcome: a pass that only looks.
class Diagnostics {
 public:
  explicit Diagnostics(bool quiet, std::FILE* stream = stderr) : quiet_(quiet), stream_(stream) {}

  // "morvelan: FILE: reason"; the run goes on, and ends with status 1.
  void file_error(std::string_view file, std::string_view reason);
  // The same with the reason behind a fault of the file services: the system's own text
  // where a system error lies behind it, else a sentence of ours.
  void file_fault(std::string_view file, platform::Fault fault);
  // "morvelan: FILE: warning: reason", unless quiet; the outcome is unchanged.
  void warning(std::string_view file, std::string_view reason);
  // "morvelan: reason", for what belongs to no one FILE; status 1.
  void error(std::string_view reason);
  // A line of -v output: "morvelan: text".
  void note(std::string_view text);

  bool failed() const { return failed_; }
  int exit_status() const { return failed_ ? kExitFailure : kExitSuccess; }

 private:
  void put_line(std::string line);

  bool quiet_;
  std::FILE* stream_;
  bool failed_ = false;
};

// What a fault of the file services means, for a message: the system's text for the system
// error behind it when there is one, else a sentence of ours.
std::string fault_reason(platform::Fault fault);

// "morvelan: reason" and the hint to --help on standard error; returns kExitUsage.
int usage_error(std::string_view reason, std::FILE* stream = stderr);

}  // namespace morvelan::driver
