/*
 * Turns an input file into tape blocks written to a byte sink. pack_file finds the input's kind
 * and picks a route: recordings go through copy_recording, tapes and disks are walked by read_tape
 * and framed again by TapeCopy, machine code and raw data go through an ImagePacker, and text goes
 * to pack_open_program. A PackRun is passed along with the family, the settings and the --only
 * selection, so check_selection belongs after the last file. PackOutcome tells an input that
 * failed from a sink that refused a write; messages are given only when a Diagnostics is passed.
 */
#include "driver/file_packing.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cassette/block_format.h"
#include "cassette/image_packer.h"
#include "cassette/machine_code.h"
#include "cassette/tape_reader.h"
#include "driver/input_kind.h"
#include "driver/messages.h"
#include "driver/recording_input.h"
#include "driver/stream_output.h"
#include "driver/tape_input.h"
#include "driver/tape_listing.h"
#include "driver/tokenized_programs.h"

namespace morvelan::driver {

namespace {

using cassette::HeaderRecord;
using cassette::MachineCodeFault;

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

HeaderRecord with_kind(HeaderRecord header, std::uint8_t type, std::uint8_t mode) {
  header.bytes[11] = type;
  header.bytes[12] = mode;
  header.bytes[13] = mode;
  return header;
}

// Counts the bytes and the blocks (each block is one write) that go through to the sink.
class CountingSink final : public cassette::ByteSink {
 public:
  explicit CountingSink(cassette::ByteSink& out) : out_(out) {}
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    // Counted before the write is known to succeed. That does no harm, because the counts are read
    // through packed, which is reached only when no write was refused.
    bytes += size;
    ++blocks;
    return out_.write(data, size);
  }
  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;

 private:
  cassette::ByteSink& out_;
};

// The packer's content as a sink, for what the machine-code builder writes.
class PackerSink final : public cassette::ByteSink {
 public:
  explicit PackerSink(cassette::ImagePacker& packer) : packer_(packer) {}
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    return static_cast<bool>(packer_.add(data, size));
  }

 private:
  cassette::ImagePacker& packer_;
};

// Why a file is not machine code in the chunked form, in words.
std::string machine_code_fault(const cassette::MachineCodeCheck& check) {
  const std::string chunk = number(check.chunk);
  const std::string offset = number(check.offset);
  switch (check.fault) {
    case MachineCodeFault::none:
      break;
    case MachineCodeFault::no_bytes:
      return _("no byte of machine code in it");
    case MachineCodeFault::bad_chunk_kind:
      return format_message(_("chunk %s at offset %s starts with 0x%s, neither 00 (bytes) nor FF "
                              "(the end)"),
                            {chunk, offset, hex(check.kind_byte, 2)});
    case MachineCodeFault::head_cut_short:
      return format_message(_("the file ends inside the head of chunk %s at offset %s"),
                            {chunk, offset});
    case MachineCodeFault::length_past_end:
      // The plural follows the length the chunk announces, not the bytes present: a chunk of 300
      // bytes for 6000 with 120 there reads "holds 300 bytes for 6000, and the file ends after 120
      // of them".
      return format_message(
          P_("chunk %s at offset %s holds %s byte for %s, and the file has %s of it",
             "chunk %s at offset %s holds %s bytes for %s, and the file ends after %s of them",
             check.length),
          {chunk, offset, number(check.length), hex(check.address, 4), number(check.present)});
    case MachineCodeFault::passes_ffff:
      return format_message(_("chunk %s at offset %s: %s bytes from %s go past FFFF"),
                            {chunk, offset, number(check.length), hex(check.address, 4)});
    case MachineCodeFault::bad_end_chunk:
      return format_message(_("the end chunk at offset %s is FF %s, not FF 0000"),
                            {offset, hex(check.end_bytes, 4)});
    case MachineCodeFault::no_end_chunk:
      return format_message(
          P_("no end chunk (FF 00 00 and the start) after its %s chunk",
             "no end chunk (FF 00 00 and the start) after its %s chunks", check.chunk),
          {chunk});
    case MachineCodeFault::bytes_after_end:
      return format_message(P_("%s byte after the end chunk, at offset %s",
                               "%s bytes after the end chunk, at offset %s", check.present),
                            {number(check.present), offset});
  }
  return {};
}

// Reads `input` to its end, handing each piece to `take`; false (said) when a read fails.
template <typename Take>
bool read_all(platform::InputFile& input, const std::string& file, Diagnostics* diagnostics,
              Take take) {
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[platform::InputFile::kReadSize]);
  for (;;) {
    std::size_t got = 0;
    if (const platform::Fault fault = input.read(buffer.get(), platform::InputFile::kReadSize, got);
        fault != platform::Fault::none) {
      if (diagnostics != nullptr) diagnostics->file_fault(file, fault);
      return false;
    }
    if (got == 0) return true;
    // Stopping early also returns true, since false means a failed read. A caller whose `take` can
    // stop must keep its own note of why, as pack_as_stored does with `refused`.
    if (!take(buffer.get(), got)) return true;
  }
}

PackOutcome packed(const CountingSink& counted, PackCount* count) {
  if (count != nullptr) *count = {counted.bytes, counted.blocks};
  return PackOutcome::packed;
}

// Bytes carried as they stand: machine code in the chunked form (checked) or a data file
// of bytes.
PackOutcome pack_as_stored(platform::InputFile& input, const std::string& file,
                           const HeaderRecord& header, bool machine_code, const PackRun& run,
                           cassette::ByteSink& out, Diagnostics* diagnostics, PackCount* count) {
  CountingSink counted(out);
  cassette::ImagePacker packer(counted, header, run.family, cassette::PackedContent::as_stored);
  // begin comes before anything is read, so on a later input_failed the sink may already hold a
  // part of this file. A caller that wants none of it has to drop what the sink received.
  if (!packer.begin()) return PackOutcome::output_failed;
  cassette::MachineCodeReader reader;
  bool refused = false;
  if (!read_all(input, file, diagnostics, [&](const std::uint8_t* data, std::size_t size) {
        // The reader sees a piece before the packer does, so the piece that shows a fault is not
        // packed; the pieces before it already were.
        if (machine_code) reader.add(data, size);
        if (machine_code && reader.failed()) return false;
        refused = !packer.add(data, size);
        return !refused;
      }))
    return PackOutcome::input_failed;
  // Tested before the reader is finished: a refused write stops the reading midway, and finish
  // would then judge a sound file from its first part alone.
  if (refused) return PackOutcome::output_failed;
  if (machine_code) {
    const cassette::MachineCodeCheck check = reader.finish();
    if (!check) {
      if (diagnostics != nullptr)
        diagnostics->file_error(
            file, format_message(_("not machine code in the chunked form: %s (for a bare "
                                   "binary, give --load=ADDR)"),
                                 {machine_code_fault(check)}));
      return PackOutcome::input_failed;
    }
  }
  if (!packer.finish()) return PackOutcome::output_failed;
  return packed(counted, count);
}

// A bare binary built into the chunked form from --load and --exec.
PackOutcome pack_bare_binary(platform::InputFile& input, const std::string& file,
                             const HeaderRecord& header, const PackRun& run,
                             cassette::ByteSink& out, Diagnostics* diagnostics, PackCount* count) {
  // run.options.load must hold a value, which pack_file tests before coming here. Without --exec
  // the program starts at its load address: --load=6000 alone gives 6000 for both.
  const std::uint16_t load = *run.options.load;
  cassette::MachineCodeBuilder builder(load, run.options.exec.value_or(load));
  std::uint64_t size = 0;
  bool passed = false;
  // Reading goes on after the builder has refused a piece, so that size is the whole file's for
  // the message. With --load=C000 there are 16384 bytes up to FFFF; a file of 20000 is read
  // through and reported as 20000. Once passed is true, the builder gets no more pieces.
  if (!read_all(input, file, diagnostics, [&](const std::uint8_t* data, std::size_t piece) {
        size += piece;
        passed = passed || !builder.add(data, piece);
        return true;
      }))
    return PackOutcome::input_failed;
  if (passed) {
    if (diagnostics != nullptr)
      diagnostics->file_error(file, format_message(_("%s bytes loaded at %s would go past FFFF"),
                                                   {number(size), hex(load, 4)}));
    return PackOutcome::input_failed;
  }
  // The packer starts only here, once the range has been checked, so an unreadable or too long
  // file has written nothing to `out`.
  CountingSink counted(out);
  cassette::ImagePacker packer(counted, header, run.family, cassette::PackedContent::as_stored);
  if (!packer.begin()) return PackOutcome::output_failed;
  PackerSink content(packer);
  if (builder.finish(content) != cassette::MachineCodeBuildFault::none)
    return PackOutcome::output_failed;
  if (!packer.finish()) return PackOutcome::output_failed;
  return packed(counted, count);
}

// The words of a tape's fault outside its files, as --list says them.
class FaultWords final : public TapeWalker {
 public:
  std::string text;

 private:
  void file_ended(const cassette::TapeFile& /*file*/, const cassette::TapeFileEnd& /*end*/,
                  bool /*sound*/) override {}
  void fault_found(const std::string& what) override { text = what; }
};

// Why a text program copied from a tape could not be tokenized: the first line said.
class CopyTokenizeErrors final : public TokenizeErrors {
 public:
  void line_error(std::uint64_t line, basic::LineError error, std::uint32_t /*value*/) override {
    if (!text.empty()) return;
    const std::string at = std::to_string(line);
    text = error == basic::LineError::no_line_number
               ? format_message(_("text line %s: a line without a line number"), {at})
           : error == basic::LineError::line_number_too_big
               ? format_message(_("text line %s: a line number above 63999"), {at})
               : format_message(_("text line %s: too long for BASIC's input"), {at});
  }
  void too_big(std::uint64_t line) override {
    if (text.empty())
      text = format_message(
          _("text line %s: the program tokenized no longer fits in the machine's memory"),
          {std::to_string(line)});
  }
  std::string text;
};

// Every file of a tape (those that --only takes) framed again onto `out`.
class TapeCopy final : public cassette::TapeVisitor {
 public:
  TapeCopy(const std::string& tape, PackRun& run, cassette::ByteSink& out, Diagnostics* diagnostics)
      : tape_(tape), run_(run), out_(out), diagnostics_(diagnostics) {}

  // Called before read_tape, so that words_ has the input and its size before a fault needs
  // wording. It is given the input's address, so the input must outlive the walk.
  void set_input(const TapeInput& input) {
    words_.set_input(&input);
    words_.set_tape_size(input.known_size());
  }

  void on_file_start(const cassette::TapeFile& file) override {
    // Files left out by --only are counted too, so the number in a message is the file's place on
    // the tape.
    ++index_;
    name_ = cassette::shown_file_name(file.header);
    in_file_ = true;
    // Asked even after a failure, so that a name matched later on the tape is not reported by
    // check_selection as found nowhere.
    current_taken_ = !run_.selecting || run_.only.selects(file.header);
    if (!current_taken_) return;
    ++taken_;
    // Once something has gone wrong nothing more is written, but the tape is still walked on and
    // the faults of its later files are reported.
    if (failed_ || refused_) return;
    const HeaderRecord& header = file.header;
    const bool tokenized =
        header.type() == HeaderRecord::kBasicProgram && header.mode() != HeaderRecord::kAsciiMode;
    // Machine code and tokenized programs are refused when the tape is for the other family. Text
    // programs and data files pass: their blocks are framed for run_.family instead.
    if (file.family != run_.family && (header.type() == HeaderRecord::kMachineCode || tokenized)) {
      fail(format_message(
          header.type() == HeaderRecord::kMachineCode
              ? _("machine code for the %s machines, and the tape is for the %s machines")
              : _("a tokenized program for the %s machines, and the tape is for the %s machines"),
          {cassette::family_name(file.family), cassette::family_name(run_.family)}));
      return;
    }
    // --tokenize: a text program copied here is tokenized, its payload gathered by the
    // tokenizer and framed at its end, in place of being copied block by block.
    if (run_.settings.tokenize && header.type() == HeaderRecord::kBasicProgram &&
        header.mode() == HeaderRecord::kAsciiMode) {
      tokenizer_.emplace(*run_.settings.tokenize);
      // Cleared for each program, or the words kept from an earlier one would hide this one's.
      errors_ = CopyTokenizeErrors();
      header_ = header;
      return;
    }
    // Set on this path alone, so on_data and on_file_end do not copy the blocks of files that are
    // left out, refused or being tokenized.
    copying_ = true;
    put(cassette::frame_header_block(header, block_, run_.family));
  }

  // Each block as the tape holds it, framed again for the run's family: its payload, and
  // so how the file is cut into blocks, untouched.
  void on_data(const std::uint8_t* payload, std::size_t size) override {
    if (copying_)
      put(cassette::frame_block(cassette::BlockKind::data, payload, size, block_, run_.family));
    if (tokenizer_) tokenizer_->feed(payload, size, errors_);
  }

  void on_file_end(const cassette::TapeFileEnd& end) override {
    in_file_ = false;
    if (tokenizer_) {
      // A program whose end is lacking is not tokenized, since its first part would come out
      // looking whole. Its tokenizer is dropped all the same, before the next file.
      if (end.complete) put_tokenized();
      tokenizer_.reset();
    }
    // A file with no end block has its fault said already.
    if (copying_ && end.complete)
      put(cassette::frame_block(cassette::BlockKind::end, nullptr, 0, block_, run_.family));
    copying_ = false;
  }

  void on_fault(const cassette::TapeFault& fault) override {
    using cassette::TapeFaultKind;
    // Outside a file there is no name or number to give, so the fault is the tape's and fails the
    // copy even under --only.
    if (!in_file_) {
      words_.on_fault(fault);
      return fail_tape(words_.text);
    }
    // A file left out by --only may be broken: what is taken is copied whole.
    if (!current_taken_) return;
    std::string what;
    switch (fault.kind) {
      case TapeFaultKind::bad_checksum:
        what = fault.block == cassette::BlockKind::end
                   ? std::string(_("end block: bad checksum"))
                   : format_message(_("data block %s: bad checksum"), {number(fault.data_block)});
        break;
      case TapeFaultKind::header_in_file:
        what = _("no end block (another file starts here)");
        // The broken file ends here, while index_ and name_ are still its own for the message
        // below. A fault met before the next file starts then counts as the tape's.
        in_file_ = false;
        break;
      case TapeFaultKind::no_end_block:
        what = _("no end block (the tape ends)");
        break;
      case TapeFaultKind::cut_short:
        what = _("block cut short: the tape ends inside it");
        break;
      default:
        words_.on_fault(fault);
        what = words_.text;
        break;
    }
    fail(what);
  }

  bool failed() const { return failed_; }
  bool refused() const { return refused_; }
  std::uint64_t taken() const { return taken_; }

 private:
  // Each block is framed in block_ and written before the next is framed, so one buffer is enough.
  // The first refused write stops the rest.
  void put(std::size_t size) {
    if (failed_ || refused_) return;
    if (!out_.write(block_, size)) refused_ = true;
  }
  // "TAPE: file N (NAME): what", once for a file.
  // The tokenized program of the text program just read: its header, its data blocks, its
  // end block.
  void put_tokenized() {
    // finish can still report an error, so failed is asked after it. Nothing of this program has
    // been written by then, so one that cannot be tokenized leaves no header or blocks behind.
    tokenizer_->finish(errors_);
    if (tokenizer_->failed()) return fail(errors_.text);
    put(cassette::frame_header_block(tokenized_header(header_), block_, run_.family));
    const std::vector<std::uint8_t>& payload = tokenizer_->payload();
    const std::size_t full = cassette::framing_of(run_.family).data_payload;
    // Full blocks, then what is left: if full were 254, 600 bytes would go as 254, 254 and 92. An
    // empty payload makes no data block, just the header and the end.
    for (std::size_t at = 0; at < payload.size(); at += full) {
      const std::size_t size = payload.size() - at < full ? payload.size() - at : full;
      put(cassette::frame_block(cassette::BlockKind::data, payload.data() + at, size, block_,
                                run_.family));
    }
    put(cassette::frame_block(cassette::BlockKind::end, nullptr, 0, block_, run_.family));
  }

  void fail(const std::string& what) {
    // `what` may be errors_.text, which dropping the tokenizer leaves alone. put_tokenized returns
    // straight after this call, as its tokenizer is gone.
    tokenizer_.reset();
    // Worked out before failed_file_ changes. Two bad checksums in file 3 give one message, and a
    // fault in file 5 gives its own.
    const bool said = failed_ && failed_file_ == index_;
    failed_ = true;
    copying_ = false;
    failed_file_ = index_;
    if (diagnostics_ != nullptr && !said)
      diagnostics_->file_error(
          tape_, format_message(_("file %s (%s): %s"), {number(index_), name_, what}));
  }
  void fail_tape(const std::string& what) {
    failed_ = true;
    copying_ = false;
    if (diagnostics_ != nullptr) diagnostics_->file_error(tape_, what);
  }

  const std::string& tape_;
  PackRun& run_;
  cassette::ByteSink& out_;
  Diagnostics* diagnostics_;
  FaultWords words_;
  std::uint8_t block_[cassette::kMaxBlockSize];
  std::optional<TextProgramTokenizer> tokenizer_;  // --tokenize, of a text program being read
  CopyTokenizeErrors errors_;
  HeaderRecord header_{};  // of the text program being tokenized
  bool copying_ = false;
  std::string name_;
  std::uint64_t index_ = 0;
  std::uint64_t failed_file_ = 0;
  std::uint64_t taken_ = 0;
  bool in_file_ = false;
  bool current_taken_ = false;
  bool failed_ = false;
  bool refused_ = false;
};

PackOutcome pack_tape(std::unique_ptr<platform::InputFile> input, InputKind kind,
                      const std::string& file, PackRun& run, cassette::ByteSink& out,
                      Diagnostics* diagnostics, PackCount* count) {
  if (run.options.name && header_name_option(run.options, file) != nullptr) {
    if (diagnostics != nullptr)
      diagnostics->file_error(file, _("option --name names one file, and a tape's files keep "
                                      "their own names"));
    return PackOutcome::input_failed;
  }
  // The medium's own messages (a recording's, a disk's) are said while opening it.
  Diagnostics silent(true, nullptr);
  const std::unique_ptr<TapeInput> tape = tape_input_of(
      std::move(input), kind, file, run.options, diagnostics != nullptr ? *diagnostics : silent);
  if (!tape) return PackOutcome::input_failed;
  CountingSink counted(out);
  TapeCopy copy(file, run, counted, diagnostics);
  copy.set_input(*tape);
  const cassette::TapeSummary summary = cassette::read_tape(tape->bytes(), copy);
  // A failed read is tested first, since what the copy noted then comes from a tape read in part.
  // A refusing sink comes next, before the tape's own faults.
  if (!summary.read_ok) {
    if (diagnostics != nullptr) tape->report_read_fault(file, *diagnostics);
    return PackOutcome::input_failed;
  }
  if (copy.refused()) return PackOutcome::output_failed;
  if (copy.failed()) return PackOutcome::input_failed;
  // This counts the files on the tape, not those taken. A tape where --only takes none is packed
  // with no bytes, and check_selection reports the names found on no tape.
  if (summary.files == 0) {
    if (diagnostics != nullptr) diagnostics->file_error(file, _("no file on the tape"));
    return PackOutcome::input_failed;
  }
  return packed(counted, count);
}

// Ends reading once a file has started: the family of a medium is that of its first block.
class FirstFile final : public cassette::TapeVisitor {
 public:
  void on_file_start(const cassette::TapeFile& /*file*/) override { seen = true; }
  bool wants_data() const override { return false; }
  bool seen = false;
};

class UntilFirstFile final : public cassette::ByteSource {
 public:
  UntilFirstFile(cassette::ByteSource& source, const FirstFile& first)
      : source_(source), first_(first) {}
  [[nodiscard]] bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    // No bytes and no failure reads as the end of the tape, so read_tape finishes normally with
    // the family in its summary.
    if (first_.seen) return true;
    // Small pieces keep the look short: asked for 65536 bytes it reads at most 4096, so little is
    // read past the first header.
    return source_.read(buffer, capacity < 4096 ? capacity : 4096, got);
  }

 private:
  cassette::ByteSource& source_;
  const FirstFile& first_;
};

}  // namespace

ProgramSettings settings_of(const Options& options) {
  ProgramSettings settings;
  settings.model = options.model;
  settings.charset = options.charset;
  settings.check = !options.no_check;
  settings.note_end_marks = options.verbose;
  settings.all_warnings = options.verbose;
  if (options.tokenize) settings.tokenize = basic::basic_of(options.model, options.basic_version);
  return settings;
}

PackRun::PackRun(const Options& run_options, cassette::Family run_family)
    : options(run_options), family(run_family) {
  if (!options.only.empty()) selecting = only.parse(options.only);
  set_family(run_family);
}

void PackRun::set_family(cassette::Family run_family) {
  family = run_family;
  // Built afresh from the options, so that a second call does not start from the model that an
  // earlier one substituted.
  settings = settings_of(options);
  // The text FILEs are written for a model of the output's family: -m's, or the family's
  // first when the tapes chose the other family.
  if (cassette::family_of(settings.model) != family) {
    settings.model = family == cassette::Family::mo ? cassette::Model::mo5 : cassette::Model::to7;
    // --tokenize writes for that model's BASIC too.
    if (settings.tokenize) settings.tokenize = basic::basic_of(settings.model);
  }
  // Comes last because settings_of sets check from options.no_check: a data file's text is not a
  // program to be checked.
  if (options.data) settings.check = false;
}

cassette::Family run_family(const Options& options, const std::vector<std::string>& files) {
  // A given -m settles the family without opening any file. Otherwise the first tape, recording or
  // disk with a recognised family decides, and later ones are not looked at.
  if (options.model_given) return cassette::family_of(options.model);
  if (!options.binary && !options.data) {
    Diagnostics silent(true, nullptr);
    for (const std::string& file : files) {
      // Standard input is read once, when its turn comes.
      if (file == "-") continue;
      auto input = std::make_unique<platform::InputFile>();
      // Faults are passed over in silence here; pack_file opens the file again and reports them.
      if (open_input(file, *input) != platform::Fault::none) continue;
      const InputKind kind = input_kind(*input, file);
      if (kind != InputKind::tape && kind != InputKind::recording && kind != InputKind::disk)
        continue;
      const std::unique_ptr<TapeInput> tape =
          tape_input_of(std::move(input), kind, file, options, silent);
      if (!tape) continue;
      FirstFile first;
      UntilFirstFile source(tape->bytes(), first);
      const cassette::TapeSummary summary = cassette::read_tape(source, first);
      if (summary.family) return *summary.family;
    }
  }
  return cassette::family_of(options.model);
}

PackOutcome pack_file(const std::string& file, PackRun& run, cassette::ByteSink& out,
                      Diagnostics* diagnostics, PackCount* count) {
  auto input = std::make_unique<platform::InputFile>();
  if (!open_program(file, *input, diagnostics)) return PackOutcome::input_failed;
  return pack_file(std::move(input), file, run, out, diagnostics, count);
}

PackOutcome pack_file(std::unique_ptr<platform::InputFile> input, const std::string& file,
                      PackRun& run, cassette::ByteSink& out, Diagnostics* diagnostics,
                      PackCount* count) {
  // With --binary or --data the kind is taken as listing without looking into the file, so a tape
  // image given with --data --raw is carried as plain bytes, not unpacked.
  const Options& options = run.options;
  // Opened once: looked into for its kind, then read from its start.
  const InputKind kind =
      options.binary || options.data ? InputKind::listing : input_kind(*input, file);
  if (kind == InputKind::recording) {
    // Each block as it was read, its checksum too: framed again, a damaged block would
    // look whole. A damaged recording is copied all the same (status 1), the best copy
    // there is.
    Diagnostics silent(true, nullptr);
    return copy_recording(*input, file, options, out,
                          diagnostics != nullptr ? *diagnostics : silent, count);
  }
  if (kind == InputKind::tape || kind == InputKind::disk)
    return pack_tape(std::move(input), kind, file, run, out, diagnostics, count);
  const HeaderRecord header = program_header(file, header_name_option(options, file));
  // --load marks the file as bare, so this test comes before the next one, which expects the
  // chunks to be there already and checks them.
  if (options.binary && options.load)
    return pack_bare_binary(*input, file, with_kind(header, HeaderRecord::kMachineCode, 0x00), run,
                            out, diagnostics, count);
  if (options.binary || kind == InputKind::machine_code)
    return pack_as_stored(*input, file, with_kind(header, HeaderRecord::kMachineCode, 0x00), true,
                          run, out, diagnostics, count);
  if (options.data && options.raw)
    return pack_as_stored(*input, file,
                          with_kind(header, HeaderRecord::kDataFile, HeaderRecord::kBinaryMode),
                          false, run, out, diagnostics, count);
  // What remains is text. As a data file it takes the same road as a program, under a header of
  // type data and with run.settings.check off.
  const HeaderRecord text_header =
      options.data ? with_kind(header, HeaderRecord::kDataFile, HeaderRecord::kAsciiMode) : header;
  return pack_open_program(*input, file, text_header, run.settings, out, diagnostics, count);
}

// Meant for after the last tape: until then a name may still be matched. Without --only there is
// nothing to match and the answer is true.
bool check_selection(const PackRun& run, Diagnostics& diagnostics) {
  return !run.selecting || report_unmatched(run.only, diagnostics);
}

bool report_unmatched(const cassette::FileSelection& only, Diagnostics& diagnostics) {
  const std::vector<std::string> unmatched = only.unmatched();
  for (const std::string& name : unmatched)
    diagnostics.error(format_message(_("--only %s: no file of that name on the tapes"), {name}));
  return unmatched.empty();
}

}  // namespace morvelan::driver
