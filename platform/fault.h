// The platform's vocabulary of errors.
//
// Every file, console and command operation of the platform reports its outcome as a Fault;
// the caller, which knows which step of the run it is performing, decides what a fault
// means for the run.
#pragma once

#include <cstdint>

namespace morvelan::platform {

enum class Fault : std::uint8_t {
  none,
  illegal_function_call,
  out_of_memory,
  file_not_found,
  path_file_access_error,
  input_past_end_of_file,
  bad_file_name,
  path_not_found,
  file_already_open,
  too_many_files,
  disk_full,
  permission_denied,
  file_already_exists,  // a name that was not to be replaced is taken
};

}  // namespace morvelan::platform
