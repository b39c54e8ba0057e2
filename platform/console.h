// The console: standard output for every text, the keyboard (or whatever standard input
// is) for the one question.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/fault.h"

namespace morvelan::platform {

// Writes one of the program's own texts, held as code page 437 bytes. On a terminal whose
// locale is UTF-8 the bytes are shown as the characters they stand for; anywhere else
// they go out unchanged.
[[nodiscard]] Fault write_text(std::string_view cp437);

// Writes bytes exactly as they are (what the user typed).
[[nodiscard]] Fault write_raw(std::string_view bytes);

struct LineRead {
  bool interrupted = false;  // Ctrl-C or SIGINT while the line was being typed
  Fault fault = Fault::none;
};

// Writes the question (one of the program's own texts, as write_text does) and reads one
// line of at most `max_bytes` bytes. On a terminal the line is edited and echoed
// (further keys are refused with the bell); from anywhere else the bytes up to CR or LF are
// taken and bytes past the limit dropped. When the line is taken, CR LF is written.
// The end of the input before a line end gives Fault::input_past_end_of_file. On an
// interruption, the typed text stays on the screen and nothing more is written. Ctrl-C
// and SIGINT count as an interruption from the moment the question is written.
LineRead read_line(std::string_view question, std::string& line, std::size_t max_bytes);

// True when neither standard input nor standard output is redirected.
bool is_interactive();

// True when the console closes as the program ends: on Windows, a console of the program's
// own, as Explorer opens for a double click. Never on a terminal, which outlives the program.
bool console_closes_with_program();

// Writes `prompt` (one of the program's own texts, as write_text does) once keys are no
// longer echoed, then waits a moment, empties the keyboard buffer and waits for one key.
// Nothing is awaited when the prompt cannot be written.
[[nodiscard]] Fault wait_for_key(std::string_view prompt);

}  // namespace morvelan::platform
