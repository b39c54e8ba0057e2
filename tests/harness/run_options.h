// The conditions in which one run of the program starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/bytes.h"

namespace morvelan_test {

struct RunOptions {
  std::string lang = "C";
  mode_t umask = 022;
  long long file_size_limit = -1;   // RLIMIT_FSIZE in bytes; negative: no limit
  long long open_files_limit = -1;  // RLIMIT_NOFILE; negative: no limit
  int refuse_unnamed_files = 0;     // files without a name refused with this errno; 0: made
  Millis timeout{8000};             // for the whole run
  std::string subdir;               // where the program runs, inside the Workdir ("": itself)
  std::string path_front;           // a directory searched first in the program's PATH
  std::vector<std::string> args;    // the arguments after the program's name
  std::vector<std::string> env;     // more "NAME=VALUE" entries of its environment
};

// A command-line run: `args` after the program's name, the rest as for any run.
inline RunOptions with_args(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return options;
}

}  // namespace morvelan_test
