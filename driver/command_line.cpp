#include "driver/command_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/diagnostics.h"
#include "driver/disk_output.h"
#include "driver/file_packing.h"
#include "driver/input_kind.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "driver/options.h"
#include "driver/program_packing.h"
#include "driver/recording_input.h"
#include "driver/sound_output.h"
#include "driver/stream_output.h"
#include "driver/tape_extraction.h"
#include "driver/tape_listing.h"
#include "driver/version.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/process.h"

namespace morvelan::driver {

namespace {

// Writes the whole text to standard output; a failure (a full disk, a closed pipe) is said
// on standard error.
int print(const std::string& text, Diagnostics& diagnostics) {
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return kExitSuccess;
  const int error = errno != 0 ? errno : EIO;
  diagnostics.error(format_message(_("write error: %s"), {system_error_text(error)}));
  return diagnostics.exit_status();
}

// A sink that takes everything and keeps nothing: the FILEs after a failed one are still
// read, for their own errors, once the tape is lost anyway.
class NullSink final : public cassette::ByteSink {
 public:
  [[nodiscard]] bool write(const std::uint8_t* /*data*/, std::size_t /*size*/) override {
    return true;
  }
};

// A tape FILE of which --only took no file makes no image of its own.
bool took_something(const std::string& file, const PackCount& count, Diagnostics& diagnostics) {
  if (count.bytes != 0) return true;
  diagnostics.file_error(file, _("--only takes no file of this tape: nothing written for it"));
  return false;
}

// One FILE into its own image beside it, of the FILE's own family (see run_family).
void convert_one(const std::string& file, PackRun& run, RunFiles& run_files,
                 Diagnostics& diagnostics) {
  const Options& options = run.options;
  auto input = std::make_unique<platform::InputFile>();
  if (!open_program(file, *input, &diagnostics)) return;
  const std::string image = image_path(file);
  if (run_files.is_input(image)) {
    diagnostics.file_error(
        file, format_message(_("its image %s would be one of this run's FILEs"), {image}));
    return;
  }
  if (const std::string* earlier = run_files.made_from(image)) {
    diagnostics.file_error(file, format_message(_("its image %s would replace the one made of %s"),
                                                {image, *earlier}));
    return;
  }
  run.set_family(run_family(options, {file}));
  if (options.dry_run) {
    NullSink nowhere;
    PackCount count;
    if (pack_file(std::move(input), file, run, nowhere, &diagnostics, &count) ==
            PackOutcome::packed &&
        took_something(file, count, diagnostics))
      run_files.written(image, file);
    return;
  }
  OutputFile output;
  if (!output.create(image, *input, diagnostics)) return;
  PackCount count;
  const PackOutcome outcome =
      pack_file(std::move(input), file, run, output.sink(), &diagnostics, &count);
  if (outcome == PackOutcome::output_failed) output.report_sink_fault(diagnostics);
  if (outcome != PackOutcome::packed || !took_something(file, count, diagnostics)) return;
  if (!output.commit(diagnostics)) return;
  run_files.written(image, file);
  if (options.verbose && input_kind(file) == InputKind::recording)
    diagnostics.note(format_message(P_("%s -> %s (%s block)", "%s -> %s (%s blocks)", count.blocks),
                                    {file, image, std::to_string(count.blocks)}));
  else if (options.verbose)
    diagnostics.note(format_message(
        P_("%s -> %s (%s, %s block)", "%s -> %s (%s, %s blocks)", count.blocks),
        {file, image, cassette::model_name(run.settings.model), std::to_string(count.blocks)}));
}

// One image beside each FILE, each its own temporary file and rename; Diagnostics names
// each FILE that fails and the run goes on.
int convert_each(const Options& options, Diagnostics& diagnostics) {
  PackRun run(options, cassette::family_of(options.model));
  RunFiles run_files(options.operands);
  for (const std::string& file : options.operands) convert_one(file, run, run_files, diagnostics);
  check_selection(run, diagnostics);
  return diagnostics.exit_status();
}

// Every FILE on one tape (options.output, "-" for standard output), written whole or not
// at all: the tape is committed only when every FILE was packed. Into a stream (standard
// output, a device, a pipe), the bytes go as they are made, once every FILE is known to be
// there: a FILE missing sends nothing, a fault found later ends the stream.
int write_tape(const Options& options, Diagnostics& diagnostics) {
  PackRun run(options, run_family(options, options.operands));
  if (options.dry_run) {
    NullSink nowhere;
    if (RunFiles(options.operands).is_input(options.output))
      diagnostics.file_error(options.output, _("the tape would be one of this run's FILEs"));
    for (const std::string& file : options.operands)
      (void)pack_file(file, run, nowhere, &diagnostics);
    check_selection(run, diagnostics);
    return diagnostics.exit_status();
  }
  int status = kExitSuccess;
  const OutputPlan plan = plan_output(options.output, diagnostics, status);
  if (plan == OutputPlan::refused) return status;
  const bool to_stream = plan == OutputPlan::stream;
  OutputFile tape;
  StreamSink stream(options.output);
  NullSink nowhere;
  if (to_stream) {
    if (!check_inputs(options.operands, diagnostics)) return diagnostics.exit_status();
    if (!stream.open(diagnostics, status)) return status;
  } else {
    RunFiles run_files(options.operands);
    if (run_files.is_input(options.output)) {
      diagnostics.file_error(options.output, _("the tape would be one of this run's FILEs"));
      return diagnostics.exit_status();
    }
  }
  cassette::ByteSink* out = to_stream ? static_cast<cassette::ByteSink*>(&stream) : nullptr;
  bool whole = true;
  std::uint64_t blocks = 0;
  for (const std::string& file : options.operands) {
    auto input = std::make_unique<platform::InputFile>();
    if (!open_program(file, *input, &diagnostics)) {
      whole = false;
      out = &nowhere;
      continue;
    }
    // The tape is created at its first input, and no class of users that cannot read one of
    // its inputs may read it.
    if (out == nullptr) {
      if (!tape.create(options.output, *input, diagnostics)) return diagnostics.exit_status();
      out = &tape.sink();
    } else if (out == &tape.sink()) {
      tape.also_made_from(*input);
    }
    PackCount count;
    const PackOutcome outcome = pack_file(std::move(input), file, run, *out, &diagnostics, &count);
    if (outcome == PackOutcome::output_failed) {
      if (to_stream)
        stream.report_fault(diagnostics);
      else
        tape.report_sink_fault(diagnostics);
      return diagnostics.exit_status();
    }
    if (outcome != PackOutcome::packed) {
      whole = false;
      out = &nowhere;
    }
    blocks += count.blocks;
  }
  // A name of --only that took nothing: the tape is not what was asked for.
  if (!check_selection(run, diagnostics)) whole = false;
  if (to_stream && !stream.close(diagnostics)) return diagnostics.exit_status();
  if (!whole) {
    if (!to_stream) diagnostics.file_error(options.output, _("not written, since a FILE failed"));
    return diagnostics.exit_status();
  }
  if (!to_stream && out != nullptr && !tape.commit(diagnostics)) {
    return diagnostics.exit_status();
  }
  if (options.verbose)
    diagnostics.note(format_message(
        P_("%s FILE -> %s (%s, %s blocks)", "%s FILEs -> %s (%s, %s blocks)",
           options.operands.size()),
        {std::to_string(options.operands.size()), to_stream ? stream.shown_name() : options.output,
         cassette::model_name(run.settings.model), std::to_string(blocks)}));
  return diagnostics.exit_status();
}

// Sound instead of images: --wav, or a TAPE named NAME.wav.
bool wants_sound(const Options& options) {
  if (options.wav) return true;
  const std::string& tape = options.output;
  if (tape.size() <= 4) return false;
  std::string suffix = tape.substr(tape.size() - 4);
  for (char& c : suffix) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return suffix == ".wav";
}

}  // namespace

namespace {

int run_options(int argc, char** argv) {
  const ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.error.empty()) return usage_error(parsed.error);
  Options options = parsed.options;
  platform::expand_wildcards(options.operands);
  Diagnostics diagnostics(options.quiet);
  switch (options.mode) {
    case Mode::help:
      return print(usage_text(), diagnostics);
    case Mode::version:
      return print(std::string("morvelan ") + MORVELAN_VERSION + "\n", diagnostics);
    case Mode::convert:
    case Mode::tape:
      // Disk images: begin
      if (options.mode == Mode::tape && output_kind(options.output) == OutputKind::disk)
        return write_disk(options, diagnostics);
      // Disk images: end
      if (wants_sound(options))
        return options.mode == Mode::convert ? convert_each_to_sound(options, diagnostics)
                                             : write_sound_tape(options, diagnostics);
      return options.mode == Mode::convert ? convert_each(options, diagnostics)
                                           : write_tape(options, diagnostics);
    case Mode::list:
      return list_tapes(options, diagnostics);
    case Mode::extract:
      return extract_tapes(options, diagnostics);
    // Disk images: begin
    case Mode::add:
      return add_to_disk(options, diagnostics);
    case Mode::remove:
      return delete_from_disk(options, diagnostics);
      // Disk images: end
  }
  return kExitFailure;
}

}  // namespace

int run_command_line(int argc, char** argv) {
  // The interactive run's handling of signals and standard handles: an interrupted run
  // leaves no temporary file, a file size limit is a write error.
  platform::start_process();
  init_messages();
  const int status = run_options(argc, argv);
  // Files dropped on the program in Explorer open a console that closes with it: what the
  // run said stays readable until a key is pressed.
  if (platform::console_closes_with_program()) {
    (void)platform::wait_for_key(std::string("\r\n") + _("Press any key to close this window."));
    (void)platform::write_text("\r\n");
  }
  return status;
}

}  // namespace morvelan::driver
