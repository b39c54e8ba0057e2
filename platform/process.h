// The start and the end of the process.
#pragma once

namespace morvelan::platform {

// Prepares the process: standard handles that are closed are held by placeholders, so that
// no file the program opens can take their place, and the signal handlers are installed.
void start_process();

// Ends the process with the given status.
[[noreturn]] void end_process(int status);

}  // namespace morvelan::platform
