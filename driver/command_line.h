// The run with arguments: never the banner, never a question, never dir.tmp.
#pragma once

namespace morvelan::driver {

// Reads the options, does what they ask and returns the exit status: 0 when every FILE was
// done, 1 when any failed, 2 for a usage error.
int run_command_line(int argc, char** argv);

}  // namespace morvelan::driver
