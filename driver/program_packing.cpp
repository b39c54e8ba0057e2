#include "driver/program_packing.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "cassette/image_packer.h"
#include "cassette/listing_check.h"
#include "cassette/machine_charset.h"
#include "driver/messages.h"
#include "driver/naming.h"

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

  void note(const cassette::CharsetNote& note) override {
    using Kind = cassette::CharsetNote::Kind;
    const bool error = cassette::is_error(note.kind);
    if (error) failed_ = true;
    if (!show(static_cast<std::size_t>(note.kind), error)) return;
    const std::string place =
        file_ + ":" + std::to_string(note.line) + ":" + std::to_string(note.column);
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
    if (!show(kCharsetKinds + static_cast<std::size_t>(finding.problem), error)) return;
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

  // Past the ones shown, the checker only counts.
  std::uint64_t shown_per_kind() const override { return kShownPerKind; }
  void count_unshown(const cassette::ListingChecker& checker) {
    if (diagnostics_ == nullptr) return;
    for (std::size_t problem = 0; problem < cassette::kListingProblems; ++problem) {
      const std::uint64_t all = checker.count(static_cast<cassette::ListingProblem>(problem));
      if (all > kShownPerKind) counts_[kCharsetKinds + problem] += all - kShownPerKind;
    }
  }

  // Says how many of each kind were not shown.
  void summarize() {
    if (diagnostics_ == nullptr) return;
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
      if (counts_[kind] <= kShownPerKind) continue;
      const std::string more = std::to_string(counts_[kind] - kShownPerKind);
      if (error_kind_[kind]) {
        diagnostics_->file_error(file_,
                                 format_message(_("%s more errors like the last one"), {more}));
      } else {
        diagnostics_->warning(file_,
                              format_message(_("%s more warnings like the last one"), {more}));
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kKinds = kCharsetKinds + 8;

  bool show(std::size_t kind, bool error) {
    error_kind_[kind] = error;
    return diagnostics_ != nullptr && ++counts_[kind] <= kShownPerKind;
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

}  // namespace

bool open_program(const std::string& file, platform::InputFile& input, Diagnostics* diagnostics) {
  if (const platform::Fault fault = input.open_for_reading(file); fault != platform::Fault::none) {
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
  Buffers buffer;
  const cassette::Family family = cassette::family_of(settings.model);
  CountingSink counted(out);
  cassette::ImagePacker packer(counted, header, family);
  Findings findings(file, settings.model, diagnostics);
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

  if (!packer.begin()) return PackOutcome::output_failed;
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
  for (std::uint64_t left = size; left > 0 && !stopped;) {
    std::size_t got = 0;
    if (const platform::Fault fault = input.read(buffer.read.get(), kReadSize, got);
        fault != platform::Fault::none) {
      return input_fault(fault_reason(fault));
    }
    if (got == 0) break;
    left -= got < left ? got : left;
    for (std::size_t at = 0; at < got && !stopped; at += kPieceSize) {
      const std::uint8_t* text = buffer.read.get() + at;
      const std::size_t piece = got - at < kPieceSize ? got - at : kPieceSize;
      std::size_t text_size = piece;
      if (to_utf8) {
        std::size_t written = 0;
        const bool converted = to_utf8->convert(text, piece, buffer.utf8.get(), written);
        if (!converted) {
          const std::uint64_t bad = to_utf8->invalid_offset();
          return input_fault(format_message(_("byte 0x%s at offset %s is no character of %s"),
                                            {hex(text[bad - offset], 2), std::to_string(bad),
                                             text::charset_name(settings.charset)}));
        }
        text = buffer.utf8.get();
        text_size = written;
      }
      offset += piece;
      if (encoder) {
        text_size = encoder->feed(text, text_size, buffer.machine.get(), findings);
        text = buffer.machine.get();
      }
      if (checker) checker->feed(text, text_size, findings);
      // Once the FILE has failed, the rest is only read for its other findings.
      if (!findings.failed() && !packer.add(text, text_size)) return PackOutcome::output_failed;
      stopped = encoder && encoder->failed();
    }
  }
  if (encoder && !encoder->failed()) encoder->finish(findings);
  if (checker && !(encoder && encoder->failed())) checker->finish(findings);
  if (checker) findings.count_unshown(*checker);
  findings.summarize();
  if (findings.failed()) return PackOutcome::input_failed;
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
  const HeaderName header =
      name != nullptr ? header_name_from_option(*name, file) : header_name_of_file(file);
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
  diagnostics.file_fault(name_,
                         fault != platform::Fault::none ? fault : platform::Fault::disk_full);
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
    Key key;
    if (key_of(input, key)) inputs_.insert(key);
  }
}

bool RunFiles::key_of(const std::string& name, Key& key) {
  platform::FileIdentity identity;
  if (!platform::identify_file(name, identity)) return false;
  key = Key{identity.volume, identity.index_high, identity.index_low};
  return true;
}

bool RunFiles::is_input(const std::string& name) const {
  Key key;
  return key_of(name, key) && inputs_.count(key) != 0;
}

const std::string* RunFiles::made_from(const std::string& name) const {
  Key key;
  if (!key_of(name, key)) return nullptr;
  const auto earlier = written_.find(key);
  return earlier == written_.end() ? nullptr : &earlier->second;
}

void RunFiles::written(const std::string& output, const std::string& from) {
  Key key;
  if (key_of(output, key)) written_.emplace(key, from);
}

}  // namespace morvelan::driver
