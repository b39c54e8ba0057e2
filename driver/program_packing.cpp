#include "driver/program_packing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "cassette/end_marks.h"
#include "cassette/image_packer.h"
#include "cassette/listing_check.h"
#include "cassette/machine_charset.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "driver/stream_output.h"
#include "driver/tokenized_programs.h"

namespace morvelan::driver {
namespace {

// The FILE goes through the passes this many bytes at a time, read kReadSize at a time. The
// encoder's notes on a piece are said before the checker's findings in it, so the piece's
// size is part of what the run says.
constexpr std::size_t kPieceSize = 64 * 1024;
constexpr std::size_t kReadSize = platform::InputFile::kReadSize;
static_assert(kReadSize % kPieceSize == 0, "a read is whole pieces");
// Past this many findings of one kind in one FILE, the rest are only counted.
constexpr std::uint64_t kShownPerKind = 5;
// Of the others, at most this many are named in the summary, in a line of kLineWidth
// characters ("morvelan: FILE: warning: 12 more: ", the names, ", and 3 others").
constexpr std::uint64_t kNamedPerKind = 16;
constexpr std::size_t kLineWidth = 79;
constexpr std::size_t kPrefix = 30;  // "morvelan: ", ": warning: ", "12 more: "
constexpr std::size_t kOthers = 16;  // ", and 123 others"
// Room for every kind of the encoder's notes (CharsetNote::Kind), counted by kind.
constexpr std::size_t kCharsetKinds = 8;

// The buffers of the passes: what is read, then the piece as UTF-8 and as the machine's
// bytes.
struct Buffers {
  std::unique_ptr<std::uint8_t[]> read{new std::uint8_t[kReadSize]};
  std::unique_ptr<std::uint8_t[]> utf8{
      new std::uint8_t[platform::CharsetToUtf8::max_output(kPieceSize)]};
  std::unique_ptr<std::uint8_t[]> machine{new std::uint8_t[cassette::MachineTextEncoder::max_output(
      platform::CharsetToUtf8::max_output(kPieceSize))]};
};

std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string utf8_of(char32_t character) {
  std::uint8_t bytes[4];
  const std::size_t size = cassette::put_utf8(character, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// What the encoder and the checker find, said as warnings and errors that name the FILE
// and the place, at most a few of each kind; the others are counted at the end.
class Findings final : public cassette::CharsetNotes, public cassette::ListingFindings {
 public:
  Findings(const std::string& file, cassette::Model model, Diagnostics* diagnostics)
      : file_(file), model_(model), diagnostics_(diagnostics) {}
  // Every finding shown (-v), none only counted.
  void show_all() { all_ = true; }

  void note(const cassette::CharsetNote& note) override {
    using Kind = cassette::CharsetNote::Kind;
    const bool error = cassette::is_error(note.kind);
    if (error) failed_ = true;
    const std::string at = std::to_string(note.line) + ":" + std::to_string(note.column);
    if (!show(static_cast<std::size_t>(note.kind), error)) {
      const std::string what =
          note.kind == Kind::replaced || note.kind == Kind::no_plain_form
              ? format_message(_("%s → %s at %s"), {utf8_of(note.character), note.written, at})
              : format_message(_("at %s"), {at});
      return name_hidden(static_cast<std::size_t>(note.kind), what);
    }
    const std::string place = file_ + ":" + at;
    const std::string code = "U+" + hex(note.character, 4);
    switch (note.kind) {
      case Kind::replaced:
        return warn(place, format_message(_("'%s' (%s) is not shown by the %s, written as '%s'"),
                                          {utf8_of(note.character), code,
                                           cassette::model_name(model_), note.written}));
      case Kind::no_plain_form:
        return warn(place, format_message(_("'%s' (%s) has no plain form, written as '%s'"),
                                          {utf8_of(note.character), code, note.written}));
      case Kind::dropped:
        return warn(place, format_message(_("combining accent %s dropped"), {code}));
      case Kind::invalid_utf8:
        return fail(place, _("not valid UTF-8; for a listing in another charset, see --charset"));
      case Kind::cut_at_end:
        return fail(place, _("the text ends inside a UTF-8 character"));
      case Kind::unknown_sequence:
      case Kind::high_byte:
        return;
    }
  }

  void found(const cassette::ListingFinding& finding) override {
    using cassette::ListingProblem;
    const bool error = cassette::is_error(finding.problem);
    if (error) failed_ = true;
    const std::size_t kind = kCharsetKinds + static_cast<std::size_t>(finding.problem);
    if (!show(kind, error))
      return name_hidden(kind, format_message(_("line %s"), {std::to_string(finding.line)}));
    const std::string place = file_ + ":" + std::to_string(finding.line);
    const std::string value = std::to_string(finding.value);
    switch (finding.problem) {
      case ListingProblem::line_too_long:
        return fail(place, format_message(_("line of %s bytes, longer than 255 (an accented "
                                            "letter counts 3)"),
                                          {value}));
      case ListingProblem::no_line_number:
        return fail(place, _("line without a line number"));
      case ListingProblem::line_number_too_big:
        if (finding.value == UINT32_MAX) return fail(place, _("line number above 63999"));
        return fail(place, format_message(_("line number %s is above 63999"), {value}));
      case ListingProblem::duplicate_line_number:
        return warn(place, format_message(_("line number %s used again; the machine keeps the "
                                            "later line"),
                                          {value}));
      case ListingProblem::out_of_order:
        return warn(place,
                    format_message(_("line %s comes after line %s; the machine sorts the lines"),
                                   {value, std::to_string(finding.previous)}));
      case ListingProblem::tab_in_string:
        return warn(place, _("TAB inside a string; the machine deletes it"));
    }
  }

  // Past the ones shown and the few named in the summary, the checker only counts.
  std::uint64_t shown_per_kind() const override {
    return all_ ? UINT64_MAX : kShownPerKind + kNamedPerKind;
  }
  void count_unshown(const cassette::ListingChecker& checker) {
    if (diagnostics_ == nullptr) return;
    const std::uint64_t reported = shown_per_kind();
    for (std::size_t problem = 0; problem < cassette::kListingProblems; ++problem) {
      const std::uint64_t all = checker.count(static_cast<cassette::ListingProblem>(problem));
      if (all > reported) counts_[kCharsetKinds + problem] += all - reported;
    }
  }

  // Says what of each kind was not shown: the first ones named, as many as one line holds,
  // then how many others.
  void summarize() {
    if (diagnostics_ == nullptr || all_) return;
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
      if (counts_[kind] <= kShownPerKind) continue;
      const std::uint64_t hidden = counts_[kind] - kShownPerKind;
      const std::string more = std::to_string(hidden);
      const std::vector<std::string>& named = named_[kind];
      // Every one named when they all fit, else as many as fit beside the count of the rest.
      const std::size_t line = kLineWidth - std::min(kLineWidth, characters(file_) + kPrefix);
      std::size_t shown = 0;
      std::size_t width = 0;
      const auto fit = [&](std::size_t room) {
        shown = 0;
        width = 0;
        while (shown < named.size()) {
          const std::size_t next = width + (shown != 0 ? 2 : 0) + characters(named[shown]);
          if (next > room) break;
          width = next;
          ++shown;
        }
      };
      fit(line);
      if (shown < hidden) fit(line > kOthers ? line - kOthers : 0);
      std::string list;
      for (std::size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + named[i];
      std::string text;
      if (shown == 0) {
        text = format_message(P_("%s more like the last one", "%s more like the last one", hidden),
                              {more});
      } else if (shown == hidden) {
        text = format_message(P_("%s more: %s", "%s more: %s", hidden), {more, list});
      } else {
        const std::uint64_t others = hidden - shown;
        text = format_message(P_("%s more: %s", "%s more: %s", hidden), {more, list}) +
               format_message(P_(", and %s other", ", and %s others", others),
                              {std::to_string(others)});
      }
      if (error_kind_[kind]) {
        diagnostics_->file_error(file_, text);
      } else {
        diagnostics_->warning(file_, text);
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kKinds = kCharsetKinds + 8;

  bool show(std::size_t kind, bool error) {
    error_kind_[kind] = error;
    if (diagnostics_ == nullptr) return false;
    return ++counts_[kind] <= kShownPerKind || all_;
  }
  // A finding past the ones shown, kept to be named in the summary.
  void name_hidden(std::size_t kind, const std::string& what) {
    if (diagnostics_ != nullptr && named_[kind].size() < kNamedPerKind)
      named_[kind].push_back(what);
  }
  static std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  }
  void warn(const std::string& place, const std::string& reason) {
    diagnostics_->warning(place, reason);
  }
  void fail(const std::string& place, const std::string& reason) {
    diagnostics_->file_error(place, reason);
  }

  const std::string& file_;
  cassette::Model model_;
  Diagnostics* diagnostics_;
  bool failed_ = false;
  std::array<std::uint64_t, kKinds> counts_{};
  std::array<bool, kKinds> error_kind_{};
  bool all_ = false;
  std::array<std::vector<std::string>, kKinds> named_{};
};

// Counts what goes through to the sink.
class CountingSink final : public cassette::ByteSink {
 public:
  explicit CountingSink(cassette::ByteSink& out) : out_(out) {}
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    bytes += size;
    return out_.write(data, size);
  }
  std::uint64_t bytes = 0;

 private:
  cassette::ByteSink& out_;
};

std::uint64_t blocks_in(std::uint64_t bytes, cassette::Family family) {
  const cassette::Framing& f = cassette::framing_of(family);
  const std::uint64_t fixed = 2 * f.overhead() + f.header_payload;
  if (bytes <= fixed) return 2;
  const std::uint64_t full = f.overhead() + f.data_payload;
  return 2 + (bytes - fixed + full - 1) / full;
}

// --tokenize: the tokenizer's errors said as the line checks' are; with the checks on,
// they have said them already. A listing written as text: each \xHH escape said, since it
// reaches the machine as four characters.
class TokenizeFindings final : public TokenizeErrors {
 public:
  TokenizeFindings(const std::string& file, bool checked, bool all, Findings& findings,
                   Diagnostics* diagnostics)
      : file_(file), checked_(checked), all_(all), findings_(findings), diagnostics_(diagnostics) {}

  void line_error(std::uint64_t line, basic::LineError error, std::uint32_t value) override {
    failed_ = true;
    if (checked_ && findings_.failed()) return;
    using cassette::ListingProblem;
    const ListingProblem problem =
        error == basic::LineError::line_too_long    ? ListingProblem::line_too_long
        : error == basic::LineError::no_line_number ? ListingProblem::no_line_number
                                                    : ListingProblem::line_number_too_big;
    findings_.found(cassette::ListingFinding{problem, line, value, 0});
  }
  void too_big(std::uint64_t line) override {
    failed_ = true;
    if (diagnostics_ != nullptr)
      diagnostics_->file_error(
          file_ + ":" + std::to_string(line),
          _("from this line on, the program tokenized no longer fits in the machine's memory"));
  }
  void escape(std::uint64_t line, std::uint64_t column) {
    if (diagnostics_ == nullptr) return;
    if (++escapes_ > kShownPerKind && !all_) return;
    diagnostics_->warning(file_ + ":" + std::to_string(line) + ":" + std::to_string(column),
                          _("\\x escape written as its four characters (--tokenize reads it "
                            "as one byte)"));
  }
  void summarize() const {
    if (diagnostics_ == nullptr || all_ || escapes_ <= kShownPerKind) return;
    const std::uint64_t more = escapes_ - kShownPerKind;
    diagnostics_->warning(file_,
                          format_message(P_("%s more \\x escape", "%s more \\x escapes", more),
                                         {std::to_string(more)}));
  }
  bool failed() const { return failed_; }

 private:
  const std::string& file_;
  bool checked_;
  bool all_;
  Findings& findings_;
  Diagnostics* diagnostics_;
  bool failed_ = false;
  std::uint64_t escapes_ = 0;
};

}  // namespace

bool open_program(const std::string& file, platform::InputFile& input, Diagnostics* diagnostics) {
  if (const platform::Fault fault = open_input(file, input); fault != platform::Fault::none) {
    if (diagnostics != nullptr) diagnostics->file_fault(file, fault);
    return false;
  }
  std::uint64_t size = 0;
  if (input.length(size) != platform::Fault::none || size == 0) {
    if (diagnostics != nullptr) diagnostics->file_error(file, _("empty file, no image written"));
    return false;
  }
  return true;
}

PackOutcome pack_open_program(platform::InputFile& input, const std::string& file,
                              const cassette::HeaderRecord& header, const ProgramSettings& settings,
                              cassette::ByteSink& out, Diagnostics* diagnostics, PackCount* count) {
  using platform::InputCharset;
  // The run packs one FILE at a time: its buffers serve every FILE, made once (a run of
  // thousands of FILEs would otherwise ask the system for them again at each).
  static Buffers buffer;
  const cassette::Family family = cassette::family_of(settings.model);
  CountingSink counted(out);
  Findings findings(file, settings.model, diagnostics);
  if (settings.all_warnings) findings.show_all();
  // --tokenize: the lines go to the tokenizer, and the program, whole, to the packer.
  std::optional<TextProgramTokenizer> tokenizer;
  if (settings.tokenize) tokenizer.emplace(*settings.tokenize);
  TokenizeFindings tokenize_findings(file, settings.check, settings.all_warnings, findings,
                                     diagnostics);
  EscapeFinder escapes;
  cassette::ImagePacker packer(
      counted, tokenizer ? tokenized_header(header) : header, family,
      tokenizer ? cassette::PackedContent::as_stored : cassette::PackedContent::text);
  std::optional<cassette::ListingChecker> checker;
  if (settings.check) checker.emplace();
  std::optional<cassette::MachineTextEncoder> encoder;
  if (settings.charset != InputCharset::raw) encoder.emplace(settings.model);
  std::optional<platform::CharsetToUtf8> to_utf8;
  if (settings.charset != InputCharset::raw && settings.charset != InputCharset::utf8) {
    to_utf8.emplace(settings.charset);
    if (!to_utf8->ready()) {
      if (diagnostics != nullptr)
        diagnostics->file_error(file, format_message(_("the system cannot read the charset %s"),
                                                     {text::charset_name(settings.charset)}));
      return PackOutcome::input_failed;
    }
  }

  if (!tokenizer && !packer.begin()) return PackOutcome::output_failed;
  std::uint64_t size = 0;
  (void)input.length(size);
  const auto input_fault = [&](const std::string& reason) {
    if (diagnostics != nullptr) diagnostics->file_error(file, reason);
    return PackOutcome::input_failed;
  };
  std::uint64_t offset = 0;  // of the piece being converted, in the FILE
  // As in the interactive run, reading stops once the length the FILE had when it was
  // opened has come, and every byte a read gives is packed.
  bool stopped = false;
  PackOutcome stop_outcome = PackOutcome::packed;  // why a piece stopped the packing
  // One piece of the FILE's bytes through every pass; false when the packing ends there.
  const auto convert = [&](const std::uint8_t* bytes, std::size_t piece) {
    const std::uint8_t* text = bytes;
    std::size_t text_size = piece;
    if (to_utf8) {
      std::size_t written = 0;
      const bool converted = to_utf8->convert(text, piece, buffer.utf8.get(), written);
      if (!converted) {
        const std::uint64_t bad = to_utf8->invalid_offset();
        stop_outcome = input_fault(format_message(_("byte 0x%s at offset %s is no character of %s"),
                                                  {hex(text[bad - offset], 2), std::to_string(bad),
                                                   text::charset_name(settings.charset)}));
        return false;
      }
      text = buffer.utf8.get();
      text_size = written;
    }
    offset += piece;
    if (encoder) {
      text = encoder->convert(text, text_size, buffer.machine.get(), text_size, findings);
    }
    if (checker) checker->feed(text, text_size, findings);
    if (tokenizer) {
      tokenizer->feed(text, text_size, tokenize_findings);
    } else {
      escapes.feed(text, text_size, [&tokenize_findings](std::uint64_t line, std::uint64_t column) {
        tokenize_findings.escape(line, column);
      });
    }
    // Once the FILE has failed, the rest is only read for its other findings.
    if (!tokenizer && !findings.failed() && !packer.add(text, text_size)) {
      stop_outcome = PackOutcome::output_failed;
      return false;
    }
    stopped = encoder && encoder->failed();
    return true;
  };
  // Ctrl-Z marks after the last line end are the FILE's end, not a line (raw: every byte).
  std::optional<cassette::EndMarks> marks;
  if (settings.charset != InputCharset::raw) marks.emplace();
  for (std::uint64_t left = size; left > 0 && !stopped;) {
    std::size_t got = 0;
    if (const platform::Fault fault = input.read(buffer.read.get(), kReadSize, got);
        fault != platform::Fault::none) {
      return input_fault(fault_reason(fault));
    }
    if (got == 0) break;
    left -= got < left ? got : left;
    for (std::size_t at = 0; at < got && !stopped; at += kPieceSize) {
      const std::uint8_t* bytes = buffer.read.get() + at;
      std::size_t piece = got - at < kPieceSize ? got - at : kPieceSize;
      if (marks) {
        std::uint64_t release = 0;
        piece = marks->take(bytes, piece, release);
        // Marks held back with text after them: bytes of the text, where they stood.
        while (release > 0 && !stopped) {
          const std::size_t some = release < cassette::kEndMarkPiece
                                       ? static_cast<std::size_t>(release)
                                       : cassette::kEndMarkPiece;
          if (!convert(cassette::end_mark_piece(), some)) return stop_outcome;
          release -= some;
        }
      }
      if (piece > 0 && !stopped && !convert(bytes, piece)) return stop_outcome;
    }
  }
  if (marks && marks->held() > 0 && settings.note_end_marks && diagnostics != nullptr) {
    diagnostics->note(format_message(
        _("%s: %s Ctrl-Z bytes (0x1A) after the last line end taken as the end of the file"),
        {file, std::to_string(marks->held())}));
  }
  if (encoder && !encoder->failed()) encoder->finish(findings);
  if (checker && !(encoder && encoder->failed())) checker->finish(findings);
  if (tokenizer && !(encoder && encoder->failed())) tokenizer->finish(tokenize_findings);
  if (checker) findings.count_unshown(*checker);
  findings.summarize();
  tokenize_findings.summarize();
  if (findings.failed() || tokenize_findings.failed()) return PackOutcome::input_failed;
  if (tokenizer) {
    const std::vector<std::uint8_t>& payload = tokenizer->payload();
    if (!packer.begin() || !packer.add(payload.data(), payload.size()))
      return PackOutcome::output_failed;
  }
  if (!packer.finish()) return PackOutcome::output_failed;
  if (count != nullptr) *count = {counted.bytes, blocks_in(counted.bytes, family)};
  return PackOutcome::packed;
}

PackOutcome pack_program(const std::string& file, const cassette::HeaderRecord& header,
                         const ProgramSettings& settings, cassette::ByteSink& out,
                         Diagnostics* diagnostics, PackCount* count) {
  platform::InputFile input;
  if (!open_program(file, input, diagnostics)) return PackOutcome::input_failed;
  return pack_open_program(input, file, header, settings, out, diagnostics, count);
}

cassette::HeaderRecord program_header(const std::string& file, const std::string* name) {
  // Standard input has no name of its own: STDIN.BAS, unless -n names it.
  const HeaderName header = name != nullptr ? header_name_from_option(*name, file)
                            : file == "-"   ? HeaderName{"STDIN", "BAS"}
                                            : header_name_of_file(file);
  return cassette::HeaderRecord::make(cassette::plain_header_name(header.base),
                                      cassette::plain_header_name(header.extension));
}

bool OutputFile::create(const std::string& name, const platform::InputFile& source,
                        Diagnostics& diagnostics) {
  name_ = name;
  if (const platform::Fault fault = file_.create(name, source); fault != platform::Fault::none) {
    diagnostics.file_fault(name, fault);
    return false;
  }
  return true;
}

void OutputFile::report_sink_fault(Diagnostics& diagnostics) const {
  const platform::Fault fault = sink_.fault();
  if (fault != platform::Fault::none) {
    diagnostics.file_error(name_, sink_.reason());
  } else {
    diagnostics.file_fault(name_, platform::Fault::disk_full);
  }
}

bool OutputFile::commit(Diagnostics& diagnostics) {
  if (const platform::Fault fault = file_.commit(); fault != platform::Fault::none) {
    diagnostics.file_fault(name_, fault);
    return false;
  }
  return true;
}

RunFiles::RunFiles(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    platform::FileIdentity identity;
    if (platform::identify_file(input, identity)) inputs_.emplace(identity, input);
  }
}

bool RunFiles::is_input(const std::string& name) const {
  return input_reached(name) != nullptr;
}

const std::string* RunFiles::input_reached(const std::string& name) const {
  platform::FileIdentity identity;
  if (!platform::identify_file(name, identity)) return nullptr;
  const auto input = inputs_.find(identity);
  return input == inputs_.end() ? nullptr : &input->second;
}

const std::string* RunFiles::made_from(const std::string& name) const {
  platform::FileIdentity identity;
  if (!platform::identify_file(name, identity)) return nullptr;
  const auto earlier = written_.find(identity);
  return earlier == written_.end() ? nullptr : &earlier->second;
}

void RunFiles::written(const std::string& output, const std::string& from) {
  platform::FileIdentity identity;
  if (platform::identify_file(output, identity)) written_.emplace(identity, from);
}

}  // namespace morvelan::driver
