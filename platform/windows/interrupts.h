// What the Windows platform does on Ctrl-C, Ctrl-Break and the closing of the console.
//
// While the question waits, Ctrl-C and Ctrl-Break are the Break key: the console control
// handler only records them and sets the interrupt event, which wakes the line reader. At
// any other moment, and for the closing of the console, the logging off and the shutdown
// always, the handler removes the live temporary files (temp_files.cpp), restores the
// console's input mode and ends the process with STATUS_CONTROL_C_EXIT. The handler runs on
// a thread of its own; the state below and the table of temporary files are changed only
// under its lock, so that the handler sees each change together with the file operation it
// belongs to.
#pragma once

#include "platform/windows/windows_api.h"

namespace morvelan::platform::windows {

void install_control_handler();

// Holds the lock on the state below for the lifetime of the object. Not reentrant.
class StateLock {
 public:
  StateLock();
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
};

// The console input mode to restore on every way out, while the program has changed it.
void remember_input_mode(HANDLE console, DWORD mode);
void forget_input_mode();

// The question. While it waits, Ctrl-C and Ctrl-Break set the interrupt flag and the
// interrupt event (manual reset) instead of ending the process. `end_question` returns
// whether an interrupt arrived, so that one that came as the line was taken is not lost.
void begin_question();
bool end_question();
bool interrupt_pending();
HANDLE interrupt_event();

}  // namespace morvelan::platform::windows
