#include "platform/windows/interrupts.h"

#include "platform/system_files.h"
#include "platform/temp_files.h"

namespace morvelan::platform::windows {
namespace {

// Everything below, and the table of temporary files, is read and changed under
// state_lock only.
SRWLOCK state_lock = SRWLOCK_INIT;
bool input_mode_saved = false;
HANDLE input_console = nullptr;
DWORD input_mode = 0;
bool question_waiting = false;
bool interrupted = false;
HANDLE interrupt_wake = nullptr;

void restore_input_mode() {
  if (input_mode_saved) SetConsoleMode(input_console, input_mode);
}

BOOL WINAPI on_control(DWORD event) {
  AcquireSRWLockExclusive(&state_lock);
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && question_waiting) {
    interrupted = true;
    if (interrupt_wake != nullptr) SetEvent(interrupt_wake);
    ReleaseSRWLockExclusive(&state_lock);
    return TRUE;
  }
  // The lock stays held: no temporary file can be created or renamed from here on. The
  // temporary files are opened with FILE_SHARE_DELETE, so they can be deleted while the
  // main thread still writes to them.
  temp_files::remove_all_live();
  restore_input_mode();
  // TerminateProcess rather than ExitProcess: the main thread is stopped wherever it is,
  // perhaps holding a lock of the C library, and no destructor or exit routine runs.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void install_control_handler() {
  {
    StateLock lock;
    if (interrupt_wake == nullptr) interrupt_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  SetConsoleCtrlHandler(on_control, TRUE);
}

StateLock::StateLock() {
  AcquireSRWLockExclusive(&state_lock);
}

StateLock::~StateLock() {
  ReleaseSRWLockExclusive(&state_lock);
}

void remember_input_mode(HANDLE console, DWORD mode) {
  StateLock lock;
  input_console = console;
  input_mode = mode;
  input_mode_saved = true;
}

void forget_input_mode() {
  StateLock lock;
  input_mode_saved = false;
}

void begin_question() {
  StateLock lock;
  interrupted = false;
  question_waiting = true;
  if (interrupt_wake != nullptr) ResetEvent(interrupt_wake);
}

bool end_question() {
  StateLock lock;
  question_waiting = false;
  return interrupted;
}

bool interrupt_pending() {
  StateLock lock;
  return interrupted;
}

HANDLE interrupt_event() {
  StateLock lock;
  return interrupt_wake;
}

}  // namespace morvelan::platform::windows

namespace morvelan::platform {

void system::exclude_interrupt_handler() {
  AcquireSRWLockExclusive(&windows::state_lock);
}

void system::admit_interrupt_handler() {
  ReleaseSRWLockExclusive(&windows::state_lock);
}

}  // namespace morvelan::platform
