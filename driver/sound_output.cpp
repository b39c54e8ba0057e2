#include "driver/sound_output.h"

#include <cmath>
#include <optional>
#include <vector>

#include "cassette/block_format.h"
#include "cassette/block_splitter.h"
#include "cassette/machine.h"
#include "cassette/tape_reader.h"
#include "cassette/wav_encoder.h"
#include "driver/file_packing.h"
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

// Writes the sound of `files` to `target`, all of them or nothing, each FILE of any kind
// through pack_file, for the run's family (see run_family). The sizing pass says what is
// wrong with each FILE; the writing pass is silent, and what fails in it had changed since.
// `whole_run`: `files` are every FILE of the run, whose names of --only are checked here.
bool write_sound(SoundTarget& target, const std::vector<std::string>& files, PackRun& run,
                 bool whole_run, Diagnostics& diagnostics) {
  bool ok = true;
  const Options& options = run.options;
  run.set_family(run_family(options, files));
  const Family family = run.family;

  // The sizing pass.
  cassette::WavSizer sizer(family, options.gap_seconds, options.sample_rate);
  for (const std::string& file : files) {
    cassette::BlockSplitter blocks(family, sizer);
    const PackOutcome outcome = pack_file(file, run, blocks, &diagnostics);
    if (outcome == PackOutcome::packed && blocks.at_block_end()) continue;
    ok = false;
    // The splitter refuses nothing that the packer frames.
    if (outcome != PackOutcome::input_failed)
      diagnostics.file_error(file, _("its blocks could not be made into sound"));
  }
  // The FILEs of the run are all here: a name of --only that took nothing is said before the
  // sound is written.
  if (whole_run && !check_selection(run, diagnostics)) ok = false;
  if (ok && !whole_run && sizer.block_count() == 0) {
    diagnostics.file_error(files.front(),
                           _("--only takes no file of this tape: nothing written for it"));
    ok = false;
  }
  if (!ok) {
    if (files.size() > 1 && !target.is_stream() && !options.dry_run)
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
  if (!target.open(files, diagnostics)) return false;
  cassette::WavEncoder encoder(target.sink(), family, options.gap_seconds, size,
                               options.sample_rate);
  for (const std::string& file : files) {
    cassette::BlockSplitter blocks(family, encoder);
    if (pack_file(file, run, blocks, nullptr) == PackOutcome::packed && blocks.at_block_end())
      continue;
    if (encoder.fault() == cassette::WavFault::sink_failed) {
      target.report_refusal(diagnostics);
    } else {
      // It was read a moment ago: it is no longer what it was.
      diagnostics.file_error(file, _("the file changed while it was read"));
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
    const std::string what =
        files.size() == 1
            ? files.front()
            : format_message(P_("%s FILE", "%s FILEs", files.size()), {number_text(files.size())});
    const cassette::Model model = run.settings.model;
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

std::string sound_length_text(std::uint64_t wav_size, std::uint32_t rate) {
  const auto seconds =
      static_cast<std::uint64_t>(std::llround(cassette::wav_seconds(wav_size, rate)));
  std::string second_text = number_text(seconds % 60);
  if (second_text.size() < 2) second_text.insert(0, 1, '0');
  return format_message(_("%s min %s s"), {number_text(seconds / 60), second_text});
}

int convert_each_to_sound(const Options& options, Diagnostics& diagnostics) {
  RunFiles run_files(options.operands);
  PackRun run(options, cassette::family_of(options.model));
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
    if (write_sound(target, {file}, run, false, diagnostics)) run_files.written(sound, file);
  }
  check_selection(run, diagnostics);
  return diagnostics.exit_status();
}

int write_sound_tape(const Options& options, Diagnostics& diagnostics) {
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
  SoundTarget target(options.output, to_stream);
  PackRun run(options, cassette::family_of(options.model));
  write_sound(target, options.operands, run, true, diagnostics);
  return target.status() == kExitUsage ? kExitUsage : diagnostics.exit_status();
}

}  // namespace morvelan::driver
