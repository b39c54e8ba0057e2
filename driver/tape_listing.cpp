/*
 * Lists tapes as fixed-column lines on standard output and puts their faults into words.
 * cassette::read_tape drives a TapeWalker, which remembers the current file and whether a fault
 * fell inside it, then calls the hooks of the class derived from it. Lister is that class here: it
 * feeds each payload to a PayloadSummary and a BasicOfProgram and writes the line when the file
 * ends, since size and state are known only then. The tape's size and input must be set before
 * reading, because the wording of faults depends on them.
 */
#include "driver/tape_listing.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <utility>

#include "basic/program_file.h"
#include "cassette/file_selection.h"
#include "driver/file_packing.h"
#include "driver/file_streams.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "driver/stream_output.h"
#include "driver/tokenized_programs.h"
#include "platform/files.h"

namespace morvelan::driver {

namespace {

using cassette::BlockKind;
using cassette::HeaderRecord;
using cassette::TapeFaultKind;

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

// The decimal digits of `value`, in `digits` (room for 20).
std::string_view digits_of(std::uint64_t value, char (&digits)[20]) {
  // Digits are written from the back of the buffer, and the view returned points into it, so it
  // holds only until the same buffer is used again. UINT64_MAX has exactly 20 digits.
  std::size_t at = sizeof digits;
  // The body runs at least once, so 0 gives "0". For 45, '5' goes to index 19 and '4' to index 18,
  // and the view is the 2 bytes from 18.
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return {digits + at, sizeof digits - at};
}

std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
  return text;
}

// A header field as shown, appended to `line`: its bytes kept in place, those that are not
// printable ASCII as '?', so that the columns stay where they are.
void append_shown(std::string& line, std::string_view field) {
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte > 0x7E ? '?' : c;
  }
}

std::string type_word(std::uint8_t type) {
  switch (type) {
    case HeaderRecord::kBasicProgram:
      return "basic";
    case HeaderRecord::kDataFile:
      return "data";
    case HeaderRecord::kMachineCode:
      return "machine";
    default:
      return hex_byte(type);
  }
}

// Appends `text` and a blank, filled with blanks to `width` on the right (or on the left).
void pad(std::string& line, std::string_view text, std::size_t width, bool right = false) {
  // Text wider than the column is not cut; it pushes the rest of the line right. "45" set right in
  // 11 has a fill of 9: the line grows by 12 blanks and the digits overwrite those at 9 and 10,
  // leaving one blank after the column.
  const std::size_t fill = text.size() < width ? width - text.size() : 0;
  const std::size_t at = line.size();
  line.resize(at + text.size() + fill + 1, ' ');
  text.copy(&line[at + (right ? fill : 0)], text.size());
}

const char* family_word(cassette::Family family) {
  return family == cassette::Family::mo ? "MO" : "TO";
}

// "a header block", "a data block", "an end block".
std::string a_block(BlockKind kind) {
  switch (kind) {
    case BlockKind::header:
      return _("a header block");
    case BlockKind::data:
      return _("a data block");
    case BlockKind::end:
      return _("an end block");
  }
  return {};
}

// A recording's block whose sound was lost, which the tape holds as a block with a bad
// checksum: its missing bytes 0x00, or empty where nothing of it was read.
std::string lost_sound(const cassette::TapeFault& fault, const std::string& name) {
  // An empty result tells on_fault to keep the wording it already has.
  if (fault.kind != TapeFaultKind::bad_checksum) return {};
  if (!name.empty() && fault.block == BlockKind::data)
    return format_message(_("sound lost in data block %s of %s"),
                          {std::to_string(fault.data_block), name});
  if (!name.empty() && fault.block == BlockKind::end)
    return format_message(_("sound lost in the end block of %s"), {name});
  // Reached for a header block, or when no file is open to be named.
  return format_message(_("sound lost in %s"), {a_block(fault.block)});
}

}  // namespace

void PayloadSummary::start(const cassette::HeaderRecord& header) {
  // Everything kept from the file before is replaced here, so one object can serve a whole tape as
  // long as start() comes before each file's data.
  header_ = header;
  first_ = -1;
  reader_ = cassette::MachineCodeReader();
}

void PayloadSummary::add(const std::uint8_t* data, std::size_t size) {
  // An empty piece has no data[0] to read, and must not count as the payload's first byte.
  if (size == 0) return;
  if (first_ < 0) first_ = data[0];
  // Once the reader has failed it gets no more data; other types of file are not read for
  // addresses at all.
  if (header_.type() == HeaderRecord::kMachineCode && !reader_.failed()) reader_.add(data, size);
}

std::string PayloadSummary::mode_word() const {
  switch (header_.mode()) {
    case HeaderRecord::kAsciiMode:
      return "text";
    case HeaderRecord::kBinaryMode:
      if (header_.type() != HeaderRecord::kBasicProgram) return "binary";
      // With no payload first_ is still -1, which equals no byte, so an empty program is shown as
      // tokenized.
      return first_ == basic::kProtectedMark ? "protected" : "tokenized";
    default:
      return hex_byte(header_.mode());
  }
}

std::string PayloadSummary::address_word() const {
  if (header_.type() != HeaderRecord::kMachineCode) return "-";
  // finish() is run on a copy, so this method can be const and can be called again, or before more
  // data are added.
  cassette::MachineCodeReader reader = reader_;
  const cassette::MachineCodeCheck check = reader.finish();
  return check ? cassette::address_summary(check.summary) : "-";
}

std::string listing_header() {
  std::string line;
  // These widths must match those in append_listing_line. Each column takes its width and one
  // blank: FAMILY at 6 puts NAME at 7, and NAME at 8 puts EXT at 16.
  pad(line, "FAMILY", 6);
  pad(line, "NAME", 8);
  pad(line, "EXT", 3);
  pad(line, "TYPE", 7);
  pad(line, "MODE", 9);
  pad(line, "SIZE", 11, true);
  pad(line, "BLOCKS", 7, true);
  pad(line, "STATE", 6);
  pad(line, "ADDRESS", cassette::kAddressSummaryWidth);
  line += "FILE\n";
  return line;
}

std::string listing_line(const cassette::TapeFile& file, const cassette::TapeFileEnd& end,
                         bool sound, const PayloadSummary& payload, const FileOnMedium* medium) {
  std::string line;
  append_listing_line(line, file, end, sound, payload, medium);
  return line;
}

void append_listing_line(std::string& line, const cassette::TapeFile& file,
                         const cassette::TapeFileEnd& end, bool sound,
                         const PayloadSummary& payload, const FileOnMedium* medium) {
  // Shared by SIZE and BLOCKS: pad copies the digits into the line before the buffer is written
  // again.
  char digits[20];
  pad(line, medium != nullptr ? medium->family : family_word(file.family), 6);
  // NAME and EXT are fields of 8 and 3 bytes: they fill their columns.
  append_shown(line, file.header.name());
  line += ' ';
  append_shown(line, file.header.extension());
  line += ' ';
  pad(line, type_word(file.header.type()), 7);
  pad(line, payload.mode_word(), 9);
  pad(line, digits_of(end.size, digits), 11, true);
  pad(line,
      digits_of(medium != nullptr ? medium->blocks : end.data_blocks + 1 + (end.complete ? 1 : 0),
                digits),
      7, true);
  pad(line, sound ? "sound" : "broken", 6);
  pad(line, payload.address_word(), cassette::kAddressSummaryWidth);
  line += extracted_name(file.header);
  line += '\n';
}

void TapeWalker::on_file_start(const cassette::TapeFile& file) {
  file_ = file;
  in_file_ = true;
  fault_in_file_ = false;
  ++files_;
  file_started(file);
}

void TapeWalker::on_data(const std::uint8_t* payload, std::size_t size) {
  data(payload, size);
}

void TapeWalker::on_file_end(const cassette::TapeFileEnd& end) {
  // Cleared before the hook runs, so a fault met between this file and the next is counted for the
  // tape but not held against a file.
  in_file_ = false;
  // end.sound alone would miss a fault that the reader reported between the file's blocks, such as
  // garbage bytes.
  file_ended(file_, end, end.sound && !fault_in_file_);
}

void TapeWalker::on_fault(const cassette::TapeFault& fault) {
  ++faults_;
  if (in_file_) fault_in_file_ = true;
  // The name is known only between on_file_start and on_file_end. The messages below that say a
  // file has no end block therefore need their fault reported before that file is ended.
  const std::string name = in_file_ ? extracted_name(file_.header) : std::string();
  std::string what;
  switch (fault.kind) {
    case TapeFaultKind::bad_checksum:
      if (in_file_ && fault.block == BlockKind::data)
        what = format_message(_("bad checksum in data block %s of %s"),
                              {number(fault.data_block), name});
      else if (in_file_ && fault.block == BlockKind::end)
        what = format_message(_("bad checksum in the end block of %s"), {name});
      else
        what = format_message(_("bad checksum in %s"), {a_block(fault.block)});
      break;
    case TapeFaultKind::cut_short:
      what = _("block cut short: the tape ends inside it");
      break;
    case TapeFaultKind::garbage:
      // One run of garbage covering the whole tape, say 5000 bytes at offset 0 of a 5000-byte
      // image, is said without a place. The fault has been counted above all the same. A tape of
      // unknown length has tape_size_ at UINT64_MAX and gets the ordinary message.
      if (fault.offset == 0 && fault.size == tape_size_)
        return fault_found(_("not a cassette image: no block found"));
      what =
          format_message(P_("%s byte that is no block", "%s bytes that are no block", fault.size),
                         {number(fault.size)});
      break;
    case TapeFaultKind::bad_header:
      what = _("header block too short to hold a file's name");
      break;
    case TapeFaultKind::block_outside_file:
      what = format_message(_("%s outside any file"), {a_block(fault.block)});
      break;
    case TapeFaultKind::header_in_file:
      what = format_message(_("%s has no end block (another file starts here)"), {name});
      break;
    case TapeFaultKind::no_end_block:
      what = format_message(_("%s has no end block (the tape ends)"), {name});
      break;
    case TapeFaultKind::mixed_families:
      what = _("MO and TO blocks on one tape: the first block of the other family");
      break;
  }
  // Comes after the switch because it replaces the wording chosen there, and only where lost_sound
  // has something to say.
  if (input_ != nullptr && input_->sound_lost_at(fault.offset)) {
    if (std::string lost = lost_sound(fault, name); !lost.empty()) what = std::move(lost);
  }
  const std::string place = input_ != nullptr
                                ? input_->place(fault.offset)
                                : format_message(_("offset %s"), {number(fault.offset)});
  fault_found(format_message(_("%s: %s"), {place, what}));
}

namespace {

// The listing of one tape, written to standard output a line at a time; the faults said by
// `diagnostics` as they come, after what stands before them on standard output.
class Lister final : public TapeWalker {
 public:
  // The arguments are kept as references or a pointer, so the tape's name, its input and the
  // selection must outlive the lister.
  Lister(const std::string& tape, const TapeInput& input, const Options& options,
         Diagnostics& diagnostics, cassette::FileSelection* only)
      : tape_(tape), input_(input), options_(options), diagnostics_(diagnostics), only_(only) {}

  bool output_failed() const { return output_failed_ || std::ferror(stdout) != 0; }
  // Why, in the system's words as they were when it failed (EIO where it gave none).
  int output_error() const { return output_error_ != 0 ? output_error_ : EIO; }
  void put(const std::string& text) {
    // Cleared first so that a value left by an earlier call is not taken for the reason of this
    // failure; if it is still 0 afterwards, output_error() answers EIO.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failed();
  }
  void flush() {
    errno = 0;
    if (std::fflush(stdout) != 0) failed();
  }

 private:
  void file_started(const cassette::TapeFile& file) override {
    taken_ = only_ == nullptr || only_->selects(file.header);
    payload_.start(file.header);
    // basic_ is started only for a file that is listed under -v. For the others it holds no
    // reader, and feeding it does nothing.
    if (taken_ && options_.verbose)
      basic_.start(file, named_basic(options_.model, options_.model_given, options_.basic_version));
  }
  void data(const std::uint8_t* payload, std::size_t size) override {
    payload_.add(payload, size);
    basic_.feed(payload, size);
  }
  void file_ended(const cassette::TapeFile& file, const cassette::TapeFileEnd& end,
                  bool sound) override {
    // Called for every file, listed or not, because it also drops the reader, which would
    // otherwise go on taking the next file's data.
    const auto basic = basic_.finish();
    if (!taken_) return;
    // A disk's file: its face and its disk blocks, broken when the disk holds it damaged.
    const std::optional<FileOnMedium> medium = input_.file_info(file);
    line_.clear();
    append_listing_line(line_, file, end, sound && !(medium && medium->damaged), payload_,
                        medium ? &*medium : nullptr);
    put(line_);
    if (basic && options_.verbose) {
      // Standard output is buffered, so the line is pushed out before the note about it is
      // written.
      flush();
      diagnostics_.note(
          format_message(_("%s: %s: tokenized, read as %s"),
                         {tape_, extracted_name(file.header), basic::basic_name(*basic)}));
    }
  }
  void fault_found(const std::string& text) override {
    flush();
    diagnostics_.file_error(tape_, text);
  }
  void failed() {
    // Only the first failure sets the error, since later writes may fail for another reason.
    if (!output_failed_) output_error_ = errno;
    output_failed_ = true;
  }

  const std::string& tape_;
  const TapeInput& input_;
  const Options& options_;
  Diagnostics& diagnostics_;
  cassette::FileSelection* only_;  // --only, or nullptr for every file
  PayloadSummary payload_;
  std::string line_;  // the line of the last file, its room kept from file to file
  bool taken_ = true;
  BasicOfProgram basic_;  // -v
  bool output_failed_ = false;
  int output_error_ = 0;  // errno of the first failure
};

}  // namespace

int list_tapes(const Options& options, Diagnostics& diagnostics) {
  const bool several = options.operands.size() > 1;
  bool first = true;
  cassette::FileSelection only;
  const bool selecting = !options.only.empty() && only.parse(options.only);
  for (const std::string& tape : options.operands) {
    const std::unique_ptr<TapeInput> input = open_tape_input(tape, options, diagnostics);
    // `first` stays true here, so a tape that cannot be opened leaves no blank line above the
    // first listing.
    if (!input) continue;
    Lister lister(tape, *input, options, diagnostics, selecting ? &only : nullptr);
    lister.set_tape_size(input->known_size());
    lister.set_input(input.get());
    if (several) lister.put((first ? "" : "\n") + tape + ":\n");
    first = false;
    lister.put(listing_header());
    const cassette::TapeSummary summary = cassette::read_tape(input->bytes(), lister);
    // Pushes out the last lines before anything is said below, and brings out a write error that
    // buffering had held back.
    lister.flush();
    if (!summary.read_ok) {
      input->report_read_fault(tape, diagnostics);
    } else if (summary.files == 0 && summary.faults == 0) {
      diagnostics.file_error(tape, _("no file on the tape"));
    }
    if (lister.output_failed()) {
      diagnostics.error(
          format_message(_("write error: %s"), {system_error_text(lister.output_error())}));
      // With standard output gone the remaining tapes are not read, and unmatched names are not
      // reported because not every tape was searched.
      return diagnostics.exit_status();
    }
  }
  // One selection is shared by all the listers, so what matched nothing can be told only after the
  // last tape.
  if (selecting) report_unmatched(only, diagnostics);
  return diagnostics.exit_status();
}

}  // namespace morvelan::driver
