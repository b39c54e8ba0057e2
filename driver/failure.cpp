/*
 * Gives a fault its printed words and raises it as a Failure, the exception whose what() asks
 * fault_message for the same words.
 */
#include "driver/failure.h"

namespace morvelan::driver {

const char* fault_message(Fault fault) {
  switch (fault) {
    case Fault::none:
      return "";
    case Fault::illegal_function_call:
      return "Illegal function call";
    case Fault::out_of_memory:
      return "Out of memory";
    case Fault::file_not_found:
      return "File not found";
    case Fault::path_file_access_error:
      return "Path/File access error";
    case Fault::input_past_end_of_file:
      return "Input past end of file";
    case Fault::bad_file_name:
      return "Bad file name";
    case Fault::path_not_found:
      return "Path not found";
    case Fault::file_already_open:
      return "File already open";
    case Fault::too_many_files:
      return "Too many files";
    case Fault::disk_full:
      return "Disk full";
    case Fault::permission_denied:
      return "Permission denied";
    case Fault::file_already_exists:
      return "File already exists";
  }
  // Reached by a value that is none of the cases, such as a cast integer; such a fault prints as
  // no text.
  return "";
}

// Fault::none is not filtered here; require does that.
void fail(Fault fault, Location where) {
  throw Failure(fault, where);
}

}  // namespace morvelan::driver
