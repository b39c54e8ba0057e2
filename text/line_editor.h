// The editing of the question's line on a terminal, without the terminal itself: bytes as
// the terminal sends them go in, the line and what to show on the screen come out.
#pragma once

#include <cstddef>
#include <string>

namespace morvelan::text {

class LineEditor {
 public:
  enum class State { editing, entered, interrupted };

  // `max_bytes` bounds the line; with `utf8`, a multi-byte UTF-8 character is one key.
  LineEditor(std::size_t max_bytes, bool utf8);

  // Takes bytes read from the terminal and appends to `echo` what must be written to the
  // screen for them. A key sequence split across two calls is completed by the next call.
  // Once the state is no longer `editing`, further bytes are ignored.
  State feed(const char* data, std::size_t size, std::string& echo);

  // True while an escape sequence has begun and is not complete. The caller that sees no
  // further byte come quickly calls escape_timed_out(): the Escape key was pressed alone.
  bool in_escape() const { return !pending_.empty() && pending_[0] == '\x1b'; }
  // Drops the incomplete escape sequence, so that the next key counts on its own.
  void escape_timed_out();

  State state() const { return state_; }
  const std::string& line() const { return line_; }

 private:
  void take(unsigned char byte, std::string& echo);
  bool continue_escape(unsigned char byte, std::string& echo);
  bool continue_utf8(unsigned char byte, std::string& echo);
  void run_escape(std::string& echo);
  void run_control(unsigned char byte, std::string& echo);

  void insert(const std::string& key, std::string& echo);
  void erase_before(std::string& echo);
  void erase_at(std::string& echo);
  void erase_to_start(std::string& echo);
  void erase_to_end(std::string& echo);
  void erase_word_before(std::string& echo);
  void erase_range(std::size_t from, std::size_t to, std::string& echo);
  void move_left(std::string& echo);
  void move_right(std::string& echo);
  void move_home(std::string& echo);
  void move_end(std::string& echo);
  void enter(std::string& echo);
  void show_tail(std::size_t blanks, std::string& echo) const;

  std::size_t characters(std::size_t from, std::size_t to) const;
  std::size_t previous_start(std::size_t at) const;
  std::size_t next_start(std::size_t at) const;

  std::size_t max_bytes_;
  bool utf8_;
  State state_ = State::editing;
  std::string line_;
  std::size_t cursor_ = 0;  // byte offset in line_, always at the start of a character
  std::string pending_;     // an incomplete escape or UTF-8 sequence
};

}  // namespace morvelan::text
