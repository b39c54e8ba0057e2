// The payload of a BASIC program saved tokenized (header mode bytes 00 00), both ways.
//
// The payload is FF, a length L (two bytes, big-endian), the lines, then 00 00. Each line
// is a link (two bytes), its number (two bytes, big-endian), its bytes and 00. BASIC 1.0
// links each line to the absolute address of the next one, counted from where the program
// starts (basic.h), and L counts the bytes after it; BASIC 128 and 512 link each line by
// its own length and count one byte more in L. LOAD relinks every line whose link is not
// zero, so that a wrong link is harmless; a zero link ends the program there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basic/basic.h"
#include "basic/notes.h"
#include "cassette/machine.h"

namespace morvelan::basic {

constexpr std::uint8_t kTokenizedMark = 0xFF;
constexpr std::uint8_t kProtectedMark = 0xFE;
// FF and L, then at most 65535 bytes that L counts.
constexpr std::size_t kMaxPayload = 3 + 0xFFFF;

// Gathers the lines of one program in the order of their numbers, as typing them would:
// a line replaces the one of the same number. At most kMaxPayload bytes are held.
class ProgramWriter {
 public:
  explicit ProgramWriter(Basic basic);

  // Adds a line as tokenize_line stored it; false when the program would no longer fit
  // (L is 16 bits, and so are BASIC 1.0's addresses): the program is left as it was.
  [[nodiscard]] bool add_line(std::uint16_t number, const std::uint8_t* bytes, std::size_t size);
  // Removes the line of this number, if any (a line typed with nothing but its number).
  void remove_line(std::uint16_t number);

  // The payload, links and L written. Valid until the next change.
  const std::vector<std::uint8_t>& payload();
  std::size_t lines() const { return lines_; }

 private:
  // The offset of the first line whose number is not below `number`, or of the end.
  std::size_t find(std::uint16_t number, bool& same) const;
  bool fits(std::size_t content) const;

  Basic basic_;
  std::vector<std::uint8_t> bytes_;  // FF, L, the lines, without the final 00 00
  std::vector<std::uint8_t> payload_;
  std::size_t lines_ = 0;
  std::optional<std::uint16_t> last_number_;
};

// One line of a program read, valid during the call that hands it over.
struct ProgramLine {
  std::uint16_t number;
  const std::uint8_t* bytes;  // the line's bytes, without its number and final 00
  std::size_t size;
  std::size_t offset;     // of the line's link in the payload
  std::string_view text;  // as list_line writes it: number, blank, keywords
};

class ProgramLines {
 public:
  virtual ~ProgramLines() = default;
  virtual void line(const ProgramLine& line) = 0;
};

// Reads a payload fed in chunks of any size and hands its lines over one by one, listed.
// The BASIC is the one given, or found from the first line's link within the family of the
// framing: the line's own length is BASIC 128 (MO) or 512 (TO), an address from $25A4,
// $65F5 or $6621 BASIC 1.0 of the MO, the TO7 or the TO8; a link near no start is a
// links_match_no_start warning and the family's BASIC 1.0.
//
// The program is read as far as it is sound: a fault (notes.h) is reported with its place,
// no line is handed over from there on, and failed() is true. A link that is wrong but not
// zero is no fault. A protected program (FE) is a fault: nothing of it is listed.
// At most kMaxPayload bytes are held.
class ProgramReader {
 public:
  explicit ProgramReader(cassette::Family family, std::optional<Basic> basic = std::nullopt);

  void feed(const std::uint8_t* data, std::size_t size, ProgramLines& lines, Notes& notes);
  // The end of the payload.
  void finish(ProgramLines& lines, Notes& notes);

  bool failed() const { return failed_; }
  bool is_protected() const { return protected_; }
  // The BASIC the program is read as, once known (after the first line, or at the end).
  std::optional<Basic> basic() const { return basic_; }
  std::size_t lines_read() const { return lines_read_; }

 private:
  enum class State { header, lines, ended, stopped };
  enum class Step { done, wait, stop };

  Step step(bool at_end, ProgramLines& lines, Notes& notes);
  void run(bool at_end, ProgramLines& lines, Notes& notes);
  // Waits for byte `end` (exclusive) of the payload, or reports that L stops before it.
  Step need(std::size_t end, Notes& notes);
  void detect(std::uint16_t link, std::size_t line_size, Notes& notes);
  std::size_t limit() const;
  // The offset of the next line that a line at `offset` links to under the BASIC.
  std::size_t linked_next(std::size_t offset, std::uint16_t link) const;
  std::uint16_t exact_link(std::size_t offset, std::size_t next) const;
  // Whether a line at `next` is linked as the lines after a missing 00 would be.
  Step follows_missing_end(std::size_t next, bool at_end, bool& confirmed) const;
  void fault(NoteKind kind, std::size_t offset, std::optional<std::uint16_t> number,
             std::uint32_t value, Notes& notes);
  std::uint16_t word(std::size_t offset) const {
    return static_cast<std::uint16_t>(buffer_[offset] << 8 | buffer_[offset + 1]);
  }

  cassette::Family family_;
  std::optional<Basic> basic_;
  bool given_basic_;
  State state_ = State::header;
  bool failed_ = false;
  bool protected_ = false;
  bool trusted_links_ = false;        // every link so far exactly right
  std::vector<std::uint8_t> buffer_;  // the payload, up to FF, L and the L bytes after
  std::uint64_t total_ = 0;           // bytes fed, held or not
  std::uint16_t length_ = 0;          // L
  std::size_t position_ = 3;          // of the next line
  std::size_t end_ = 0;               // after the end of program's 00 00
  std::size_t last_offset_ = 0;       // of the last line handed over
  std::optional<std::uint16_t> last_number_;
  std::size_t lines_read_ = 0;
  std::string text_;
};

}  // namespace morvelan::basic
