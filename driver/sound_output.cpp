#include "driver/sound_output.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "cassette/block_format.h"
#include "cassette/block_splitter.h"
#include "cassette/machine.h"
#include "cassette/tape_reader.h"
#include "cassette/wav_encoder.h"
#include "driver/file_streams.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "platform/files.h"

namespace morvelan::driver {

namespace {

using cassette::Family;

bool ends_with_folded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view end = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

std::string number_text(std::uint64_t value) {
  return std::to_string(value);
}

// Standard output as a sink, for -o - with --wav.
class StandardOutputSink final : public cassette::ByteSink {
 public:
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    errno = 0;
    if (std::fwrite(data, 1, size, stdout) == size) return true;
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  [[nodiscard]] bool flush() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return false;
  }
  int error() const { return error_; }

 private:
  int error_ = 0;
};

// Where the sound goes: a new file, or standard output.
class SoundTarget {
 public:
  explicit SoundTarget(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  bool is_standard_output() const { return name_ == "-"; }
  // How the sound is called in messages.
  std::string shown_name() const {
    return is_standard_output() ? std::string(_("standard output")) : name_;
  }

  // The new file's access follows that of `source`, the first FILE.
  bool open(const std::string& source, Diagnostics& diagnostics) {
    if (is_standard_output()) return true;
    platform::Fault fault = source_.open_for_reading(source);
    if (fault != platform::Fault::none) {
      diagnostics.file_fault(source, fault);
      return false;
    }
    fault = file_.create(name_, source_);
    if (fault == platform::Fault::none) return true;
    diagnostics.file_fault(name_, fault);
    return false;
  }
  cassette::ByteSink& sink() {
    if (is_standard_output()) return standard_output_;
    return image_sink_;
  }
  // Says why the sink refused bytes.
  void report_refusal(Diagnostics& diagnostics) const {
    if (is_standard_output()) {
      diagnostics.error(
          format_message(_("write error: %s"), {system_error_text(standard_output_.error())}));
    } else {
      diagnostics.file_fault(name_, image_sink_.fault());
    }
  }
  bool commit(Diagnostics& diagnostics) {
    if (is_standard_output()) {
      if (standard_output_.flush()) return true;
      report_refusal(diagnostics);
      return false;
    }
    const platform::Fault fault = file_.commit();
    if (fault == platform::Fault::none) return true;
    diagnostics.file_fault(name_, fault);
    return false;
  }

 private:
  std::string name_;
  platform::InputFile source_;
  platform::ImageFile file_;
  ImageSink image_sink_{file_};
  StandardOutputSink standard_output_;
};

// ---------------------------------------------------------------------------------------
// Tapes given as FILEs.

// The framed size of each block that a tape gives, as it will be framed again.
class TapeSizing final : public cassette::TapeVisitor {
 public:
  void on_file_start(const cassette::TapeFile& file) override {
    framing_ = &cassette::framing_of(file.family);
    add(framing_->header_payload);
  }
  void on_data(const std::uint8_t* /*payload*/, std::size_t size) override { add(size); }
  void on_file_end(const cassette::TapeFileEnd& end) override {
    if (end.complete) add(0);
  }
  void on_fault(const cassette::TapeFault& fault) override {
    if (!first_fault) first_fault = fault;
  }

  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;
  std::optional<cassette::TapeFault> first_fault;

 private:
  void add(std::size_t payload) {
    bytes += framing_->overhead() + payload;
    ++blocks;
  }
  const cassette::Framing* framing_ = &cassette::kMoFraming;
};

// Each block of a tape framed again and rendered.
class TapeRendering final : public cassette::TapeVisitor {
 public:
  TapeRendering(cassette::WavEncoder& encoder, Family family)
      : encoder_(encoder), family_(family) {}

  void on_file_start(const cassette::TapeFile& file) override {
    put(cassette::frame_header_block(file.header, block_, family_));
  }
  void on_data(const std::uint8_t* payload, std::size_t size) override {
    put(cassette::frame_block(cassette::BlockKind::data, payload, size, block_, family_));
  }
  void on_file_end(const cassette::TapeFileEnd& end) override {
    if (end.complete)
      put(cassette::frame_block(cassette::BlockKind::end, nullptr, 0, block_, family_));
  }
  void on_fault(const cassette::TapeFault& /*fault*/) override { changed = true; }

  bool changed = false;  // a fault that the first reading did not find

 private:
  void put(std::size_t size) {
    if (encoder_.fault() == cassette::WavFault::none) (void)encoder_.add_block(block_, size);
  }

  cassette::WavEncoder& encoder_;
  Family family_;
  std::uint8_t block_[cassette::kMaxBlockSize];
};

struct TapeCheck {
  bool ok = false;
  Family family = Family::mo;
  std::uint64_t bytes = 0;  // of its blocks, framed again
  std::uint64_t blocks = 0;
};

// The first reading: the tape must be sound, of one family, and hold a file.
TapeCheck check_tape(const std::string& file, Diagnostics& diagnostics) {
  TapeCheck check;
  platform::InputFile input;
  platform::Fault fault = input.open_for_reading(file);
  if (fault != platform::Fault::none) {
    diagnostics.file_fault(file, fault);
    return check;
  }
  InputSource source(input);
  TapeSizing sizing;
  const cassette::TapeSummary summary = cassette::read_tape(source, sizing);
  if (!summary.read_ok) {
    diagnostics.file_fault(file, source.fault());
    return check;
  }
  if (sizing.first_fault) {
    diagnostics.file_error(
        file, format_message(_("the tape is damaged (%s at offset %s; --list tells more)"),
                             {cassette::tape_fault_name(sizing.first_fault->kind),
                              number_text(sizing.first_fault->offset)}));
    return check;
  }
  if (summary.files == 0 || !summary.family) {
    diagnostics.file_error(file, _("the tape holds no file"));
    return check;
  }
  check.ok = true;
  check.family = *summary.family;
  check.bytes = sizing.bytes;
  check.blocks = sizing.blocks;
  return check;
}

// The second reading, into the sound. False when it failed; a fault of reading is said here
// (`said`), the sound's and a tape that changed are left to the caller.
bool render_tape(const std::string& file, cassette::WavEncoder& encoder, Family family,
                 Diagnostics& diagnostics, bool& said) {
  platform::InputFile input;
  platform::Fault fault = input.open_for_reading(file);
  if (fault != platform::Fault::none) {
    diagnostics.file_fault(file, fault);
    said = true;
    return false;
  }
  InputSource source(input);
  TapeRendering rendering(encoder, family);
  const cassette::TapeSummary summary = cassette::read_tape(source, rendering);
  if (!summary.read_ok) {
    diagnostics.file_fault(file, source.fault());
    said = true;
    return false;
  }
  return !rendering.changed && encoder.fault() == cassette::WavFault::none;
}

// ---------------------------------------------------------------------------------------
// One sound file of several programs.

struct Program {
  std::string file;
  bool tape = false;
  TapeCheck check;  // of a tape
};

// Writes the sound of `programs` to `target`, all of them or nothing. Its family is that of
// -m when given, else that of the first tape, else that of the default model; a tape of the
// other family is an error.
bool write_sound(SoundTarget& target, std::vector<Program>& programs, const Options& options,
                 Diagnostics& diagnostics, const TextPacker& pack) {
  bool ok = true;
  // The tapes first: without -m, they tell the family.
  std::optional<Family> family;
  if (options.model_given) family = cassette::family_of(options.model);
  for (Program& program : programs) {
    if (!program.tape) continue;
    program.check = check_tape(program.file, diagnostics);
    if (!program.check.ok) {
      ok = false;
      continue;
    }
    if (!family) family = program.check.family;
    if (program.check.family == *family) continue;
    ok = false;
    program.check.ok = false;
    if (options.model_given) {
      diagnostics.file_error(
          program.file,
          format_message(_("a tape for the %s machines, and -m %s is one of the %s machines"),
                         {cassette::family_name(program.check.family),
                          cassette::model_name(options.model), cassette::family_name(*family)}));
    } else {
      diagnostics.file_error(
          program.file,
          format_message(
              _("a tape for the %s machines, and the sound is for the %s machines"),
              {cassette::family_name(program.check.family), cassette::family_name(*family)}));
    }
  }
  if (!family) family = cassette::family_of(options.model);

  // The sizing pass.
  cassette::WavSizer sizer(*family, options.gap_seconds);
  for (Program& program : programs) {
    if (program.tape) {
      sizer.add_blocks(program.check.bytes, program.check.blocks);
      continue;
    }
    cassette::BlockSplitter blocks(*family, sizer);
    const PackOutcome outcome = pack(program.file, *family, blocks, true);
    if (outcome == PackOutcome::done && blocks.at_block_end()) continue;
    ok = false;
    // The sizing pass refuses nothing that is framed as it should be.
    if (outcome != PackOutcome::failed)
      diagnostics.file_error(program.file, _("its blocks could not be made into sound"));
  }
  if (!ok) return false;
  const std::uint64_t size = sizer.size();
  if (size > cassette::kMaxWavSize) {
    diagnostics.file_error(
        target.shown_name(),
        format_message(_("too long for a WAV file (%s of sound)"), {sound_length_text(size)}));
    return false;
  }

  // The writing pass.
  if (!target.open(programs.front().file, diagnostics)) return false;
  cassette::WavEncoder encoder(target.sink(), *family, options.gap_seconds, size);
  for (Program& program : programs) {
    bool said = false;  // the input's fault, said already
    bool rendered = false;
    if (program.tape) {
      rendered = render_tape(program.file, encoder, *family, diagnostics, said);
    } else {
      cassette::BlockSplitter blocks(*family, encoder);
      const PackOutcome outcome = pack(program.file, *family, blocks, false);
      rendered = outcome == PackOutcome::done && blocks.at_block_end();
    }
    if (rendered) continue;
    if (encoder.fault() == cassette::WavFault::sink_failed) {
      target.report_refusal(diagnostics);
    } else if (!said) {
      // It was read a moment ago: it is no longer what it was.
      diagnostics.file_error(program.file, _("the file changed while it was read"));
    }
    return false;
  }
  switch (encoder.finish()) {
    case cassette::WavFault::none:
      break;
    case cassette::WavFault::sink_failed:
      target.report_refusal(diagnostics);
      return false;
    default:
      // Fewer blocks than counted: an input changed between the two passes.
      diagnostics.file_error(target.shown_name(),
                             _("an input changed while it was read; nothing was written"));
      return false;
  }
  if (!target.commit(diagnostics)) return false;

  if (options.verbose) {
    std::string inputs;
    for (const Program& program : programs) {
      if (!inputs.empty()) inputs += ' ';
      inputs += program.file;
    }
    diagnostics.note(format_message(
        _("%s -> %s: %s blocks, %s of sound"),
        {inputs, target.shown_name(), number_text(sizer.block_count()), sound_length_text(size)}));
  }
  return true;
}

}  // namespace

bool is_sound_name(std::string_view name) {
  return ends_with_folded(name, ".wav");
}

bool is_tape_name(std::string_view name) {
  return ends_with_folded(name, ".k7");
}

bool tape_is_sound(const Options& options) {
  return is_sound_name(options.output) || (options.wav && options.output == "-");
}

std::string sound_length_text(std::uint64_t wav_size) {
  const auto seconds = static_cast<std::uint64_t>(cassette::wav_seconds(wav_size) + 0.5);
  std::string second_text = number_text(seconds % 60);
  if (second_text.size() < 2) second_text.insert(0, 1, '0');
  return format_message(_("%s min %s s"), {number_text(seconds / 60), second_text});
}

int convert_each_to_sound(const Options& options, Diagnostics& diagnostics,
                          const TextPacker& pack) {
  std::vector<std::string> written;
  for (const std::string& file : options.operands) {
    const std::string sound = image_path(file, true);
    bool clash = false;
    for (const std::string& operand : options.operands) clash = clash || operand == sound;
    if (clash) {
      diagnostics.file_error(file,
                             format_message(_("its sound %s would replace an input"), {sound}));
      continue;
    }
    for (const std::string& done : written) clash = clash || done == sound;
    if (clash) {
      diagnostics.file_error(
          file, format_message(_("its sound %s was written already by this run"), {sound}));
      continue;
    }
    SoundTarget target(sound);
    std::vector<Program> programs{{file, is_tape_name(file), {}}};
    if (write_sound(target, programs, options, diagnostics, pack)) written.push_back(sound);
  }
  return diagnostics.exit_status();
}

int write_sound_tape(const Options& options, Diagnostics& diagnostics, const TextPacker& pack) {
  if (options.output != "-" && !is_sound_name(options.output)) {
    return usage_error(format_message(
        _("option --wav writes sound, and the TAPE '%s' is not named NAME.wav"), {options.output}));
  }
  for (const std::string& file : options.operands) {
    if (file == options.output) {
      diagnostics.file_error(file, _("the tape would replace one of its own FILEs"));
      return diagnostics.exit_status();
    }
  }
  std::vector<Program> programs;
  for (const std::string& file : options.operands)
    programs.push_back({file, is_tape_name(file), {}});
  SoundTarget target(options.output);
  write_sound(target, programs, options, diagnostics, pack);
  return diagnostics.exit_status();
}

}  // namespace morvelan::driver
