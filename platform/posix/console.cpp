#include "platform/console.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "platform/posix/errors.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/terminal_charset.h"
#include "text/line_editor.h"
#include "text/piped_lines.h"

namespace morvelan::platform {
namespace {

// Whether the user's locale encodes characters in UTF-8, without changing the program's
// own locale.
bool locale_is_utf8() {
  static const bool utf8 = posix::is_utf8(posix::locale_codeset());
  return utf8;
}

// What standard input has sent and no line has taken yet, when it is not a terminal.
text::PipedLines piped;

bool is_retry(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// Empties the pipe through which the SIGINT handler wakes the question.
void drain_wake_pipe() {
  pollfd wake = {posix::wake_fd(), POLLIN, 0};
  if (wake.fd < 0) return;
  char bytes[64];
  while (poll(&wake, 1, 0) > 0 && read(wake.fd, bytes, sizeof bytes) > 0) {
  }
}

enum class Wait { input, interrupted, failed, timed_out };

// How long the rest of an escape sequence may take to arrive: a terminal sends a key's
// sequence at once, a person pressing Escape then another key is much slower.
constexpr int kEscapeWaitMs = 100;

// Waits until reading standard input will not block (bytes, its end or an error), until
// SIGINT arrives, or for at most `timeout_ms` when it is not negative.
Wait wait_for_input(Fault& fault, int timeout_ms = -1) {
  for (;;) {
    if (posix::interrupt_pending()) return Wait::interrupted;
    pollfd fds[2] = {{0, POLLIN, 0}, {posix::wake_fd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fault = posix::fault_from_errno(errno);
      return Wait::failed;
    }
    if (ready == 0) return Wait::timed_out;
    if (fds[0].revents != 0) return Wait::input;
    // Woken with no interrupt recorded: a byte left from an earlier question. Should SIGINT
    // arrive meanwhile, its flag is seen at the top of the loop.
    if (!posix::interrupt_pending()) drain_wake_pipe();
  }
}

// Standard input switched to raw keys for as long as the object lives: no line discipline,
// no echo, no signal keys, CR and LF passed unchanged. The settings to restore are handed
// to the signal handlers before anything changes, so that a terminating signal puts the
// terminal back too.
class RawKeys {
 public:
  RawKeys() {
    if (tcgetattr(0, &saved_) != 0) {
      fault_ = posix::fault_from_errno(errno);
      return;
    }
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    posix::SignalBlock block;
    posix::remember_terminal(0, saved_);
    if (tcsetattr(0, TCSANOW, &raw) != 0) {
      fault_ = posix::fault_from_errno(errno);
      posix::forget_terminal();
      return;
    }
    active_ = true;
  }

  ~RawKeys() {
    if (!active_) return;
    posix::SignalBlock block;
    tcsetattr(0, TCSANOW, &saved_);
    posix::forget_terminal();
  }

  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

  Fault fault() const { return fault_; }

 private:
  termios saved_;
  bool active_ = false;
  Fault fault_ = Fault::none;
};

// The line typed on the terminal, edited and echoed as the keys arrive.
LineRead edit_line(std::string& line, std::size_t max_bytes) {
  text::LineEditor editor(max_bytes, locale_is_utf8());
  char bytes[256];
  for (;;) {
    Fault fault = Fault::none;
    const Wait wait = wait_for_input(fault, editor.in_escape() ? kEscapeWaitMs : -1);
    if (wait == Wait::interrupted) break;
    if (wait == Wait::failed) return {false, fault};
    if (wait == Wait::timed_out) {
      editor.escape_timed_out();  // Escape pressed alone: the next key counts
      continue;
    }
    const ssize_t got = read(0, bytes, sizeof bytes);
    if (got < 0) {
      if (is_retry(errno)) continue;
      return {false, posix::fault_from_errno(errno)};
    }
    if (got == 0) return {false, Fault::input_past_end_of_file};

    std::string echo;
    const text::LineEditor::State state = editor.feed(bytes, static_cast<std::size_t>(got), echo);
    fault = posix::write_all(1, echo.data(), echo.size());
    if (fault != Fault::none) return {false, fault};
    if (state == text::LineEditor::State::entered) {
      line = editor.line();  // the editor's echo already ended the line with CR LF
      return {false, Fault::none};
    }
    if (state == text::LineEditor::State::interrupted) break;
  }
  line = editor.line();
  return {true, Fault::none};
}

// The next line from a file or pipe: bytes up to CR, LF or CR LF, those past `max_bytes`
// dropped, nothing echoed.
LineRead read_piped_line(std::string& line, std::size_t max_bytes) {
  for (;;) {
    if (piped.take_line(line, max_bytes)) return {false, posix::write_all(1, "\r\n", 2)};

    Fault fault = Fault::none;
    const Wait wait = wait_for_input(fault);
    if (wait == Wait::interrupted) return {true, Fault::none};
    if (wait == Wait::failed) return {false, fault};
    const ssize_t got = read(0, piped.space(), text::PipedLines::kCapacity);
    if (got < 0) {
      if (is_retry(errno)) continue;
      return {false, posix::fault_from_errno(errno)};
    }
    if (got == 0) return {false, Fault::input_past_end_of_file};
    piped.filled(static_cast<std::size_t>(got));
  }
}

}  // namespace

Fault write_text(std::string_view cp437) {
  // Through a pipe or into a file the bytes stay code page 437; a terminal shows them in the
  // character set of its locale.
  static const bool terminal = isatty(1);
  if (!terminal) return write_raw(cp437);
  static const std::string codeset = posix::locale_codeset();
  std::string shown;
  posix::append_cp437_in(codeset, cp437, shown);
  return write_raw(shown);
}

Fault write_raw(std::string_view bytes) {
  return posix::write_all(1, bytes.data(), bytes.size());
}

LineRead read_line(std::string_view question, std::string& line, std::size_t max_bytes) {
  line.clear();
  // Break is armed, and the keys are raw, before the question appears: whoever sees it may
  // already type, and the terminal must not echo those keys itself.
  posix::begin_question();
  std::optional<RawKeys> keys;  // declared first, so restored last
  if (isatty(0)) keys.emplace();
  LineRead result;
  if (keys && keys->fault() != Fault::none) {
    result = LineRead{false, keys->fault()};
  } else if (const Fault fault = write_text(question); fault != Fault::none) {
    result = LineRead{false, fault};
  } else {
    result = keys ? edit_line(line, max_bytes) : read_piped_line(line, max_bytes);
  }
  // From here on SIGINT ends the run; with the keys still raw, the handler restores them.
  posix::end_question();
  drain_wake_pipe();
  return result;
}

bool is_interactive() {
  return isatty(0) && isatty(1);
}

bool console_closes_with_program() {
  return false;
}

Fault wait_for_key(std::string_view prompt) {
  // Raw before the prompt is shown, so that a key pressed as soon as it appears, or during
  // the pause, is not echoed. The pause
  // and the flush keep a key pressed a moment too early (or the rest of the answer's
  // typing) from being taken as the key awaited.
  RawKeys keys;
  if (keys.fault() != Fault::none) return write_text(prompt);
  if (const Fault written = write_text(prompt); written != Fault::none) return written;
  timespec pause = {0, 500'000'000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  tcflush(0, TCIFLUSH);
  // One read takes a whole escape sequence when the key sends one.
  char bytes[32];
  while (read(0, bytes, sizeof bytes) < 0 && errno == EINTR) {
  }
  return Fault::none;
}

}  // namespace morvelan::platform
