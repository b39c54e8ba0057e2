#include "driver/tape_extraction.h"

#include <optional>
#include <set>
#include <string_view>

#include "cassette/file_selection.h"
#include "cassette/tape_reader.h"
#include "driver/content_writer.h"
#include "driver/file_packing.h"
#include "driver/file_streams.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "driver/program_packing.h"
#include "driver/stream_output.h"
#include "driver/tape_listing.h"
#include "driver/tokenized_programs.h"
#include "platform/files.h"

namespace morvelan::driver {

namespace {

std::string hex(std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kDigits[(value >> 4) & 0xF];
  text += kDigits[value & 0xF];
  return text;
}

// The decoder's notes as warnings at FILE:LINE:COLUMN of the extracted file.
class NoteWarnings final : public cassette::CharsetNotes {
 public:
  NoteWarnings(const std::string& path, Diagnostics& diagnostics)
      : path_(path), diagnostics_(diagnostics) {}

  // Bytes above 0x7E in a line whose tokens the lister said already: not said again.
  bool skip_high_bytes = false;

  void note(const cassette::CharsetNote& note) override {
    if (skip_high_bytes && note.kind == cassette::CharsetNote::Kind::high_byte) return;
    std::string reason;
    if (note.kind == cassette::CharsetNote::Kind::unknown_sequence)
      reason = format_message(
          _("a 0x16 sequence that no machine holds (0x16 %s), kept as \\x16 escapes"),
          {hex(note.character)});
    else
      reason = format_message(_("byte %s beyond ASCII, kept as \\x escape"), {hex(note.character)});
    diagnostics_.warning(
        path_ + ":" + std::to_string(note.line) + ":" + std::to_string(note.column), reason);
  }

 private:
  const std::string& path_;
  Diagnostics& diagnostics_;
};

// Case folded, for the names of one run that a file system without case would take as one.
std::string folded(std::string_view name) {
  // Folds ASCII letters only: "prog.bas" and "Prog.BAS" share the key "PROG.BAS", while other
  // bytes stay as they are.
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// A tokenized program's lines, listed, into the extracted file as the lines of a text.
class ListedLines final : public basic::ProgramLines {
 public:
  ListedLines(ContentWriter& writer, ImageSink& sink, NoteWarnings& notes,
              NoteMessages& reader_notes)
      : writer_(writer), sink_(sink), notes_(notes), reader_notes_(reader_notes) {}
  void line(const basic::ProgramLine& line) override {
    static const std::uint8_t kEnd = 0x0D;
    if (failed) return;
    notes_.skip_high_bytes = reader_notes_.take_unknown_tokens() != 0;
    if (!writer_.add(reinterpret_cast<const std::uint8_t*>(line.text.data()), line.text.size(),
                     sink_, notes_) ||
        !writer_.add(&kEnd, 1, sink_, notes_))
      failed = true;
    notes_.skip_high_bytes = false;
  }
  bool failed = false;

 private:
  ContentWriter& writer_;
  ImageSink& sink_;
  NoteWarnings& notes_;
  NoteMessages& reader_notes_;
};

// One file being extracted.
struct Extraction {
  std::string path;
  platform::ImageFile image;
  ImageSink sink{image};
  ContentWriter writer;
  NoteWarnings notes;
  bool failed = false;
  // A program stored tokenized, written as its listing.
  std::optional<basic::ProgramReader> reader;
  NoteMessages reader_notes;
  ListedLines lines{writer, sink, notes, reader_notes};

  Extraction(std::string at, bool text, const Options& options, Diagnostics& diagnostics)
      : path(std::move(at)),
        writer(text, options.crlf, options.charset),
        notes(path, diagnostics),
        reader_notes(path, diagnostics) {}
};

class Extractor final : public TapeWalker {
 public:
  Extractor(const std::string& tape, const platform::InputFile& tape_file, const Options& options,
            Diagnostics& diagnostics, std::set<std::string>& written, const RunFiles& run_files,
            cassette::FileSelection* only)
      : tape_(tape),
        tape_file_(tape_file),
        options_(options),
        diagnostics_(diagnostics),
        written_(written),
        run_files_(run_files),
        only_(only) {}

 private:
  void file_started(const cassette::TapeFile& file) override {
    if (only_ != nullptr && !only_->selects(file.header)) return;
    payload_.start(file.header);
    const std::string name = extracted_name(file.header);
    std::string path = options_.directory.empty() ? name : options_.directory + "/" + name;
    if (written_.count(folded(path)) != 0) {
      diagnostics_.file_error(
          path, _("a file of this name was already extracted by this run; not replaced"));
      return;
    }
    bool taken = false;
    if (!may_write(path, taken)) return;
    const bool tokenized = !options_.raw && is_tokenized_program(file.header);
    const bool text =
        tokenized || (!options_.raw && file.header.mode() == cassette::HeaderRecord::kAsciiMode);
    current_ = std::make_unique<Extraction>(std::move(path), text, options_, diagnostics_);
    if (tokenized)
      current_->reader.emplace(
          file.family, named_basic(options_.model, options_.model_given, options_.basic_version));
    if (!current_->writer.ready()) {
      diagnostics_.file_error(current_->path, _("the system cannot convert to this charset"));
      current_.reset();
      return;
    }
    // A name found free is not looked up again.
    if (const platform::Fault fault =
            taken ? current_->image.create(current_->path, tape_file_, options_.force)
                  : current_->image.create_free(current_->path, tape_file_, options_.force);
        fault != platform::Fault::none) {
      diagnostics_.file_fault(current_->path, fault);
      current_.reset();
    }
  }

  void data(const std::uint8_t* payload, std::size_t size) override {
    if (!current_ || current_->failed) return;
    payload_.add(payload, size);
    if (current_->reader) {
      current_->reader->feed(payload, size, current_->lines, current_->reader_notes);
      current_->failed = current_->lines.failed;
      return;
    }
    if (!current_->writer.add(payload, size, current_->sink, current_->notes)) {
      current_->failed = true;
    }
  }

  void file_ended(const cassette::TapeFile& file, const cassette::TapeFileEnd& /*end*/,
                  bool sound) override {
    const std::unique_ptr<Extraction> done = std::move(current_);
    if (!done) return;
    if (!sound) {
      diagnostics_.file_error(done->path,
                              _("not extracted: the tape's blocks of this file are broken"));
      return;
    }
    std::optional<basic::ProgramReader>& reader = done->reader;
    if (reader && !done->failed) {
      reader->finish(done->lines, done->reader_notes);
      done->failed = done->lines.failed;
      // A protected program, or one with no sound line, gives no file; the lines before a
      // fault are written (the fault was said: status 1).
      if (reader->is_protected() || (reader->failed() && reader->lines_read() == 0)) return;
    }
    if (!done->failed && !done->writer.finish(done->sink, done->notes)) done->failed = true;
    if (done->failed) {
      if (done->sink.fault() != platform::Fault::none) {
        diagnostics_.file_error(done->path, done->sink.reason());
      } else {
        diagnostics_.file_fault(done->path, done->sink.fault());
      }
      return;
    }
    if (const platform::Fault fault = done->image.commit(); fault != platform::Fault::none) {
      diagnostics_.file_fault(done->path, fault);
      return;
    }
    written_.insert(folded(done->path));
    if (done->writer.replaced() != 0)
      diagnostics_.warning(
          done->path, format_message(_("characters that the charset lacks, written as '?': %s"),
                                     {std::to_string(done->writer.replaced())}));
    const bool text = file.header.mode() == cassette::HeaderRecord::kAsciiMode;
    // Machine code is written in its chunked form, the file SAVEM writes to a disk; what is
    // not in that form is only bytes.
    const bool machine_code = file.header.type() == cassette::HeaderRecord::kMachineCode &&
                              payload_.address_word() != "-";
    if (!text && !reader && !machine_code && !options_.raw && !options_.quiet)
      diagnostics_.note(done->path + ": " + _("not text: written as the raw bytes of its data"));
    if (reader && reader->basic() && options_.verbose)
      diagnostics_.note(format_message(_("%s: tokenized, read as %s"),
                                       {done->path, basic::basic_name(*reader->basic())}));
    if (options_.verbose && machine_code)
      diagnostics_.note(format_message(
          _("%s: %s extracted to %s (machine code, %s)"),
          {tape_, extracted_name(file.header), done->path, payload_.address_word()}));
    else if (options_.verbose)
      diagnostics_.note(format_message(_("%s: %s extracted to %s"),
                                       {tape_, extracted_name(file.header), done->path}));
  }

  void fault_found(const std::string& text) override { diagnostics_.file_error(tape_, text); }

  // Whether `path` may be written, and whether an entry stands there (`taken`, a dangling
  // link is one): never when it reaches a TAPE of this run, whatever name or link it is;
  // without -f only when it is free. Said when it may not. A folder that cannot be searched
  // is said once, by its name. The name is looked up once.
  bool may_write(const std::string& path, bool& taken) {
    taken = false;
    const platform::Fault fault = platform::look_up_name(path, taken);
    if (fault != platform::Fault::none) {
      if (!folder_failed_) diagnostics_.file_fault(folder(), fault);
      folder_failed_ = true;
      return false;
    }
    if (!taken) return true;
    if (const std::string* input = run_files_.input_reached(path)) {
      diagnostics_.file_error(
          path, format_message(_("it is the TAPE %s of this run: not replaced"), {*input}));
      return false;
    }
    if (!options_.force) {
      diagnostics_.file_error(path, _("file exists (use -f to replace it)"));
      return false;
    }
    return true;
  }

  std::string folder() const { return options_.directory.empty() ? "." : options_.directory; }

  const std::string& tape_;
  // The extracted files are never readable by users who cannot read the tape.
  const platform::InputFile& tape_file_;
  const Options& options_;
  Diagnostics& diagnostics_;
  std::set<std::string>& written_;
  const RunFiles& run_files_;
  cassette::FileSelection* only_;  // --only, or nullptr for every file
  PayloadSummary payload_;
  std::unique_ptr<Extraction> current_;
  bool folder_failed_ = false;
};

}  // namespace

int extract_tapes(const Options& options, Diagnostics& diagnostics) {
  // The directory once, before any tape: not one message per file.
  if (!options.directory.empty()) {
    if (const platform::Fault fault = platform::check_directory(options.directory);
        fault != platform::Fault::none) {
      diagnostics.file_fault(options.directory, fault);
      return diagnostics.exit_status();
    }
  }
  std::set<std::string> written;
  // Every TAPE known before anything is written.
  const RunFiles run_files(options.operands);
  cassette::FileSelection only;
  const bool selecting = !options.only.empty() && only.parse(options.only);
  for (const std::string& tape : options.operands) {
    const std::unique_ptr<TapeInput> input = open_tape_input(tape, options, diagnostics);
    if (!input) continue;
    Extractor extractor(tape, input->file(), options, diagnostics, written, run_files,
                        selecting ? &only : nullptr);
    extractor.set_tape_size(input->known_size());
    extractor.set_input(input.get());
    const cassette::TapeSummary summary = cassette::read_tape(input->bytes(), extractor);
    if (!summary.read_ok) {
      input->report_read_fault(tape, diagnostics);
    } else if (summary.files == 0 && summary.faults == 0) {
      diagnostics.file_error(tape, _("no file on the tape"));
    }
  }
  if (selecting) report_unmatched(only, diagnostics);
  return diagnostics.exit_status();
}

}  // namespace morvelan::driver
