// What a FILE of the command line puts on a tape, whatever kind of file it is: the one
// place where conversions, -o, --wav, --dry-run and the disk images get the tape files
// that a FILE makes, framed as this program frames blocks.
//
//   a listing            one BASIC program stored as text (or, with --data, a data file of
//                        text: type 01, mode FF, its lines unchecked)
//   --data --raw         a data file of bytes (type 01, mode 00), carried as it stands
//   machine code         the chunked form, checked and carried as it stands (type 02,
//                        mode 00); with --binary --load=ADDR a bare binary, built into
//                        chunks; with --binary alone every FILE must be the chunked form
//   a tape               every file of it (or those of --only), each framed again, its
//                        content untouched; a recording or a disk is read as the tape it
//                        holds
//
// The family of what is written is the run's (see run_family): text programs and data
// files change family freely, machine code and tokenized programs copied from a tape of
// the other family are an error naming them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cassette/byte_stream.h"
#include "cassette/file_selection.h"
#include "cassette/machine.h"
#include "driver/diagnostics.h"
#include "driver/options.h"
#include "driver/program_packing.h"

namespace morvelan::driver {

// What every FILE of one run is packed with: the options, the family of the output, and
// the names of --only with which of them matched a file so far.
struct PackRun {
  PackRun(const Options& run_options, cassette::Family run_family);
  // Another family for the FILEs that follow (a conversion's output is each FILE's own).
  void set_family(cassette::Family run_family);

  const Options& options;
  cassette::Family family;
  bool selecting = false;        // --only was given
  cassette::FileSelection only;  // its names
  ProgramSettings settings;      // of the text FILEs, their model of `family`
};

// The family of the tape that the run writes from `files`: that of -m, else that of the
// first medium among them (a tape, a recording, a disk), else MO.
cassette::Family run_family(const Options& options, const std::vector<std::string>& files);

// Packs the tape files that `file` makes into `out`. Warnings and errors name FILE
// (nullptr: silent); on input_failed the sink may hold part of what it made: the caller
// discards it. The same FILE may be packed any number of times with the same bytes.
[[nodiscard]] PackOutcome pack_file(const std::string& file, PackRun& run, cassette::ByteSink& out,
                                    Diagnostics* diagnostics, PackCount* count = nullptr);
// The same for `file` already opened by open_program (read from where it stands, its start):
// a run that looks at its input first (who may read the output) opens it once.
[[nodiscard]] PackOutcome pack_file(std::unique_ptr<platform::InputFile> input,
                                    const std::string& file, PackRun& run, cassette::ByteSink& out,
                                    Diagnostics* diagnostics, PackCount* count = nullptr);

// After the last FILE: each NAME of --only that matched no file is an error. False when
// one did not.
bool check_selection(const PackRun& run, Diagnostics& diagnostics);
// The same for the TAPEs of --list and --extract.
bool report_unmatched(const cassette::FileSelection& only, Diagnostics& diagnostics);

// The settings of the text FILEs (-m, --charset, --no-check, -v).
ProgramSettings settings_of(const Options& options);

}  // namespace morvelan::driver
