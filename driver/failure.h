// Failures and how they end the run.
//
// The platform reports the outcome of every operation as a Fault, the cassette library as a
// result. The run, which knows which step it is performing, turns a fault into a Failure
// with `require`; the Failure travels up to run_program, which prints the failure report.
// Nothing between the failing step and run_program catches it, and the stack unwinds on
// the way, so every open file is closed by its destructor.
#pragma once

#include <cstdint>
#include <exception>

#include "platform/fault.h"

namespace morvelan::driver {

using platform::Fault;

// The message that the failure report prints for a fault ("" for Fault::none).
const char* fault_message(Fault fault);

// The failing step, printed as SSSS:OOOO: the segment names the module, the offset the step.
struct Location {
  std::uint16_t segment;
  std::uint16_t offset;
};

class Failure : public std::exception {
 public:
  Failure(Fault fault, Location where) : fault_(fault), where_(where) {}
  Fault fault() const { return fault_; }
  Location where() const { return where_; }
  const char* what() const noexcept override { return fault_message(fault_); }

 private:
  Fault fault_;
  Location where_;
};

[[noreturn]] void fail(Fault fault, Location where);

inline void require(Fault fault, Location where) {
  if (fault != Fault::none) fail(fault, where);
}

// A read of a file that failed, as the run reports it: a file cut short while it is read
// is an access error of that file, as any read that cannot go on.
inline Fault read_failure(Fault fault) {
  return fault == Fault::input_past_end_of_file ? Fault::path_file_access_error : fault;
}

// Ends the run without a failure report, after "Fichier non trouvé" has been printed.
struct FileNotFoundStop {};

}  // namespace morvelan::driver
