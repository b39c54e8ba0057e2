// The characters each model holds beyond ASCII, and the text conversions between UTF-8 and
// the machine's bytes.
//
// Every model stores an accented letter as three bytes, 0x16, an accent code and the plain
// letter, and a few symbols as 0x16 and one code. What the screen shows differs by model;
// only what a model shows correctly counts as held, anything else is written in its
// closest plain form (with a note for the caller), so that no byte from 0x80 up ever
// reaches the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cassette/basic_places.h"
#include "cassette/machine.h"

namespace morvelan::cassette {

// The byte that starts every sequence of the machines' character set.
constexpr std::uint8_t kSequenceStart = 0x16;

// The machine's bytes for `character` on `model` (two or three, the first kSequenceStart),
// or an empty view when the model does not hold it. ASCII is never a sequence.
std::string_view machine_sequence(Model model, char32_t character);

// The closest plain ASCII form of a character ("E" for É, "oe" for œ, "\"" for «), or an
// empty view when it has none. ASCII is its own plain form; a combining accent's plain form
// is empty too (the letter before it already stands for both).
std::string_view plain_form(char32_t character);
// The plain form that may stand where `before` has reached in a program: plain_form(character)
// unless it would end or open a string or a comment there (a quote inside a string; a quote, an
// apostrophe or the end of REM in the program's own words), then a blank.
std::string_view plain_form_at(char32_t character, const BasicPlaces& before);
bool is_combining_mark(char32_t character);

// A place in a text: LF, CR and CR LF each end one line.
struct TextPosition {
  std::uint64_t line = 1;
  std::uint64_t column = 1;  // of the next character
  bool after_cr = false;

  void step(char32_t character) {
    if (character == '\n') {
      line += after_cr ? 0 : 1;
      column = 1;
      after_cr = false;
    } else if (character == '\r') {
      ++line;
      column = 1;
      after_cr = true;
    } else {
      ++column;
      after_cr = false;
    }
  }

  // step() for each of `size` bytes.
  void run(const std::uint8_t* bytes, std::size_t size);
};

// One thing the encoder or decoder has to say about a character. Lines count LF, CR and
// CR LF as one line end each; lines and columns are 1-based, columns in characters (in
// bytes for the decoder, which reads the machine's bytes).
struct CharsetNote {
  enum class Kind {
    replaced,          // a character the model does not hold: `written` is its plain form
    no_plain_form,     // a character without any plain form: `written` is "?"
    dropped,           // a combining accent, written as nothing (the letter stands alone)
    invalid_utf8,      // an error: no character here (`character` is the first bad byte)
    cut_at_end,        // an error: the text ends inside a character
    unknown_sequence,  // decoder: a 0x16 sequence that no model holds, kept escaped
    high_byte,         // decoder: a byte from 0x80 up, kept escaped
  };
  Kind kind;
  std::uint64_t line;
  std::uint64_t column;
  char32_t character;        // the character (or, for the byte kinds, the byte)
  std::string_view written;  // what went out instead (static storage, or empty)
};

bool is_error(CharsetNote::Kind kind);

// Receives the notes, in the order of the text.
class CharsetNotes {
 public:
  virtual ~CharsetNotes() = default;
  virtual void note(const CharsetNote& note) = 0;
};

// UTF-8 text to the machine's bytes for one model, in chunks of any size: a character may
// be split between chunks. ASCII passes through, line ends included (they are converted
// later, when the text is packed). A UTF-8 byte-order mark at the very start is dropped.
// Invalid UTF-8 is an error: `feed` returns what came before it, reports it and takes no
// more (failed() is true from then on).
class MachineTextEncoder {
 public:
  explicit MachineTextEncoder(Model model) : model_(model) {}

  // The room `out` needs for a chunk of `size` bytes.
  static constexpr std::size_t max_output(std::size_t size) { return 2 * size + 8; }

  // Encodes the chunk into `out` (room for max_output(size) bytes) and returns the number
  // of bytes written.
  std::size_t feed(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                   CharsetNotes& notes);
  // feed(), but a chunk of ASCII alone, which the machines take as it is, is not copied:
  // returns where the encoded bytes are (`text` itself or `out`), their number in `written`.
  const std::uint8_t* convert(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              std::size_t& written, CharsetNotes& notes);
  // The end of the text: a character cut short there is an error. Writes nothing.
  void finish(CharsetNotes& notes);

  bool failed() const { return failed_; }

 private:
  std::size_t put(char32_t character, std::uint8_t* out, CharsetNotes& notes);
  // Takes a run of ASCII bytes, the same bytes on the machine.
  void take_ascii(const std::uint8_t* text, std::size_t size);
  void fail(CharsetNote::Kind kind, char32_t byte, CharsetNotes& notes);

  Model model_;
  bool failed_ = false;
  bool at_start_ = true;
  TextPosition position_;
  BasicPlaces places_;
  // A character being gathered across chunks.
  char32_t partial_ = 0;
  unsigned partial_needed_ = 0;  // continuation bytes still to come
  char32_t partial_minimum_ = 0;
};

// The machine's bytes back to UTF-8, in chunks: each sequence that some model holds
// becomes its character, whatever the model (a tape says nothing of the model that wrote
// it). A 0x16 that starts no known sequence is kept as the text "\x16" followed by its
// (up to two) bytes escaped as "\xHH", and a byte from 0x80 up as "\xHH", each with a note.
// Line ends pass through.
class MachineTextDecoder {
 public:
  // The room `out` needs for a chunk of `size` bytes.
  static constexpr std::size_t max_output(std::size_t size) { return 4 * size + 12; }

  std::size_t feed(const std::uint8_t* bytes, std::size_t size, std::uint8_t* out,
                   CharsetNotes& notes);
  // Writes what is left of a sequence cut by the end of the text (room for 12 bytes).
  std::size_t finish(std::uint8_t* out, CharsetNotes& notes);

 private:
  std::size_t flush_unknown(std::uint8_t* out, CharsetNotes& notes);

  std::uint8_t held_[3] = {};
  unsigned held_size_ = 0;
  TextPosition held_position_;
  TextPosition position_;
};

// Appends `character` to `out` as UTF-8 (up to 4 bytes).
std::size_t put_utf8(char32_t character, std::uint8_t* out);

// A file name (UTF-8) made plain ASCII for the header block, whatever the model, and upper
// case as the header is: an accented letter becomes its plain capital (a combining accent
// nothing), any other non-ASCII character its plain form when that is letters and digits,
// or '_'. A byte that is not UTF-8 becomes '_'. Cutting to 8 + 3 is left to HeaderRecord.
std::string plain_header_name(std::string_view file_name);

}  // namespace morvelan::cassette
