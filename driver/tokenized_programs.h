// BASIC programs stored tokenized (header mode 00 00), as the command line writes and
// reads them: a listing in the machine's bytes tokenized line by line into the program's
// payload, and what the reader of such a payload has to say, said as messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "basic/basic.h"
#include "basic/line_tokenizer.h"
#include "basic/notes.h"
#include "basic/program_file.h"
#include "cassette/block_format.h"
#include "cassette/machine.h"
#include "cassette/machine_charset.h"
#include "cassette/tape_reader.h"
#include "driver/diagnostics.h"

namespace morvelan::driver {

// Whether a file of this header is a BASIC program stored tokenized (or protected).
bool is_tokenized_program(const cassette::HeaderRecord& header);

// Whether a tokenized program's payload, told by its first byte, is protected (FE in place
// of FF): stored scrambled, so that nothing lists it.
constexpr bool is_protected_payload(std::uint8_t first_byte) {
  return first_byte == basic::kProtectedMark;
}

// The same header with the mode of a tokenized program (00 00).
cassette::HeaderRecord tokenized_header(const cassette::HeaderRecord& header);

// The BASIC that -m and --basic name, or none when neither was given (the program reader
// then finds it from the links). Empty too when the model lacks the version: the options
// refuse that before any run.
std::optional<basic::Basic> named_basic(cassette::Model model, bool model_given,
                                        std::optional<basic::Version> version);

// What the tokenizer finds in a listing's lines.
class TokenizeErrors {
 public:
  virtual ~TokenizeErrors() = default;
  // A line that cannot be tokenized. `line` is 1-based in the text.
  virtual void line_error(std::uint64_t line, basic::LineError error, std::uint32_t value) = 0;
  // The line would make the program larger than a tokenized file holds (64 KiB, and BASIC 1.0's
  // addresses end at $FFFF); said once,
  // for the first line that does not fit.
  virtual void too_big(std::uint64_t line) = 0;
};

// Tokenizes a listing in the machine's bytes, fed in chunks of any size, line by line as
// BASIC does when each line is typed: a line ends at CR, LF or CR LF, and the text at a
// Ctrl-Z mark (0x1A); blank lines (only blanks or TABs) are skipped; a line of nothing but its
// number deletes the line of that number; a line replaces an earlier one of the same number. \xHH
// stands for the byte HH. At most one typed line and the program (64 KiB) are held.
class TextProgramTokenizer {
 public:
  explicit TextProgramTokenizer(basic::Basic basic);

  void feed(const std::uint8_t* text, std::size_t size, TokenizeErrors& errors);
  void finish(TokenizeErrors& errors);

  // Whether any line could not be tokenized or the program outgrew the file.
  bool failed() const { return failed_; }
  // The program's payload (FF, L, the lines, 00 00). Valid until the next feed.
  const std::vector<std::uint8_t>& payload() { return writer_.payload(); }

 private:
  void end_line(TokenizeErrors& errors);

  basic::Basic basic_;
  basic::ProgramWriter writer_;
  std::vector<std::uint8_t> line_;  // the typed line so far, at most kHeld bytes
  std::size_t line_size_ = 0;       // its whole size, held or not
  std::uint64_t line_number_ = 1;   // in the text
  bool after_cr_ = false;
  bool ended_ = false;  // by a Ctrl-Z mark
  bool too_big_ = false;
  bool failed_ = false;
};

// A text program's payload (as a .k7 text file holds it, in the machine's bytes) tokenized
// for `basic` into `payload`. False when a line cannot be tokenized or the program does
// not fit: each such line said through `errors`, `payload` then left empty.
bool tokenize_text_program(const std::uint8_t* text, std::size_t size, basic::Basic basic,
                           std::vector<std::uint8_t>& payload, TokenizeErrors& errors);

// The message for what the program reader noted: its place (the line, and the offset in the
// payload) then what it found.
std::string note_message(const basic::Note& note);

// The reader's notes said through `diagnostics` as "FILE: line N, offset M: ...": warnings,
// and faults as errors (status 1).
class NoteMessages final : public basic::Notes {
 public:
  NoteMessages(std::string file, Diagnostics& diagnostics)
      : file_(std::move(file)), diagnostics_(diagnostics) {}
  void note(const basic::Note& note) override;
  // The tokens a BASIC lacks noted since the last call: the line being listed holds them.
  std::size_t take_unknown_tokens() { return std::exchange(unknown_tokens_, 0); }

 private:
  std::string file_;
  Diagnostics& diagnostics_;
  std::size_t unknown_tokens_ = 0;
};

// The BASIC that a tokenized program on a tape is read as, for -v: its lines and notes are
// not kept (--extract says them).
class BasicOfProgram {
 public:
  // A file starts: its program is read when it is tokenized, with `named` (named_basic) or
  // the BASIC its links tell.
  void start(const cassette::TapeFile& file, std::optional<basic::Basic> named);
  void feed(const std::uint8_t* data, std::size_t size);
  // The file ends: the BASIC its program was read as, if it is tokenized and told one.
  std::optional<basic::Basic> finish();

 private:
  std::optional<basic::ProgramReader> reader_;
};

// Finds \xHH escapes in a listing in the machine's bytes: without --tokenize, each reaches
// the machine as its four characters. Fed in chunks of any size; says the line and column
// of each (1-based) through `found`.
class EscapeFinder {
 public:
  template <typename Found>
  void feed(const std::uint8_t* text, std::size_t size, Found&& found) {
    std::size_t at = 0;
    // An escape begun at the end of the last piece goes on a byte at a time.
    for (; at < size && matched_ != 0; ++at) {
      if (step(text[at])) found(position_.line, position_.column - 4);
    }
    // Then only a backslash can start one, and the place is moved over the bytes before each
    // escape found and over the rest at the end, not for every backslash.
    std::size_t placed = at;
    while (at < size) {
      const void* slash = std::memchr(text + at, '\\', size - at);
      if (slash == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(slash) - text);
      if (size - at < 4) {
        // The next piece may hold the rest of it.
        position_.run(text + placed, at - placed);
        for (; at < size; ++at) {
          if (step(text[at])) found(position_.line, position_.column - 4);
        }
        return;
      }
      if (is_escape(text + at)) {
        position_.run(text + placed, at - placed);
        found(position_.line, position_.column);
        placed = at;
        at += 4;
      } else {
        ++at;
      }
    }
    position_.run(text + placed, size - placed);
  }

 private:
  // Takes the next byte; true when it ends an escape.
  bool step(std::uint8_t byte);
  // Whether the four bytes at `bytes`, a backslash first, are an escape.
  static bool is_escape(const std::uint8_t* bytes);

  cassette::TextPosition position_;
  int matched_ = 0;  // of "\x" and its hexadecimal digits
};

}  // namespace morvelan::driver
