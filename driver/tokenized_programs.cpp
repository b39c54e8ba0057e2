/*
 * Converts BASIC program text to its tokenized form, words the notes made while reading tokenized
 * programs, and tells which BASIC such a program is for. TextProgramTokenizer takes text in pieces
 * of any size: feed() gathers a line, end_line() tokenizes it and hands it to the writer, and
 * finish() must follow to take a last line that has no line end. BasicOfProgram is used as start,
 * feed, finish for each file. EscapeFinder and is_escape share one small matching function for
 * \xHH.
 */
#include "driver/tokenized_programs.h"

#include <cstdio>

#include "driver/messages.h"

namespace morvelan::driver {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kEndOfText = 0x1A;
// A typed line past this many bytes is too long whatever it holds: each \xHH, four bytes of
// text, stands for one byte of the line.
constexpr std::size_t kHeld = 4 * basic::kMaxTypedLine + 4;

std::string hex_bytes(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    char one[8];
    std::snprintf(one, sizeof one, "%s0x%02X", i == 0 ? "" : " ", bytes[i]);
    text += one;
  }
  return text;
}

bool is_hex_digit(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
         (byte >= 'a' && byte <= 'f');
}

}  // namespace

bool is_tokenized_program(const cassette::HeaderRecord& header) {
  return header.type() == cassette::HeaderRecord::kBasicProgram &&
         header.mode() == cassette::HeaderRecord::kBinaryMode;
}

cassette::HeaderRecord tokenized_header(const cassette::HeaderRecord& header) {
  cassette::HeaderRecord tokenized = header;
  // Byte 11 is the type, and the mode is written to both 12 and 13; the other bytes stay as they
  // were in `header`.
  tokenized.bytes[11] = cassette::HeaderRecord::kBasicProgram;
  tokenized.bytes[12] = cassette::HeaderRecord::kBinaryMode;
  tokenized.bytes[13] = cassette::HeaderRecord::kBinaryMode;
  return tokenized;
}

std::optional<basic::Basic> named_basic(cassette::Model model, bool model_given,
                                        std::optional<basic::Version> version) {
  // Either choice is enough to name a BASIC: a version given alone is combined with whatever
  // `model` holds. With neither, the answer is left open.
  if (!model_given && !version) return std::nullopt;
  return basic::basic_of(model, version);
}

TextProgramTokenizer::TextProgramTokenizer(basic::Basic basic) : basic_(basic), writer_(basic) {
  // feed() stops storing at kHeld bytes and clearing keeps the room, so the buffer need not grow
  // while lines are gathered.
  line_.reserve(kHeld);
}

void TextProgramTokenizer::feed(const std::uint8_t* text, std::size_t size,
                                TokenizeErrors& errors) {
  // ended_ outlasts the call, so pieces fed after the end-of-text byte are ignored.
  for (std::size_t i = 0; i < size && !ended_; ++i) {
    const std::uint8_t byte = text[i];
    if (byte == kEndOfText) {  // the end of the text, as LOAD takes it
      end_line(errors);
      ended_ = true;
      break;
    }
    // The CR has already ended the line. The flag is a member, so a CR LF split between two calls
    // still makes one line end; it is cleared here, so a second LF ends a line of its own.
    if (byte == kLf && after_cr_) {  // the LF of a CR LF
      after_cr_ = false;
      continue;
    }
    after_cr_ = byte == kCr;
    if (byte == kCr || byte == kLf) {
      end_line(errors);
      continue;
    }
    // Bytes past kHeld are counted but not stored, which bounds the memory a huge line takes while
    // its true length is kept for the error.
    if (line_.size() < kHeld) line_.push_back(byte);
    ++line_size_;
  }
}

void TextProgramTokenizer::finish(TokenizeErrors& errors) {
  // After an end-of-text byte line_size_ is already 0, so that line is not ended twice.
  if (line_size_ != 0) end_line(errors);
}

void TextProgramTokenizer::end_line(TokenizeErrors& errors) {
  // Counted before the test for blanks, so blank lines have numbers too and an error names the
  // line's place in the text.
  const std::uint64_t line = line_number_++;
  const std::size_t size = line_size_;
  line_size_ = 0;
  bool blank = true;
  for (const std::uint8_t byte : line_) {
    if (byte != kBlank && byte != kTab) blank = false;
  }
  if (blank) {
    line_.clear();
    return;
  }
  std::uint8_t out[basic::kMaxTokenizedLine];
  basic::TokenizedLine tokenized{};
  // line_ holds only the beginning of such a line, so it is refused without being tokenized. The
  // error carries the full length, held to UINT32_MAX to fit its field.
  if (size > kHeld) {
    tokenized.error = basic::LineError::line_too_long;
    tokenized.value = size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
  } else {
    tokenized = basic::tokenize_line(basic_, line_.data(), line_.size(), out);
  }
  line_.clear();
  if (tokenized.error != basic::LineError::none) {
    // A failure does not stop the work: the lines after it are still tokenized, so one pass
    // reports the errors of them all.
    failed_ = true;
    errors.line_error(line, tokenized.error, tokenized.value);
    return;
  }
  // An empty result takes its line number out of the program instead of adding a line.
  if (tokenized.empty()) {
    writer_.remove_line(tokenized.number);
    return;
  }
  if (!writer_.add_line(tokenized.number, out, tokenized.size)) {
    if (!too_big_) errors.too_big(line);  // once: every later line would be too
    failed_ = too_big_ = true;
  }
}

bool tokenize_text_program(const std::uint8_t* text, std::size_t size, basic::Basic basic,
                           std::vector<std::uint8_t>& payload, TokenizeErrors& errors) {
  TextProgramTokenizer tokenizer(basic);
  tokenizer.feed(text, size, errors);
  tokenizer.finish(errors);
  // Cleared before the test, so after a failure the caller holds an empty payload and not an old
  // or partial one.
  payload.clear();
  if (tokenizer.failed()) return false;
  payload = tokenizer.payload();
  return true;
}

std::string note_message(const basic::Note& note) {
  using basic::NoteKind;
  std::string place;
  const std::string offset = std::to_string(note.offset);
  // The line's own number is preferred; failing that the line before it is named, and with neither
  // only the offset is given.
  if (note.line_number) {
    place = format_message(_("line %s, offset %s: "), {std::to_string(*note.line_number), offset});
  } else if (note.after_line) {
    place =
        format_message(_("after line %s, offset %s: "), {std::to_string(*note.after_line), offset});
  } else {
    place = format_message(_("offset %s: "), {offset});
  }
  const std::string value = std::to_string(note.value);
  const std::string bytes = hex_bytes(note.bytes, note.size);
  switch (note.kind) {
    case NoteKind::unknown_token:
      return place +
             format_message(_("token %s that this BASIC lacks, kept as \\x escapes"), {bytes});
    case NoteKind::links_match_no_start: {
      char link[8];
      // The mask keeps the value to four digits, which with the closing zero fit the buffer.
      std::snprintf(link, sizeof link, "%04X", static_cast<unsigned>(note.value & 0xFFFF));
      return place + format_message(_("the first link ($%s) matches no BASIC's start: read as "
                                      "the family's BASIC 1.0"),
                                    {link});
    }
    case NoteKind::data_after_end:
      return place +
             format_message(P_("%s byte after the end of the program, ignored",
                               "%s bytes after the end of the program, ignored", note.value),
                            {value});
    case NoteKind::token_past_tables:
      return place + format_message(_("token %s that no BASIC has"), {bytes});
    case NoteKind::protected_program:
      return place + _("protected program (0xFE): not extracted, nothing decrypts it");
    case NoteKind::not_a_program: {
      char first[4];
      std::snprintf(first, sizeof first, "%02X", static_cast<unsigned>(note.value & 0xFF));
      return place + format_message(_("starts with 0x%s, not 0xFF: no tokenized program"), {first});
    }
    case NoteKind::zero_link_before_end:
      return place + format_message(P_("a link of zero before the end: the machine would drop "
                                       "the rest (%s byte)",
                                       "a link of zero before the end: the machine would drop "
                                       "the rest (%s bytes)",
                                       note.value),
                                    {value});
    case NoteKind::length_too_large:
      return place + format_message(_("the payload ends before the length (%s) says"), {value});
    case NoteKind::length_too_small:
      return place + format_message(_("the lines go on past the length (%s)"), {value});
    case NoteKind::line_without_end:
      return place + _("the line has no 00 where its link says it ends");
    case NoteKind::line_number_not_above:
      return place + format_message(_("line number %s is not above the line before's"), {value});
    case NoteKind::line_number_too_big:
      return place + format_message(_("line number %s is above 63999"), {value});
    case NoteKind::cut:
      return place + _("the program is cut: the file ends inside a line");
  }
  return place;
}

void NoteMessages::note(const basic::Note& note) {
  if (note.kind == basic::NoteKind::unknown_token) ++unknown_tokens_;
  // The kind alone decides between an error and a warning; unknown tokens are counted as well.
  if (basic::is_fault(note.kind)) {
    diagnostics_.file_error(file_, note_message(note));
  } else {
    diagnostics_.warning(file_, note_message(note));
  }
}

namespace {

// Finding the BASIC needs neither the lines nor the notes of the program, but the reader must be
// given somewhere to send them.
class NoLines final : public basic::ProgramLines {
 public:
  void line(const basic::ProgramLine& /*line*/) override {}
};

class NoNotes final : public basic::Notes {
 public:
  void note(const basic::Note& /*note*/) override {}
};

}  // namespace

void BasicOfProgram::start(const cassette::TapeFile& file, std::optional<basic::Basic> named) {
  reader_.reset();
  // Without a reader, for any other kind of file, feed() does nothing and finish() returns
  // nothing.
  if (is_tokenized_program(file.header)) reader_.emplace(file.family, named);
}

void BasicOfProgram::feed(const std::uint8_t* data, std::size_t size) {
  NoLines lines;
  NoNotes notes;
  // The BASIC is known from the first line on: the rest need not be read.
  if (reader_ && !reader_->basic()) reader_->feed(data, size, lines, notes);
}

std::optional<basic::Basic> BasicOfProgram::finish() {
  if (!reader_) return std::nullopt;
  NoLines lines;
  NoNotes notes;
  // A program may end before its BASIC is known, and this is the reader's last chance to settle
  // it. Once it is known feed() has stopped passing data, so a reader that saw only part of the
  // program is not finished.
  if (!reader_->basic()) reader_->finish(lines, notes);
  const std::optional<basic::Basic> basic =
      reader_->is_protected() ? std::nullopt : reader_->basic();
  reader_.reset();
  return basic;
}

namespace {

// How much of an escape ("\x" and two hexadecimal digits) is matched after `byte`, when
// `matched` was before it; 4 when `byte` ends one.
int next_match(int matched, std::uint8_t byte) {
  // A backslash starts a new match wherever it comes, so a broken escape does not hide the next
  // one: "\x4\x41" goes 1, 2, 3, 1, 2, 3, 4.
  if (byte == '\\') return 1;
  if (matched == 1 && byte == 'x') return 2;
  if ((matched == 2 || matched == 3) && is_hex_digit(byte)) return matched + 1;
  return 0;
}

}  // namespace

bool EscapeFinder::step(std::uint8_t byte) {
  position_.step(byte);
  matched_ = next_match(matched_, byte);
  if (matched_ != 4) return false;
  // Starting again from 0 keeps the digits of one escape from counting towards another.
  matched_ = 0;
  return true;
}

bool EscapeFinder::is_escape(const std::uint8_t* bytes) {
  // bytes[0] is taken to be the backslash and is not checked. The match goes on from 1, so "x41"
  // must give 2, 3 and 4; the loop stops at the first byte that does not fit, and up to bytes[3]
  // must be readable.
  for (int i = 1; i < 4; ++i) {
    if (next_match(i, bytes[i]) != i + 1) return false;
  }
  return true;
}

}  // namespace morvelan::driver
