// The console on Windows.
//
// Texts go to a console as UTF-16 (WriteConsoleW), so that the code page 437 texts show
// right whatever the console's code page; that code page is left alone, because cmd's
// DIR writes the list in it. Anywhere else standard output takes the bytes unchanged.
//
// The question is edited here when standard input is a console: its key events are turned
// into the bytes a terminal would send for them and handed to the shared line editor. From
// anywhere else the bytes are read by a thread of their own, so that the wait for them can
// end on Ctrl-C or Ctrl-Break.
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/windows/code_pages.h"
#include "platform/windows/console_owner.h"
#include "platform/windows/errors.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/windows_api.h"
#include "text/cp437.h"
#include "text/line_editor.h"
#include "text/piped_lines.h"

namespace morvelan::platform {
namespace {

using windows::last_fault;

constexpr std::size_t kChunk = 4096;

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

HANDLE input() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE output() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

Fault write_console(HANDLE console, const std::wstring& text) {
  // Large writes to a console can fail for want of buffer space: they go out in parts.
  constexpr std::size_t kPart = 8192;
  const wchar_t* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(left < kPart ? left : kPart);
    if (!WriteConsoleW(console, at, part, &written, nullptr)) return last_fault();
    if (written == 0) return Fault::disk_full;
    at += written;
    left -= written;
  }
  return Fault::none;
}

// Standard input switched to single key events for as long as the object lives: no line
// input, no echo, Ctrl-C a key like any other. The mode to restore is handed to the control
// handler before anything changes, so that the end of the process puts it back too.
class RawConsoleInput {
 public:
  RawConsoleInput(HANDLE console, DWORD saved) : console_(console), saved_(saved) {
    DWORD raw =
        saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                    ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT);
#ifdef ENABLE_VIRTUAL_TERMINAL_INPUT
    raw &= ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_INPUT);
#endif
    windows::remember_input_mode(console, saved);
    if (!SetConsoleMode(console, raw)) {
      fault_ = last_fault();
      windows::forget_input_mode();
      return;
    }
    active_ = true;
  }

  ~RawConsoleInput() {
    if (!active_) return;
    SetConsoleMode(console_, saved_);
    windows::forget_input_mode();
  }

  RawConsoleInput(const RawConsoleInput&) = delete;
  RawConsoleInput& operator=(const RawConsoleInput&) = delete;

  Fault fault() const {
    return fault_;
  }

 private:
  HANDLE console_;
  DWORD saved_;
  bool active_ = false;
  Fault fault_ = Fault::none;
};

// What a terminal sends for a key that types no character.
const char* sequence_for(WORD virtual_key) {
  switch (virtual_key) {
    case VK_LEFT:
      return "\x1b[D";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_HOME:
      return "\x1b[H";
    case VK_END:
      return "\x1b[F";
    case VK_DELETE:
      return "\x1b[3~";
    default:
      return nullptr;
  }
}

// Hands one input event to the editor. `high` keeps the first half of a surrogate pair
// until the second arrives. A character with no bytes in the typed text's code page cannot be
// part of a name: the bell refuses it.
void take_event(const INPUT_RECORD& record, wchar_t& high, text::LineEditor& editor,
                std::string& echo) {
  if (record.EventType != KEY_EVENT) return;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  const wchar_t ch = key.uChar.UnicodeChar;
  if (!key.bKeyDown) {
    // A character typed as Alt and digits on the keypad comes with the release of Alt.
    if (key.wVirtualKeyCode != VK_MENU || ch == 0) return;
  }
  std::string bytes;
  if (ch == 0) {
    const char* sequence = sequence_for(key.wVirtualKeyCode);
    if (sequence == nullptr) return;
    bytes = sequence;
  } else if (ch == 0x1b) {
    return;  // Escape does nothing; a terminal's escape sequences come from the keys above
  } else if (ch >= 0xD800 && ch <= 0xDBFF) {
    high = ch;
    return;
  } else if (ch < 0x80) {
    bytes.assign(1, static_cast<char>(ch));
  } else {
    std::wstring character;
    if (ch >= 0xDC00 && ch <= 0xDFFF && high != 0) character.push_back(high);
    character.push_back(ch);
    if (!windows::to_name_bytes(character, bytes)) {
      high = 0;
      echo.push_back('\a');
      return;
    }
  }
  high = 0;
  const WORD repeat = key.bKeyDown && key.wRepeatCount > 1 ? key.wRepeatCount : 1;
  for (WORD i = 0; i < repeat && editor.state() == text::LineEditor::State::editing; ++i) {
    editor.feed(bytes.data(), bytes.size(), echo);
  }
}

// The line typed on the console, edited and echoed as the keys arrive.
LineRead edit_line(HANDLE console, DWORD mode, std::string& line, std::size_t max_bytes) {
  RawConsoleInput raw(console, mode);
  if (raw.fault() != Fault::none) return {false, raw.fault()};
  // With the UTF-8 code page (chcp 65001) a character is several bytes but one key.
  text::LineEditor editor(max_bytes, windows::typed_code_page() == CP_UTF8);
  wchar_t high = 0;
  const HANDLE waits[2] = {console, windows::interrupt_event()};
  const DWORD wait_count = waits[1] != nullptr ? 2 : 1;
  for (;;) {
    if (windows::interrupt_pending()) {
      // Ctrl-Break: the editor ends the line as for Ctrl-C, so that the break message
      // lands after the whole text.
      std::string echo;
      editor.feed("\x03", 1, echo);
      (void)write_raw(echo);
      break;
    }
    const DWORD woken = WaitForMultipleObjects(wait_count, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) continue;
    if (woken != WAIT_OBJECT_0) return {false, last_fault()};
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(console, records, 64, &got)) return {false, last_fault()};

    std::string echo;
    for (DWORD i = 0; i < got && editor.state() == text::LineEditor::State::editing; ++i) {
      take_event(records[i], high, editor, echo);
    }
    if (const Fault fault = write_raw(echo); fault != Fault::none) return {false, fault};
    if (editor.state() == text::LineEditor::State::entered) {
      line = editor.line();  // the editor's echo already ended the line with CR LF
      return {false, Fault::none};
    }
    if (editor.state() == text::LineEditor::State::interrupted) break;
  }
  line = editor.line();
  return {true, Fault::none};
}

// Standard input when it is not a console. A thread reads it ahead, one chunk at a time,
// so that the wait for a chunk can end on the interrupt event instead.
struct Reader {
  bool started = false;
  bool threaded = false;
  bool ended = false;            // the end of the input or an error: no thread reads any more
  HANDLE data_ready = nullptr;   // auto reset: a chunk (or the end) is in `bytes`
  HANDLE buffer_free = nullptr;  // auto reset: `bytes` may be filled again
  char bytes[kChunk];
  DWORD got = 0;
  DWORD error = ERROR_SUCCESS;
};
Reader reader;

// One read of standard input. The end of a pipe is the end of the input.
void read_chunk() {
  reader.got = 0;
  reader.error = ERROR_SUCCESS;
  if (!ReadFile(input(), reader.bytes, kChunk, &reader.got, nullptr)) {
    reader.got = 0;
    reader.error = GetLastError();
    if (reader.error == ERROR_BROKEN_PIPE || reader.error == ERROR_HANDLE_EOF) {
      reader.error = ERROR_SUCCESS;
    }
  }
}

DWORD WINAPI read_ahead(void*) {
  for (;;) {
    WaitForSingleObject(reader.buffer_free, INFINITE);
    read_chunk();
    const bool last = reader.got == 0;
    SetEvent(reader.data_ready);
    if (last) return 0;
  }
}

void start_reader() {
  reader.started = true;
  reader.data_ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  reader.buffer_free = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  if (reader.data_ready == nullptr || reader.buffer_free == nullptr) return;
  const HANDLE thread = CreateThread(nullptr, 0, read_ahead, nullptr, 0, nullptr);
  if (thread == nullptr) return;
  CloseHandle(thread);
  reader.threaded = true;
}

// What standard input has sent and no line has taken yet.
text::PipedLines piped;
static_assert(kChunk <= text::PipedLines::kCapacity, "a chunk read must fit in the line buffer");

enum class Wait { input, interrupted, failed };

// The next chunk of standard input into `piped` (none at its end), or the interrupt.
Wait next_chunk(Fault& fault) {
  if (!reader.started) start_reader();
  piped.filled(0);
  if (!reader.ended) {
    if (reader.threaded) {
      const HANDLE waits[2] = {reader.data_ready, windows::interrupt_event()};
      const DWORD wait_count = waits[1] != nullptr ? 2 : 1;
      for (;;) {
        if (windows::interrupt_pending()) return Wait::interrupted;
        const DWORD woken = WaitForMultipleObjects(wait_count, waits, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) break;
        if (woken != WAIT_OBJECT_0 + 1) {
          fault = last_fault();
          return Wait::failed;
        }
      }
    } else {
      read_chunk();
    }
    reader.ended = reader.got == 0;
    std::memcpy(piped.space(), reader.bytes, reader.got);
    piped.filled(reader.got);
    if (!reader.ended && reader.threaded) SetEvent(reader.buffer_free);
  }
  if (reader.error != ERROR_SUCCESS) {
    fault = windows::fault_from_error(reader.error);
    return Wait::failed;
  }
  return Wait::input;
}

// The next line from a file or pipe: bytes up to CR, LF or CR LF, those past `max_bytes`
// dropped, nothing echoed.
LineRead read_piped_line(std::string& line, std::size_t max_bytes) {
  for (;;) {
    if (piped.take_line(line, max_bytes)) return {false, write_raw("\r\n")};

    Fault fault = Fault::none;
    const Wait wait = next_chunk(fault);
    if (wait == Wait::interrupted) return {true, Fault::none};
    if (wait == Wait::failed) return {false, fault};
    if (piped.empty()) return {false, Fault::input_past_end_of_file};
  }
}

bool is_modifier(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

Fault write_text(std::string_view cp437) {
  const HANDLE out = output();
  if (!is_console(out)) return windows::write_all(out, cp437.data(), cp437.size());
  std::string utf8;
  text::append_cp437_as_utf8(cp437, utf8);
  return write_console(out, windows::to_wide(utf8, CP_UTF8));
}

Fault write_raw(std::string_view bytes) {
  const HANDLE out = output();
  if (!is_console(out)) return windows::write_all(out, bytes.data(), bytes.size());
  // What the user typed is in the typed text's code page, as the keys were turned into bytes.
  return write_console(out, windows::to_wide(bytes));
}

LineRead read_line(std::string_view question, std::string& line, std::size_t max_bytes) {
  line.clear();
  // Break is armed before the question appears: whoever sees it may already press Ctrl-C.
  windows::begin_question();
  if (const Fault fault = write_text(question); fault != Fault::none) {
    windows::end_question();
    return LineRead{false, fault};
  }
  const HANDLE in = input();
  DWORD mode = 0;
  LineRead result = GetConsoleMode(in, &mode) ? edit_line(in, mode, line, max_bytes)
                                              : read_piped_line(line, max_bytes);
  // From here on Ctrl-C ends the run. One that came as the line was taken still counts.
  if (windows::end_question() && !result.interrupted) result = {true, Fault::none};
  return result;
}

bool is_interactive() {
  return is_console(input()) && is_console(output());
}

bool console_closes_with_program() {
  return windows::console_is_own();
}

namespace windows {

bool console_is_own() {
  static const bool own = [] {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
  }();
  return own;
}

}  // namespace windows

Fault wait_for_key(std::string_view prompt) {
  const HANDLE in = input();
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return write_text(prompt);
  // Raw before the prompt is shown, so that a key pressed as soon as it appears, or during
  // the pause, is not echoed. The pause
  // and the flush keep a key pressed a moment too early (or the rest of the answer's
  // typing) from being taken as the key awaited.
  RawConsoleInput keys(in, mode);
  if (keys.fault() != Fault::none) return write_text(prompt);
  if (const Fault written = write_text(prompt); written != Fault::none) return written;
  Sleep(500);
  FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) return Fault::none;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      return Fault::none;
    }
  }
}

}  // namespace morvelan::platform
