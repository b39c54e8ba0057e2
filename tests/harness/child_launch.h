// Starting the program in a child process: its directory, environment, umask and limits.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "harness/run_options.h"
#include "harness/workdir.h"

namespace morvelan_test {

// Everything the child needs, prepared before fork so that the child only makes system
// calls. The environment is fully controlled: PATH, LANG and, when the test gives one,
// COMSPEC; under a wrapper also the variables the wrapper needs.
struct ChildPlan {
  ChildPlan(const Workdir& workdir, const RunOptions& options);

  std::string dir;
  std::string file;
  std::string cannot_run;
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  std::vector<std::string> argv_strings;
  std::vector<char*> argv;
  mode_t umask_bits = 022;
  long long file_size_limit = -1;
  long long open_files_limit = -1;
  int refuse_unnamed_files = 0;
};

// In the child, with its standard descriptors in place: default signal dispositions, no
// blocked signal, the plan's directory, umask and limits, no other descriptor, files without
// a name refused when the plan says so, then exec.
[[noreturn]] void exec_child(const ChildPlan& plan);

}  // namespace morvelan_test
