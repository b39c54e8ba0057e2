#include "driver/sound_output.h"

#include <cmath>
#include <optional>
#include <vector>

#include "cassette/block_format.h"
#include "cassette/block_splitter.h"
#include "cassette/machine.h"
#include "cassette/tape_reader.h"
#include "cassette/wav_encoder.h"
#include "driver/file_streams.h"
#include "driver/input_kind.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "driver/recording_input.h"
#include "driver/stream_output.h"
#include "driver/tape_listing.h"
#include "platform/console.h"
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

// Where the sound goes: a new file, or a stream (standard output, a device, a pipe).
class SoundTarget {
 public:
  SoundTarget(std::string name, bool stream)
      : name_(std::move(name)), stream_(name_), is_stream_(stream) {}

  bool is_stream() const { return is_stream_; }
  // The status a refused stream ends the run with (a terminal: a usage error), else 0.
  int status() const { return status_; }
  // How the sound is called in messages.
  std::string shown_name() const { return is_stream_ ? stream_.shown_name() : name_; }
  // Creates the file; no class of users that cannot read one of `inputs` may read it.
  bool open(const std::vector<std::string>& inputs, Diagnostics& diagnostics) {
    if (is_stream_) return stream_.open(diagnostics, status_);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      platform::InputFile input;
      const platform::Fault fault = open_input(inputs[i], input);
      if (fault != platform::Fault::none) {
        diagnostics.file_fault(inputs[i], fault);
        return false;
      }
      if (i == 0) {
        if (!file_.create(name_, input, diagnostics)) return false;
      } else {
        file_.also_made_from(input);
      }
    }
    return true;
  }
  cassette::ByteSink& sink() {
    if (is_stream_) return stream_;
    return file_.sink();
  }
  // Says why the sink refused bytes.
  void report_refusal(Diagnostics& diagnostics) const {
    if (is_stream_) {
      stream_.report_fault(diagnostics);
    } else {
      file_.report_sink_fault(diagnostics);
    }
  }
  bool commit(Diagnostics& diagnostics) {
    return is_stream_ ? stream_.close(diagnostics) : file_.commit(diagnostics);
  }

 private:
  std::string name_;
  OutputFile file_;
  StreamSink stream_;
  bool is_stream_;
  int status_ = kExitSuccess;
};

// ---------------------------------------------------------------------------------------
// Tapes given as FILEs.

// The framed size of each block that a tape gives, as it will be framed again; its faults
// said as --list says them.
class TapeSizing final : public TapeWalker {
 public:
  TapeSizing(const std::string& file, Diagnostics& diagnostics)
      : file_(file), diagnostics_(diagnostics) {}

  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;

 private:
  void file_started(const cassette::TapeFile& file) override {
    framing_ = &cassette::framing_of(file.family);
    add(framing_->header_payload);
  }
  void data(const std::uint8_t* /*payload*/, std::size_t size) override { add(size); }
  void file_ended(const cassette::TapeFile& /*file*/, const cassette::TapeFileEnd& end,
                  bool /*sound*/) override {
    if (end.complete) add(0);
  }
  void fault_found(const std::string& text) override { diagnostics_.file_error(file_, text); }

  void add(std::size_t payload) {
    bytes += framing_->overhead() + payload;
    ++blocks;
  }

  const std::string& file_;
  Diagnostics& diagnostics_;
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
  platform::Fault fault = open_input(file, input);
  if (fault != platform::Fault::none) {
    diagnostics.file_fault(file, fault);
    return check;
  }
  InputSource source(input);
  TapeSizing sizing(file, diagnostics);
  if (std::uint64_t size = 0; input.length(size) == platform::Fault::none)
    sizing.set_tape_size(size);
  const cassette::TapeSummary summary = cassette::read_tape(source, sizing);
  if (!summary.read_ok) {
    diagnostics.file_fault(file, source.fault());
    return check;
  }
  if (sizing.faults() != 0) {
    diagnostics.file_error(file, _("not made into sound, since the tape has a fault"));
    return check;
  }
  if (sizing.files() == 0 || !summary.family) {
    diagnostics.file_error(file, _("no file on the tape"));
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
  platform::Fault fault = open_input(file, input);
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
// Recordings given as FILEs: a cleaned copy, each block as it was read (its checksum too).

// A sink that takes everything and keeps nothing.
class Discard final : public cassette::ByteSink {
 public:
  [[nodiscard]] bool write(const std::uint8_t* /*data*/, std::size_t /*size*/) override {
    return true;
  }
};

// Each block that the recording gives, framed as read, counted or rendered.
class RecordingBlocks final : public cassette::SoundVisitor {
 public:
  explicit RecordingBlocks(cassette::WavEncoder* encoder) : encoder_(encoder) {}

  void on_block(const cassette::SoundBlock& block) override {
    put(block.family, cassette::frame_read_block(block, block_));
  }
  void on_loss(const cassette::SoundLoss& loss) override {
    put(loss.block.family, cassette::frame_lost_block(loss, block_));
  }

  std::optional<Family> family;
  std::uint64_t bytes = 0;
  std::uint64_t blocks = 0;

 private:
  void put(Family block_family, std::size_t size) {
    if (size == 0) return;
    if (!family) family = block_family;
    bytes += size;
    ++blocks;
    if (encoder_ != nullptr && encoder_->fault() == cassette::WavFault::none)
      (void)encoder_->add_block(block_, size);
  }

  cassette::WavEncoder* encoder_;
  std::uint8_t block_[cassette::kMaxBlockSize];
};

// The first reading of a recording: its faults said, a damaged one taken all the same.
TapeCheck check_recording(const std::string& file, const Options& options,
                          Diagnostics& diagnostics) {
  TapeCheck check;
  platform::InputFile input;
  if (!open_program(file, input, &diagnostics)) return check;
  RecordingBlocks counting(nullptr);
  Discard nowhere;
  if (copy_recording(input, file, options, nowhere, diagnostics, nullptr, &counting) !=
          PackOutcome::packed ||
      !counting.family)
    return check;
  check.ok = true;
  check.family = *counting.family;
  check.bytes = counting.bytes;
  check.blocks = counting.blocks;
  return check;
}

// The second reading, into the sound; silent, as render_tape.
bool render_recording(const std::string& file, const Options& options,
                      cassette::WavEncoder& encoder, Diagnostics& diagnostics, bool& said) {
  platform::InputFile input;
  if (!open_program(file, input, &diagnostics)) {
    said = true;
    return false;
  }
  Options silent_options = options;
  silent_options.verbose = false;
  Diagnostics silent(true);  // what it would say was said by the first reading
  RecordingInput recording(input, file, silent_options, silent);
  RecordingBlocks rendering(&encoder);
  recording.set_observer(&rendering);
  std::uint8_t chunk[4096];
  for (;;) {
    std::size_t got = 0;
    if (!recording.bytes().read(chunk, sizeof chunk, got)) return false;
    if (got == 0) break;
  }
  return encoder.fault() == cassette::WavFault::none;
}

// ---------------------------------------------------------------------------------------
// One sound file of several programs.

struct Program {
  std::string file;
  bool tape = false;
  TapeCheck check;         // of a tape or a recording
  bool recording = false;  // a WAV file of a tape
};

// The settings of the text FILEs for a sound of `family`: the model of -m, or the family's
// own when a tape chose the other family.
ProgramSettings settings_for(const ProgramSettings& settings, Family family) {
  ProgramSettings chosen = settings;
  if (cassette::family_of(chosen.model) != family)
    chosen.model = family == Family::mo ? cassette::Model::mo5 : cassette::Model::to7;
  if (chosen.tokenize && chosen.model != settings.model)
    chosen.tokenize = basic::basic_of(chosen.model);
  return chosen;
}

// Writes the sound of `programs` to `target`, all of them or nothing. Its family is that of
// -m when given, else that of the first tape, else that of the default model; a tape of the
// other family is an error. The sizing pass says what is wrong with each FILE; the writing
// pass is silent, and what fails in it had changed since.
bool write_sound(SoundTarget& target, std::vector<Program>& programs, const Options& options,
                 const ProgramSettings& text_settings, Diagnostics& diagnostics) {
  bool ok = true;
  // The tapes first: without -m, they tell the family.
  std::optional<Family> family;
  if (options.model_given) family = cassette::family_of(options.model);
  for (Program& program : programs) {
    if (!program.tape && !program.recording) continue;
    program.check = program.recording ? check_recording(program.file, options, diagnostics)
                                      : check_tape(program.file, diagnostics);
    if (!program.check.ok) {
      ok = false;
      continue;
    }
    if (!family) family = program.check.family;
    if (program.check.family == *family) continue;
    ok = false;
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
  if (!family) family = cassette::family_of(text_settings.model);
  const ProgramSettings settings = settings_for(text_settings, *family);

  // The sizing pass.
  cassette::WavSizer sizer(*family, options.gap_seconds, options.sample_rate);
  for (Program& program : programs) {
    if (program.tape || program.recording) {
      sizer.add_blocks(program.check.bytes, program.check.blocks);
      continue;
    }
    cassette::BlockSplitter blocks(*family, sizer);
    const PackOutcome outcome = pack_program(
        program.file, program_header(program.file, header_name_option(options, program.file)),
        settings, blocks, &diagnostics);
    if (outcome == PackOutcome::packed && blocks.at_block_end()) continue;
    ok = false;
    // The splitter refuses nothing that the packer frames.
    if (outcome != PackOutcome::input_failed)
      diagnostics.file_error(program.file, _("its blocks could not be made into sound"));
  }
  if (!ok) {
    if (programs.size() > 1 && !target.is_stream() && !options.dry_run)
      diagnostics.file_error(target.shown_name(), _("not written, since a FILE failed"));
    return false;
  }
  const std::uint64_t size = sizer.size();
  if (size > cassette::kMaxWavSize) {
    diagnostics.file_error(target.shown_name(),
                           format_message(_("too long for a WAV file (%s of sound)"),
                                          {sound_length_text(size, options.sample_rate)}));
    return false;
  }
  if (options.dry_run) return true;

  // The writing pass.
  std::vector<std::string> inputs;
  inputs.reserve(programs.size());
  for (const Program& program : programs) inputs.push_back(program.file);
  if (!target.open(inputs, diagnostics)) return false;
  cassette::WavEncoder encoder(target.sink(), *family, options.gap_seconds, size,
                               options.sample_rate);
  for (Program& program : programs) {
    bool said = false;  // the input's fault, said already
    bool rendered = false;
    if (program.recording) {
      rendered = render_recording(program.file, options, encoder, diagnostics, said);
    } else if (program.tape) {
      rendered = render_tape(program.file, encoder, *family, diagnostics, said);
    } else {
      cassette::BlockSplitter blocks(*family, encoder);
      rendered =
          pack_program(program.file,
                       program_header(program.file, header_name_option(options, program.file)),
                       settings, blocks, nullptr) == PackOutcome::packed &&
          blocks.at_block_end();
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
    const std::string what = programs.size() == 1
                                 ? programs.front().file
                                 : format_message(P_("%s FILE", "%s FILEs", programs.size()),
                                                  {number_text(programs.size())});
    const cassette::Model model =
        cassette::family_of(options.model) == *family ? options.model : settings.model;
    diagnostics.note(format_message(
        P_("%s -> %s (%s, %s block, %s of sound)", "%s -> %s (%s, %s blocks, %s of sound)",
           sizer.block_count()),
        {what, target.shown_name(), cassette::model_name(model), number_text(sizer.block_count()),
         sound_length_text(size, options.sample_rate)}));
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

std::string sound_length_text(std::uint64_t wav_size, std::uint32_t rate) {
  const auto seconds =
      static_cast<std::uint64_t>(std::llround(cassette::wav_seconds(wav_size, rate)));
  std::string second_text = number_text(seconds % 60);
  if (second_text.size() < 2) second_text.insert(0, 1, '0');
  return format_message(_("%s min %s s"), {number_text(seconds / 60), second_text});
}

int convert_each_to_sound(const Options& options, const ProgramSettings& settings,
                          Diagnostics& diagnostics) {
  RunFiles run_files(options.operands);
  for (const std::string& file : options.operands) {
    const std::string sound = image_path(file, true);
    if (run_files.is_input(sound)) {
      diagnostics.file_error(
          file, format_message(_("its sound %s would be one of this run's FILEs"), {sound}));
      continue;
    }
    if (const std::string* earlier = run_files.made_from(sound)) {
      diagnostics.file_error(
          file,
          format_message(_("its sound %s would replace the one made of %s"), {sound, *earlier}));
      continue;
    }
    SoundTarget target(sound, false);
    std::vector<Program> programs{
        {file, is_tape_name(file), {}, input_kind(file) == InputKind::recording}};
    if (write_sound(target, programs, options, settings, diagnostics))
      run_files.written(sound, file);
  }
  return diagnostics.exit_status();
}

int write_sound_tape(const Options& options, const ProgramSettings& settings,
                     Diagnostics& diagnostics) {
  int status = kExitSuccess;
  // A dry run writes nothing, and so refuses no output.
  const platform::OutputKind kind = platform::output_kind(options.output);
  const OutputPlan plan =
      !options.dry_run ? plan_output(options.output, diagnostics, status)
      : kind == platform::OutputKind::device || kind == platform::OutputKind::terminal
          ? OutputPlan::stream
          : OutputPlan::file;
  if (plan == OutputPlan::refused) return status;
  const bool to_stream = plan == OutputPlan::stream;
  if (!to_stream && !is_sound_name(options.output)) {
    return usage_error(format_message(
        _("option --wav writes sound, and the TAPE '%s' is not named NAME.wav"), {options.output}));
  }
  if (!to_stream && RunFiles(options.operands).is_input(options.output)) {
    diagnostics.file_error(options.output, _("the tape would be one of this run's FILEs"));
    return diagnostics.exit_status();
  }
  std::vector<Program> programs;
  for (const std::string& file : options.operands)
    programs.push_back({file, is_tape_name(file), {}, input_kind(file) == InputKind::recording});
  SoundTarget target(options.output, to_stream);
  write_sound(target, programs, options, settings, diagnostics);
  return target.status() == kExitUsage ? kExitUsage : diagnostics.exit_status();
}

}  // namespace morvelan::driver
