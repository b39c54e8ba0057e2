#include "text/line_editor.h"

#include <string_view>

namespace morvelan::text {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\a';

// Longest escape sequence kept while it arrives. The ones that mean something are shorter;
// a longer one is still swallowed up to its final byte, its middle simply not stored.
constexpr std::size_t kMaxEscape = 8;

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that `lead` starts, 0 when it cannot start one.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

LineEditor::LineEditor(std::size_t max_bytes, bool utf8) : max_bytes_(max_bytes), utf8_(utf8) {}

LineEditor::State LineEditor::feed(const char* data, std::size_t size, std::string& echo) {
  for (std::size_t i = 0; i < size && state_ == State::editing; ++i) {
    take(static_cast<unsigned char>(data[i]), echo);
  }
  return state_;
}

void LineEditor::take(unsigned char byte, std::string& echo) {
  if (!pending_.empty()) {
    const bool taken =
        pending_[0] == kEscape ? continue_escape(byte, echo) : continue_utf8(byte, echo);
    if (taken) return;
    // The sequence was cut short by this byte, which counts on its own.
  }
  if (byte == kEscape) {
    pending_.assign(1, kEscape);
  } else if (byte < 0x20 || byte == 0x7F) {
    run_control(byte, echo);
  } else if (byte < 0x80 || !utf8_) {
    insert(std::string(1, static_cast<char>(byte)), echo);
  } else if (utf8_length(byte) != 0) {
    pending_.assign(1, static_cast<char>(byte));
  }
  // Any other byte cannot start a UTF-8 character and is ignored.
}

// Adds `byte` to the escape sequence in `pending_` and runs the sequence once it is
// complete. Returns false when `byte` cannot belong to an escape sequence: the sequence is
// then dropped.
bool LineEditor::continue_escape(unsigned char byte, std::string& echo) {
  if (byte < 0x20 || byte > 0x7E) {
    pending_.clear();
    return false;
  }
  if (pending_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      pending_.push_back(static_cast<char>(byte));
    } else {
      pending_.clear();  // ESC and one character: Alt with a key
    }
    return true;
  }
  // After ESC [ or ESC O, parameter and intermediate bytes (0x20 to 0x3F) go on until a
  // final byte (0x40 to 0x7E). The Linux console's function keys send ESC [ [ and a
  // letter: that second '[' is not final.
  const bool final = byte >= 0x40 && !(pending_ == "\x1b[" && byte == '[');
  if (!final) {
    if (pending_.size() < kMaxEscape) pending_.push_back(static_cast<char>(byte));
    return true;
  }
  pending_.push_back(static_cast<char>(byte));
  run_escape(echo);
  pending_.clear();
  return true;
}

// Adds `byte` to the UTF-8 character in `pending_` and inserts the character once it is
// complete. Returns false when `byte` is not a continuation byte: the partial character is
// then dropped.
bool LineEditor::continue_utf8(unsigned char byte, std::string& echo) {
  if (!is_continuation(byte)) {
    pending_.clear();
    return false;
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() == utf8_length(static_cast<unsigned char>(pending_[0]))) {
    std::string key;
    key.swap(pending_);
    insert(key, echo);
  }
  return true;
}

// Runs the complete escape sequence in `pending_`; unknown ones do nothing.
void LineEditor::run_escape(std::string& echo) {
  struct Binding {
    std::string_view sequence;
    void (LineEditor::*action)(std::string&);
  };
  static constexpr Binding kBindings[] = {
      {"\x1b[D", &LineEditor::move_left},  {"\x1bOD", &LineEditor::move_left},
      {"\x1b[C", &LineEditor::move_right}, {"\x1bOC", &LineEditor::move_right},
      {"\x1b[H", &LineEditor::move_home},  {"\x1bOH", &LineEditor::move_home},
      {"\x1b[1~", &LineEditor::move_home}, {"\x1b[7~", &LineEditor::move_home},
      {"\x1b[F", &LineEditor::move_end},   {"\x1bOF", &LineEditor::move_end},
      {"\x1b[4~", &LineEditor::move_end},  {"\x1b[8~", &LineEditor::move_end},
      {"\x1b[3~", &LineEditor::erase_at},
  };
  for (const Binding& binding : kBindings) {
    if (pending_ == binding.sequence) {
      (this->*binding.action)(echo);
      return;
    }
  }
}

void LineEditor::run_control(unsigned char byte, std::string& echo) {
  // The editing keys of the usual shells. Ctrl-D deletes under the cursor and, unlike a
  // shell's end of input, does nothing on an empty line. Ctrl-P and Ctrl-N, like Up and
  // Down, do nothing: there is one question and no history.
  struct Binding {
    unsigned char key;
    void (LineEditor::*action)(std::string&);
  };
  static constexpr Binding kBindings[] = {
      {'\r', &LineEditor::enter},
      {'\n', &LineEditor::enter},
      {0x7F, &LineEditor::erase_before},
      {'\b', &LineEditor::erase_before},
      {0x01, &LineEditor::move_home},          // Ctrl-A
      {0x05, &LineEditor::move_end},           // Ctrl-E
      {0x02, &LineEditor::move_left},          // Ctrl-B
      {0x06, &LineEditor::move_right},         // Ctrl-F
      {0x04, &LineEditor::erase_at},           // Ctrl-D
      {0x15, &LineEditor::erase_to_start},     // Ctrl-U
      {0x0B, &LineEditor::erase_to_end},       // Ctrl-K
      {0x17, &LineEditor::erase_word_before},  // Ctrl-W
  };
  if (byte == 0x03) {
    // The caller prints its break message next: it must land after the whole text.
    move_end(echo);
    state_ = State::interrupted;
    return;
  }
  for (const Binding& binding : kBindings) {
    if (byte == binding.key) {
      (this->*binding.action)(echo);
      return;
    }
  }
  // Other control keys do nothing.
}

void LineEditor::escape_timed_out() {
  if (in_escape()) pending_.clear();
}

// Whatever the cursor's place, the screen's cursor first goes past the end of the text, so
// that what is printed next does not land inside an answer wider than the terminal.
void LineEditor::enter(std::string& echo) {
  move_end(echo);
  echo.append("\r\n");
  state_ = State::entered;
}

void LineEditor::insert(const std::string& key, std::string& echo) {
  if (line_.size() + key.size() > max_bytes_) {
    echo.push_back(kBell);
    return;
  }
  line_.insert(cursor_, key);
  cursor_ += key.size();
  echo.append(key);
  show_tail(0, echo);
}

void LineEditor::erase_before(std::string& echo) {
  if (cursor_ == 0) return;
  erase_range(previous_start(cursor_), cursor_, echo);
}

void LineEditor::erase_at(std::string& echo) {
  if (cursor_ == line_.size()) return;
  erase_range(cursor_, next_start(cursor_), echo);
}

void LineEditor::erase_to_start(std::string& echo) {
  erase_range(0, cursor_, echo);
}

void LineEditor::erase_to_end(std::string& echo) {
  erase_range(cursor_, line_.size(), echo);
}

// The word before the cursor and the blanks between it and the cursor, as shells do.
void LineEditor::erase_word_before(std::string& echo) {
  const auto blank = [this](std::size_t at) { return line_[at] == ' ' || line_[at] == '\t'; };
  std::size_t start = cursor_;
  while (start > 0 && blank(start - 1)) --start;
  while (start > 0 && !blank(start - 1)) --start;
  erase_range(start, cursor_, echo);
}

// Removes the bytes from `from` to `to`, the cursor lying between them, and leaves the
// cursor where they were.
void LineEditor::erase_range(std::size_t from, std::size_t to, std::string& echo) {
  if (from == to) return;
  const std::size_t removed = characters(from, to);
  echo.append(characters(from, cursor_), '\b');
  line_.erase(from, to - from);
  cursor_ = from;
  show_tail(removed, echo);
}

void LineEditor::move_left(std::string& echo) {
  if (cursor_ == 0) return;
  cursor_ = previous_start(cursor_);
  echo.push_back('\b');
}

void LineEditor::move_right(std::string& echo) {
  if (cursor_ == line_.size()) return;
  const std::size_t next = next_start(cursor_);
  echo.append(line_, cursor_, next - cursor_);
  cursor_ = next;
}

void LineEditor::move_home(std::string& echo) {
  echo.append(characters(0, cursor_), '\b');
  cursor_ = 0;
}

void LineEditor::move_end(std::string& echo) {
  echo.append(line_, cursor_, std::string::npos);
  cursor_ = line_.size();
}

// Redraws the line from the cursor to its end, then `blanks` spaces over what the line no
// longer covers, and brings the screen's cursor back to where it was.
void LineEditor::show_tail(std::size_t blanks, std::string& echo) const {
  echo.append(line_, cursor_, std::string::npos);
  echo.append(blanks, ' ');
  echo.append(characters(cursor_, line_.size()) + blanks, '\b');
}

// The number of characters, thus of screen columns, between two byte offsets.
std::size_t LineEditor::characters(std::size_t from, std::size_t to) const {
  if (!utf8_) return to - from;
  std::size_t count = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (!is_continuation(static_cast<unsigned char>(line_[i]))) ++count;
  }
  return count;
}

std::size_t LineEditor::previous_start(std::size_t at) const {
  --at;
  while (utf8_ && at > 0 && is_continuation(static_cast<unsigned char>(line_[at]))) --at;
  return at;
}

std::size_t LineEditor::next_start(std::size_t at) const {
  ++at;
  while (utf8_ && at < line_.size() && is_continuation(static_cast<unsigned char>(line_[at]))) {
    ++at;
  }
  return at;
}

}  // namespace morvelan::text
